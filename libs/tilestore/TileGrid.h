#pragma once
// How each pixel scheme cuts its world into tiles: shared by the map engine
// that lays tiles out and by the jobs that walk the tiles of a region.

struct TILE_GRID {
    double (*lonToPx)(double, int);
    double (*latToPx)(double, int);
    double (*pxToLon)(double, int);
    double (*pxToLat)(double, int);
    int tileW, tileH;
    int levelShift; // tile level = pixel level + shift
    bool yUp;       // tile rows count northward
    bool wraps;     // the world repeats east and west
};

// The grid of a scheme; Web Mercator's for every scheme without its own.
const TILE_GRID& GetTileGrid(int scheme);
