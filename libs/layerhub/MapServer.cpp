/*
 * Turns a map source's tile numbers into 64-bit keys and back, and fills the source's address
 * template from a key. TileKey and TileFromKey undo each other through the same SignedShift, so a
 * change to one needs the same change in the other. Apart from the 3D-city route, GetURL starts
 * with TileFromKey, so a key of another map index fails before an address is built.
 */
#include "layerhub/MapServer.h"

#include "layerhub/LayerMgr.h"

namespace {

// Baidu's tile numbers are signed: the keys hold them moved by half a level.
long SignedShift(COORD_MAP coord, int level)
{
    // At level 4 the shift is 8, which moves tile numbers -8 to 7 onto 0 to 15. Level 0 is left
    // out because it would shift by -1 bits.
    return coord == 4 && level > 0 ? 1L << (level - 1) : 0;
}

void ReplaceAll(CString& text, const char* what, const CString& with)
{
    text.Replace(what, with);
}

} // namespace

CString GetQuadKey(long x, long y, int level)
{
    CString key;
    for (int i = level; i > 0; --i) {
        // Runs from the highest bit down: tile (3, 5) at level 3 gives 2 for mask 4, 1 for mask 2
        // and 3 for mask 1.
        const long mask = 1L << (i - 1);
        char digit = '0';
        if (x & mask)
            digit += 1;
        if (y & mask)
            digit += 2;
        key += CString(digit);
    }
    return key;
}

CString MAPSERVER::GetFullName() const
{
    const CString company = theLayers ? theLayers->GetCompanyName(this->company) : CString();
    if (company.IsEmpty())
        return name;
    CString full;
    full.Format("%s - %s", company.GetString(), name.GetString());
    return full;
}

unsigned __int64 MAPSERVER::TileKey(long x, long y, int tileLevel) const
{
    // Level 22 is the limit because the key carries index * 23 + level: a level of 23 would read
    // back as level 0 of the next index.
    if (tileLevel < 0 || tileLevel > 22 || index < 0 || index > MAPSERVER_MAX_INDEX)
        return 0;
    const long shift = SignedShift(coord, tileLevel);
    x += shift;
    y += shift;
    const long count = 1L << tileLevel;
    if (x < 0 || y < 0 || x >= count || y >= count)
        return 0;
    return CCoordinate::Convert(int(x), int(y), index * 23 + tileLevel);
}

BOOL MAPSERVER::TileFromKey(unsigned __int64 key, long& x, long& y, int& tileLevel) const
{
    long level = 0, idx = 0;
    CCoordinate::Convert(static_cast<long long>(key), x, y, level, idx);
    if (idx != index)
        return FALSE;
    tileLevel = int(level);
    const long shift = SignedShift(coord, tileLevel);
    x -= shift;
    y -= shift;
    return TRUE;
}

BOOL MAPSERVER::GetURL(unsigned __int64 key, CString& out) const
{
    out.Empty();
    const int keyIndex = GET_INDEX_FROM_URLID(key);
    if (coord == 11 && url.IsEmpty() && (keyIndex == 54 || keyIndex == 55)) {
        // The 3D-city sources keep their own address rules in geodex.
        CCoordinate::GetMapServerURL_del(key, out);
        return out.IsEmpty() ? FALSE : TRUE;
    }
    long x = 0, y = 0;
    int level = 0;
    if (url.IsEmpty() || !TileFromKey(key, x, y, level))
        return FALSE;
    CString text = url;
    CString number;
    number.Format("%ld", x);
    ReplaceAll(text, "{x}", number);
    number.Format("%ld", y);
    ReplaceAll(text, "{y}", number);
    number.Format("%d", level);
    ReplaceAll(text, "{z}", number);
    if (text.Find("{q}") >= 0)
        ReplaceAll(text, "{q}", GetQuadKey(x, y, level));
    if (!servers.empty()) {
        const long n = long(servers.size());
        // Adding n keeps the pick in range for negative sums: -3 + 2 with three servers gives -1,
        // then 2.
        ReplaceAll(text, "{s}", servers[size_t((((x + y) % n) + n) % n)]);
    }
    out = text;
    return TRUE;
}

std::vector<const char*> MAPSERVER::GetHeaderList() const
{
    std::vector<const char*> list;
    for (const auto& h : headers) {
        list.push_back(h.first.GetString());
        list.push_back(h.second.GetString());
    }
    list.push_back(nullptr);
    return list;
}
