// OziExplorer track files.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.plt", data, size);
    run.Dialog().ImportPlt(run.Path());
    return 0;
}
