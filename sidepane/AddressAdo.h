#pragma once
// CAddressAdo: the local address cache of one address source at a time: a
// database of the places that web geocoding and place-search replies named,
// each with the chain of its parents (country, province, city, ...), and a
// store of the raw replies. It reads the replies of the Google geocoding,
// Baidu place search, AMap POI search and Google suggestion services, and
// answers name searches from the stored places.
//
// The database is an SQLite file "<cache folder><source>_adr.kw" with the 35
// tables addr0..addr34, one a place type; the reply store is a tilestore
// cache file with the prefix "<cache folder><source>_adr.". Everything runs
// on the thread that owns the object.

#include "basekit/Ado.h"
#include "numerix/Vec.h"
#include "tilestore/ImageFile.h"
#include "win/String.h"

#include <deque>
#include <memory>
#include <string_view>
#include <vector>

// One name part of a place.
struct ADDRESS {
    CString name;
    int type = 0; // 0..34, also the number of the place's table
};

// One parsed place: its parts from the most general to the place itself.
struct ADDRESS_COMPONENT {
    std::deque<ADDRESS> parts;
    CVec3Temp<double> position{0, 0, 0}; // longitude, latitude, level
};

// One search result.
struct ADDRESS_QUERY_RESULT {
    CString name;
    short type = 0;
    CVec3Temp<double> position{0, 0, 0}; // longitude, latitude, level
    int parent_id = 0;
    short parent_type = 0;
};

using ADDRESS_RESULTS = std::vector<std::unique_ptr<ADDRESS_QUERY_RESULT>>;
using ADDRESS_QUEUE = std::deque<ADDRESS_COMPONENT>;

class CAddressAdo : public CAdo {
public:
    // The sources whose replies have a parser.
    static constexpr int SOURCE_GOOGLE = 8;
    static constexpr int SOURCE_BAIDU = 111;
    static constexpr int SOURCE_AMAP = 112;
    static constexpr int TABLE_COUNT = 35;
    // The largest reply read; reply buffers hold one byte more for the NUL.
    static constexpr int REPLY_CAPACITY = 524288;
    // The level of a place whose bounds are a point: the 2D map's top whole level.
    static constexpr int MAX_LEVEL = 22;

    CAddressAdo();
    ~CAddressAdo() override;

    // Opens the database and reply store of a source; 1 when a database is
    // open afterwards. A missing database is made anew (from the copy the
    // install ships in its data folder when there is one, else empty) and
    // filled from the replies of the store.
    int Open(int provider);
    // Appends the stored places whose name contains the text.
    void Find(const char* text, ADDRESS_RESULTS& results);
    // Stores one part (found again by table, name and parents); its row id,
    // 0 on failure.
    long AddAddress(const ADDRESS& part, long parentId, int parentType, const CVec3Temp<double>* position);
    // Parses one reply of the current source, stores its places in one
    // transaction and appends one result a place; always 1.
    int AddAddressData(const char* begin, const char* end, ADDRESS_RESULTS& results);
    // Every stored place that has a position, named along its parent chain.
    void EnumData(ADDRESS_RESULTS& results);
    // The reply store of the open source.
    CImageFile& GetReplyStore() { return m_store; }

    // The reply parsers (reply text from begin to end; nothing past end is
    // read and nothing is written into the reply). 1, or 0 when the reply
    // does not have the expected form; what was read before stays.
    static int OnParseAddrGoogle(const char* begin, const char* end, ADDRESS_QUEUE& queue);
    static int OnParseAddrBaidu(const char* begin, const char* end, ADDRESS_QUEUE& queue);
    static int OnParseAddrAmap(const char* begin, const char* end, ADDRESS_QUEUE& queue);
    static int OnParseSuggestGoogle(const char* begin, const char* end, ADDRESS_RESULTS& results);

    // The level of a place from its bounds (two corners in degrees).
    static int GetBoundsLevel(double lat1, double lng1, double lat2, double lng2);
    // The reply-store key of a search text: its first eight bytes in code
    // page 936, zero-padded, as a little-endian number.
    static unsigned __int64 GetReplyKey(const char* text);

    int m_nProvider = -1; // the source whose files are open; -1 before the first Open
    // The cache folder (ends with '/'); the program's cache folder when empty.
    CString m_strCacheFolder;
    // The folder of the databases the install ships; the program folder's
    // "data/" when empty.
    CString m_strSeedFolder;

private:
    CString CacheFolder() const;
    BOOL CreateTables();
    void RebuildFromStore();
    // Completes the result's name along its parent chain.
    void CompleteName(ADDRESS_QUERY_RESULT& result);

    CImageFile m_store;
    bool m_bInTransaction = false; // the rebuild holds one open
};
