// Magellan track logs.

#include "FuzzTracks.h"

// Passes the input as in.log to ImportLog, with the private folder as working folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.log", data, size);
    run.Dialog().ImportLog(run.Path());
    return 0;
}
