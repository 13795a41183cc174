// NMEA sentences, one a line.

#include "FuzzTracks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::TrackRun run("in.nmea", data, size);
    run.Dialog().ImportNmea(run.Path());
    return 0;
}
