// Coordinate CSV files.

#include "FuzzTracks.h"

// Hands the input to the dialog's CSV import as a file path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.csv", data, size);
    run.Dialog().ImportCSV(run.Path());
    return 0;
}
