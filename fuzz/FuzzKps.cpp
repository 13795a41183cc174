// Mobile track files: rows and the time line.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.kps", data, size);
    run.Dialog().ImportKPS(run.Path());
    run.Dialog().ImportKPSTimeLine(run.Path());
    return 0;
}
