#pragma once
// The calibration file ("*.otrk2.xml") of an OruxMaps offline map package
// with layers: UTF-8, CR LF line ends, one nested calibration a level.
// Bounds are the pixel corners of each level's tile grid, in full precision.

#include "win/String.h"

#include <string>
#include <vector>

// The namespace OruxMaps writes for its calibration files.
inline constexpr const char* ORUX_CALIBRATION_NAMESPACE = "http://oruxtracker.com/app/res/calibration";

struct ORUX_CALIBRATION_LEVEL {
    int level = 0;
    // The layer's MapName and the file_name its tile files start with
    // (empty: "merv %02d" of the level).
    CString name;
    int xMax = 0;   // 512-pixel tiles across
    int yMax = 0;   // and down
    int width = 0;  // pixels
    int height = 0;
    double minLat = 0, maxLat = 0, minLon = 0, maxLon = 0;
};

// The whole file's text.
std::string OruxCalibrationText(const char* mapName, const std::vector<ORUX_CALIBRATION_LEVEL>& levels);
