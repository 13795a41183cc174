// OSM files: ways as lines and areas, named nodes as labels, into the 2D
// map; then the same bytes under limits small enough to be reached.

#include "FuzzTracks.h"

#include "transfile/OsmReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.osm", data, size);
    run.Dialog().ImportOsm(run.Path());
    OSM_DATA read;
    CString error;
    ReadOsmFile(run.Path(), read, error, {4096, 8, 8, 4});
    return 0;
}
