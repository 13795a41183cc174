#pragma once
// CSRTM (theSrtm): heights of the ground from elevation files on this machine.
// The files live in the "dem" folder of the cache folder, one sub-folder a
// source of COption::m_nDemSource:
//   1 "SRTM"      srtm/N39E116.hgt              one-degree SRTM tiles
//   2 "ASTGTM"    astgtm/ASTGTM2_N39E116_dem.tif one-degree GeoTIFF tiles
//   6 "全球覆冰"  ice/<one grid file>            a global ice-surface grid
//   7 "全球岩层"  bedrock/<one grid file>        a global bedrock grid
// The web sources read only the web elevation store on this machine
// (theGoogleDEM, filled by the elevation download), never the network:
//   3 "Google"            the store
//   4 "srtm test 、google" the SRTM (then ASTGTM) tiles, else the store
//   5 "google、srtm"       the store, else the SRTM (then ASTGTM) tiles
// Safe to call from several threads at once.

#include "numerix/Vec.h"
#include "win/String.h"

#include <array>
#include <memory>

enum DEM_GOOGLE_STATUS : int {
    DGS_NONE = 0,     // no elevation source chosen
    DGS_LOCAL = 1,    // the height was read from a file of this machine
    DGS_VOID = 2,     // the file has no height there
    DGS_NOTILE = 3,   // the tile of that point is not on this machine
    DGS_BADFILE = 4,  // the file is there but cannot be read (the web
                      // elevation service: it failed or answered nonsense)
    DGS_WEB = 5,      // the web elevation service gave the height just now
    DGS_STORED = 6,   // the web elevation store had the height
};

class CSRTM {
public:
    static constexpr float NO_DATA = -9999.0f;

    // folder: the elevation folder; empty takes "dem/" of theOption's cache folder.
    explicit CSRTM(const char* folder = "");
    ~CSRTM();
    CSRTM(const CSRTM&) = delete;
    CSRTM& operator=(const CSRTM&) = delete;

    // height := metres above sea level of the point, NO_DATA when there is
    // none. The files are read at their own resolution: the nearest sample
    // is taken whatever metres per pixel the caller draws at.
    DEM_GOOGLE_STATUS GetAltitude(CVec2Temp<double>& point, float& height, int resolution);

    // The colour of a height in metres on the elevation ramp: sea blue below
    // 0, lowland green, hill yellow and brown, snow white from 5000 m;
    // NO_DATA takes the colour of 0. Red, green and blue bytes.
    static std::array<unsigned char, 3> GetGMColor(float height);

    // Snaps a position in place to the grid of dist metres: multiples of
    // dist / 111319.49 degrees (a metre-sized degree at the equator) in
    // longitude and latitude alike, so that the snapped points of a region
    // line up. A distance of 0 or less leaves the position.
    static void Normalize(double& lon, double& lat, double dist);

    // The source asked for when no options record is loaded.
    int m_nSource = 1;

    // Tile file names of a point (for the context menu's tile numbers).
    static CString SrtmTileName(double lon, double lat);
    static CString AstgtmTileName(double lon, double lat);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Created by the 2D map window on creation and deleted when it goes.
extern CSRTM* theSrtm;
