// Coordinate archives as rows, labels and a line.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.kcd", data, size);
    for (int type : {0, 1, 2})
        run.Dialog().ImportKcd(run.Path(), type);
    return 0;
}
