// OziExplorer track and waypoint files: the bytes read as a track's rows, as
// its timed lines, and as waypoints.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    {
        fuzz::TrackRun run("in.plt", data, size);
        run.Dialog().ImportPlt(run.Path());
        run.Dialog().ImportPltTimeLine(run.Path());
    }
    fuzz::TrackRun run("in.wpt", data, size);
    run.Dialog().ImportWpt(run.Path());
    return 0;
}
