#pragma once
// CPm25: air-quality readings of the weather layer's places (thePm25), from
// the service whose address template is the services.ini key
// "AirQualityService" ({west}, {south}, {east}, {north}). The weather layer
// asks it with its own fetch and draws the readings while they are shown.
//
// The reply is JSON: {"places": [{"name", "lon", "lat", "aqi", "pm25"}, ...]};
// a reading goes to the weather place of the same name, else to one within
// MATCH_DEGREES.

#include "airwatch/WeatherDraw.h"

class CPm25 {
public:
    static constexpr const char* SERVICE_KEY = "AirQualityService";
    static constexpr double MATCH_DEGREES = 0.05;

    CPm25();

    // Its settings; non-zero when they changed.
    int OptionSet(QWidget* parent = nullptr);
    // Keeps the shown flag in the profile.
    void Save();

    // The readings of a reply put into the places; FALSE (places unchanged)
    // when it is not one.
    static BOOL ParseReply(const char* data, int size, std::vector<WEATHER_PLACE>& places, CString* why = nullptr);

    int m_bShow = 1; // draw the readings with the weather
};

extern CPm25* thePm25;
