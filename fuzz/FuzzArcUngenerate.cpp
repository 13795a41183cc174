// Arc Ungenerate line and area files.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.dat", data, size);
    run.Dialog().ImportArcAreas(run.Path());
    return 0;
}
