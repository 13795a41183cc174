#pragma once
// FAVORITE_ITEM: one landmark favourite, and the stored form of a whole tree
// of them ("kvfavorite.dat" and the *.kfv files the user imports).
//
// The stored form is an archive: int32 37, then records to the end of the
// file. A record is a name, the longitude, the latitude in Mercator form,
// the stored level and (version 37 only) the layer list. Records with an
// empty name are nesting markers: longitude 0.0 opens a level under the last
// record read, any other value closes it. A file that does not begin with 37
// is the older form: records without layer lists, from offset 0.

#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <vector>

struct FAVORITE_ITEM {
    CString name;
    double longitude = 0;
    double latitude = 0;      // Mercator form: ln(tan(pi/4 + phi * pi/360))
    double level = 0;         // trunc(zoom * 10 + 1) * 0.1; shown at level - 0.1
    std::vector<int> layers;  // VIEW_TYPE, then the shown layer ids

    bool operator==(const FAVORITE_ITEM&) const = default;

    static constexpr int VERSION = 37;
    static constexpr const char* NO_NAME = "无名字";
    static constexpr const char* NEW_NAME = "新地名";

    static double LatitudeToMercator(double degrees);
    static double MercatorToLatitude(double y);
    static double ZoomToLevel(double zoom);
    // The zoom a favourite is shown at.
    double ShowLevel() const { return level - 0.1; }
};

// A favourite with the favourites below it, as the file orders them.
struct FAVORITE_NODE {
    FAVORITE_ITEM item;
    std::vector<std::unique_ptr<FAVORITE_NODE>> children;
    FAVORITE_NODE* parent = nullptr; // null for the root
};

// Reads the stored form into root's children: each level sorted by name (code
// page 936 order) as it is closed, the way the tree sorted them on loading.
// TRUE when the data was read to its end; FALSE when it broke off (a record
// cut short, a layer count beyond the data): the complete records before the
// break are kept.
BOOL ReadFavorites(const BYTE* data, size_t size, FAVORITE_NODE& root);
// The stored form of root's children: 37, then the top level (nothing at
// all for an empty tree).
std::vector<BYTE> WriteFavorites(const FAVORITE_NODE& root);
