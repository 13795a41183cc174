#pragma once
// MAPSERVER: one map source of the layer catalogue, and the rule that names
// its tiles by the shared 64-bit tile key.

#include "geodex/Coordinate.h"
#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <utility>
#include <vector>

// Kinds of a source.
constexpr int MAPSERVER_KIND_WEB = 0;     // tiles fetched from a web address
constexpr int MAPSERVER_KIND_OFFLINE = 1; // tiles rendered on this machine from a local map file
constexpr int MAPSERVER_KIND_CITY3D = 11; // 3D-city raster
// An address-search source only: no tiles, outside the layer menu and tree.
constexpr int MAPSERVER_KIND_ADDRESS = 12;
// Server id reserved for the user's image layer.
constexpr int MAPSERVER_ID_IMAGE_LAYER = -2;
// Requests a second the download workers send to a source whose catalogue
// entry gives no "requestsPerSecond" (an entry's 0 means no limit).
constexpr double MAPSERVER_DEFAULT_REQUEST_RATE = 8.0;
// Highest map index a tile key can carry (18 bits hold index * 23 + 22).
constexpr int MAPSERVER_MAX_INDEX = 11396;

struct MAPSERVER {
    CString name;       // matched by the favourites' LAYER names
    CString desc;       // description text
    int company = 0;    // index into the catalogue's company names
    int id = 0;         // server id (-2: user image layer)
    int kind = MAPSERVER_KIND_WEB;
    COORD_MAP coord = 1; // pixel scheme
    int index = 0;      // tile-key map index (GET_INDEX_FROM_URLID)
    int minLevel = 0;   // tile levels the source has
    int maxLevel = 18;
    CString url;        // address template: {x} {y} {z} {q} (quadkey) {s} (server)
    std::vector<CString> servers; // values of {s}, picked by (x + y) % count
    CString format;     // image format of the tiles ("png", "jpg")
    std::vector<std::pair<CString, CString>> headers; // extra request headers
    int online = 0;     // needs the network
    CString source;     // local map file of an offline source
    int address = 0;    // also an address-search source
    // Requests a second at most (0: no limit); a catalogue entry without
    // one gets MAPSERVER_DEFAULT_REQUEST_RATE.
    double requestRate = 0;

    // "company name - name" when the company is known, else the name.
    CString GetFullName() const;
    // The address of a tile; empty for a key of another source or a source
    // without an address.
    BOOL GetURL(unsigned __int64 key, CString& url) const;
    // The headers as the null-ended name/value list GetWebData takes; the
    // pointers live as long as this record is unchanged.
    std::vector<const char*> GetHeaderList() const;

    // Tile numbers and keys of this source. Tile levels run from the view's
    // pixel level (ArcGIS: one lower). Baidu numbers tiles from the origin of
    // its plane in both directions; its keys hold them shifted by half the
    // level's range. 0 when the numbers have no key.
    unsigned __int64 TileKey(long x, long y, int tileLevel) const;
    BOOL TileFromKey(unsigned __int64 key, long& x, long& y, int& tileLevel) const;
};

// A catalogue record as the layer manager hands it out: never changed once
// made, and alive as long as a tile, a cache entry or a map layer holds it,
// also when the catalogue is read again meanwhile.
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

// The company names of the catalogue are kept by the layer manager.
CString GetQuadKey(long x, long y, int level);
