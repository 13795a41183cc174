// NMEA sentences from a GPS receiver: the bytes as the port gives them to
// the receiver's sentence reader, and each line through ParseNmea, as the
// NMEA importer reads a file.

#include "FuzzSupport.h"

#include "satfix/ComGPS.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const char* bytes = reinterpret_cast<const char*>(data);
    CComGPS gps;
    // Split in two, as reads from a port split a line anywhere.
    gps.OnReceive(bytes, int(size / 2));
    gps.OnReceive(bytes + size / 2, int(size - size / 2));
    gps.OnReceive("\n", 1);
    {
        CSingleLock lock(&gps.m_cs, TRUE);
        (void)gps.GetStateItem(CComGPS::STATE_SEARCHING);
        (void)gps.GetStateItem(CComGPS::STATE_FIXED);
    }
    const std::string text(bytes, size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        CString line(text.substr(start, end - start));
        CTime time;
        CVec3Temp<double> position;
        CComGPS::ParseNmea(line, time, position);
        start = end + 1;
    }
    return 0;
}
