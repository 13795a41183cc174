// RTK point files.

#include "FuzzTracks.h"

// Passes the input as in.rtk to ImportRTK, with the private folder as working folder.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.rtk", data, size);
    run.Dialog().ImportRTK(run.Path());
    return 0;
}
