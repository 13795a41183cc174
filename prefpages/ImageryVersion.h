#pragma once
// The imagery version's settings and its reading from a tile address; the
// probe itself (ImageryVersionProbe.h) runs on the web engine.

#include "win/String.h"

constexpr const char* IMAGERY_HOST_KEY = "GoogleImageryHost";
constexpr const char* MAPS_SCRIPT_KEY = "GoogleMapsScript";
// The data file of the probe page.
constexpr const char* VERSION_PAGE_NAME = "gversion";

// The version in a tile address: the decimal number right after the pattern
// (leading digits, as atol reads them); 0 when the address lacks the pattern
// or the number is not a positive int.
int ImageryVersionOf(const char* url, const char* pattern);

// The text that tells the user a setting is missing; empty when both are set.
CString ImageryProbeMissingSetting();
