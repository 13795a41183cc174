// OSM files (their nodes are read).

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.osm", data, size);
    run.Dialog().ImportOsm(run.Path());
    return 0;
}
