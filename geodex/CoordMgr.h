#pragma once
// The coordinate manager: the lazily loaded lookup tables of the Baidu scheme
// and of GetCoordinateGlobalMapper, and the static 3D-city table.

#include "numerix/Vec.h"
#include "win/CriticalSection.h"

#include <atomic>
#include <cstddef>

// One row of the 3D-city table. Group rows (a province, "国外") have a name
// only. A level of -1 means the city has no map from that source.
struct CITY3D_ITEM {
    const char* name;    // display name
    const char* id;      // the city's key in the services' URLs and the saved list; "" on group rows
    int kind;            // URL form of the first source (0 to 5)
    int x, y, level;     // first source centre, in tiles of that level
    const char* subhost; // alternative host prefix for kind 0, or null
    int a, b;            // numbers in the second source's URL path
    int x2, y2, level2;  // second source centre

    // Non-zero: the first source's centre, else the second's, in 3D-city
    // raster units (tile / 2^(10 - level)); z is the level.
    CVec3Temp<double> GetDefaultCenter(int firstSource) const;
};

class CCoordMgr {
public:
    CCoordMgr();
    virtual ~CCoordMgr();
    CCoordMgr(const CCoordMgr&) = delete;
    CCoordMgr& operator=(const CCoordMgr&) = delete;

    static const CITY3D_ITEM* City3dData();
    static int City3dCount();
    // The row, or an empty row without maps when row is outside the table
    // (the row arrives in a window message from another deliverable).
    static const CITY3D_ITEM& City3dItem(int row);

    // The Baidu latitude tables (values doubled after loading), or null when
    // the data file is missing or shorter than a table.
    float* LoadCoordMap0();
    float* LoadCoordMap1();
    // y (latitude, |y| <= 86) to its projected northing and x (longitude) to
    // metres; 0 and both unchanged when out of range or without the table.
    int GetCoordinateGlobalMapper(double& x, double& y);

    static constexpr int CITY3D_COUNT = 147;
    static constexpr size_t BAIDU_TABLE_SIZE = 200001;
    static constexpr size_t GLOBAL_MAPPER_TABLE_SIZE = 309602;

private:
    float* LoadTable(std::atomic<float*>& slot, const char* name, size_t count, bool doubled);

    CCriticalSection m_cs;
    std::atomic<float*> m_pBaidu0{nullptr};
    std::atomic<float*> m_pBaidu1{nullptr};
    std::atomic<float*> m_pGlobalMapper{nullptr};
};

// Created and deleted by the main program's 2D map window.
extern CCoordMgr* theCoordMgr;
