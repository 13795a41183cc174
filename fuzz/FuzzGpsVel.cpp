// GPS velocity files as rows and as both kinds of arrows.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.txt", data, size);
    for (int type : {0, 1, 2})
        run.Dialog().ImportGpsVel(run.Path(), type);
    return 0;
}
