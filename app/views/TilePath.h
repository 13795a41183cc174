#pragma once
// The path of a tile address of the program's tile scheme: "z/x/y", three
// decimal numbers without sign, the tile (x, y) of Web Mercator level z.

#include "win/Types.h"

// Levels of the tile key (0 to 22).
constexpr int MAX_TILE_LEVEL = 22;

// FALSE for anything but "z/x/y" and for a tile outside its level.
BOOL ParseTilePath(const char* path, int& z, long& x, long& y);
