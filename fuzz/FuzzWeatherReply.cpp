// The weather service's and the air-quality service's replies.

#include "FuzzSupport.h"

#include "airwatch/Pm25.h"
#include "airwatch/Weather.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // The first byte picks the reader; the air readings go onto a weather reply.
    if (size == 0)
        return 0;
    const char* text = reinterpret_cast<const char*>(data + 1);
    const int length = int(size - 1);
    std::vector<WEATHER_PLACE> places;
    if (data[0] & 1) {
        WEATHER_PLACE place;
        place.name = "北京";
        place.lon = 116.4;
        place.lat = 39.9;
        places.push_back(place);
        CPm25::ParseReply(text, length, places);
    } else if (CWeather::ParseReply(text, length, places)) {
        if (int(places.size()) > CWeather::MAX_PLACES)
            __builtin_trap();
        for (const WEATHER_PLACE& p : places)
            if (!std::isfinite(p.lon) || !std::isfinite(p.lat) || std::fabs(p.lon) > 180 || std::fabs(p.lat) > 90)
                __builtin_trap();
    }
    for (const WEATHER_PLACE& p : places)
        (void)CWeatherDraw::GetDetails(p);
    return 0;
}
