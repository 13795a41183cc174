#pragma once
// The offline world map: Natural Earth's countries, provinces and states and
// disputed borders (world_map.gpkg) read once through GDAL/OGR and drawn into
// Web Mercator tiles with the GDI+ layer: water, land, province lines,
// country borders, coast lines and country names where they fit.

#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

class CWorldMap {
public:
    // Colours of the map (ARGB).
    static constexpr DWORD WATER = 0xFFA9CFE5;
    static constexpr DWORD LAND = 0xFFF1EEE6;
    static constexpr DWORD BORDER = 0xFF9A6B9E;
    static constexpr DWORD COAST = 0xFF4F86B0;
    static constexpr DWORD PROVINCE = 0xFFC2B3C6;
    static constexpr DWORD DISPUTED = 0xFFB58CB0;
    static constexpr DWORD LABEL = 0xFF3C3C3C;
    // Province lines from this level on, country names from LABEL_LEVEL on.
    static constexpr int PROVINCE_LEVEL = 4;
    static constexpr int LABEL_LEVEL = 3;

    explicit CWorldMap(const char* path);
    ~CWorldMap();
    CWorldMap(const CWorldMap&) = delete;
    CWorldMap& operator=(const CWorldMap&) = delete;

    // Reads the file on first use (any thread); FALSE when it cannot be read.
    BOOL Load();
    CString GetPathName() const { return m_strPath; }

    // The 256 x 256 Web Mercator tile (x, y) of a level; null when the map
    // cannot be read or the tile is outside the level. names 0 leaves the
    // country names out.
    std::unique_ptr<Gdiplus::Bitmap> RenderTile(long x, long y, int level, int names = 1);

    // The country a point lies in (its position in the file's order), -1 at
    // sea; and its name.
    int CountryAt(double lon, double lat);
    CString GetCountryName(int country);
    BOOL IsLand(double lon, double lat) { return CountryAt(lon, lat) >= 0 ? TRUE : FALSE; }

    struct Ring;
    struct Shape;

private:
    BOOL ReadFile();

    CString m_strPath;
    std::once_flag m_once;
    BOOL m_bLoaded = FALSE;
    std::vector<Shape> m_countries;
    std::vector<Shape> m_provinces;
    std::vector<Shape> m_disputed; // lines
};
