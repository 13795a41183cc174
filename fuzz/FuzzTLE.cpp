// A two-line element text (name line, line 1, line 2), parsed as the orbit
// list reads a satellite's file, then the orbit it describes propagated and
// seen from an observer as the globe and the prediction table do.

#include "FuzzSupport.h"

#include "orbitrack/SGP.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string text(reinterpret_cast<const char*>(data), size);
    CSGP sat;
    if (!sat.SetTleData(text.c_str()))
        return 0;
    sat.SetGeodetic(39.9, 116.4, 50.0, 0.0);
    for (double minutes : {0.0, 90.0, 1440.0, -720.0, 43200.0}) {
        const double jd = sat.m_dEpochJD + minutes / 1440.0;
        if (sat.Calculate_Pos(jd))
            sat.Calculate_Obs(jd);
    }
    return 0;
}
