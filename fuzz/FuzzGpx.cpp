// GPX files: the rows and the time lines.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.gpx", data, size);
    run.Dialog().ImportGpx(run.Path());
    run.Dialog().ImportGpxTimeLine(run.Path());
    return 0;
}
