#pragma once
// An export project (".kep"): text lines "KEY: value" that replay a mosaic
// export for the 2D map or the Google Earth view. Malformed values read as 0.

#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"

#include <vector>

struct EXPORT_PROJECT {
    std::vector<CString> layers;            // LAYER; a first name "GE" selects the Google Earth export
    CString name;                           // NAME: the output file's initial name
    CVec3Temp<double> center{0, 0, 0};      // CENTER: longitude, latitude, zoom
    int delay = 0;                          // DELAY (Google Earth)
    int fullScreen = 0;                     // FULLSCREEN (Google Earth)
    int coord = 0;                          // COORD
    std::vector<CVec2Temp<double>> bounds;  // BOUNDS: the 2D export's polygon
    CVec2Temp<double> boundLt{0, 0}, boundRb{0, 0}; // BOUND: the Google Earth region's corners
    double boundA = 0, boundB = 0, boundAltitude = 0;
    int boundI = 0, boundJ = 0;
    int zoom = 0;                           // ZOOM (2D)
    int test = 0;                           // TEST (2D)
    int single = 0;                         // SINGLE (2D)
    CPoint page{0, 0};                      // PAGE: columns, rows (2D)

    static constexpr const char* GOOGLE_EARTH = "GE";
    bool IsGoogleEarth() const { return !layers.empty() && layers.front() == GOOGLE_EARTH; }
};

// Reads the text of a project (UTF-8, or code page 936 when it is not UTF-8).
EXPORT_PROJECT ParseExportProject(const char* text, size_t length);
