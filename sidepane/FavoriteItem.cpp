/*
 * Converts a favourites tree to and from a flat archive in which marker records carry the nesting.
 * ReadFavorites picks the form from the first four bytes and ReadRecords rebuilds the tree;
 * WriteFavorites walks it recursively. ReadRecord and WriteRecord must keep the same field order
 * and widths.
 */
#include "sidepane/FavoriteItem.h"

#include "basekit/Ado.h"
#include "win/Archive.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

constexpr double kHalfDegreeRadians = 0.008726646259971648; // pi / 360
constexpr double kTwoDegreesPerRadian = 114.59155902616465; // 360 / pi
constexpr double kQuarterPi = 0.78539816339744830962;

void SortLevel(FAVORITE_NODE& parent)
{
    // Equal names keep their order. Only the owning pointers move, not the nodes, so pointers to
    // nodes held by ReadRecords stay valid.
    std::stable_sort(parent.children.begin(), parent.children.end(), [](const auto& a, const auto& b) {
        return CompareGBK(a->item.name.GetString(), b->item.name.GetString()) < 0;
    });
}

void ReadRecord(CArchive& ar, bool withLayers, FAVORITE_ITEM& item)
{
    ar >> item.name >> item.longitude >> item.latitude >> item.level;
    if (!withLayers)
        return;
    std::int32_t n = 0;
    ar >> n;
    // A count the rest of the file cannot hold is damage, not a list.
    if (n < 0 || ULONGLONG(n) * sizeof(std::int32_t) > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    item.layers.resize(size_t(n));
    for (int& id : item.layers) {
        std::int32_t v = 0;
        ar >> v;
        id = v;
    }
}

void WriteRecord(CArchive& ar, const FAVORITE_ITEM& item)
{
    ar << item.name << item.longitude << item.latitude << item.level << std::int32_t(item.layers.size());
    for (int id : item.layers)
        ar << std::int32_t(id);
}

void WriteMarker(CArchive& ar, bool open)
{
    // The name stays empty, which is what marks the record; a real favourite therefore needs a
    // non-empty name to be read back as one.
    FAVORITE_ITEM marker;
    marker.longitude = open ? 0.0 : 1.0;
    WriteRecord(ar, marker);
}

void WriteLevel(CArchive& ar, const FAVORITE_NODE& parent)
{
    // A leaf writes no marker pair, and an empty tree adds nothing after the version.
    if (parent.children.empty())
        return;
    WriteMarker(ar, true);
    for (const auto& child : parent.children) {
        WriteRecord(ar, child->item);
        WriteLevel(ar, *child);
    }
    WriteMarker(ar, false);
}

// Reads records from the archive's position to its end; FALSE when one
// broke off (the records before it stay in root).
bool ReadRecords(CArchive& ar, bool withLayers, FAVORITE_NODE& root)
{
    // parent receives new records and last is the newest one. For open, A, open, B, close, close:
    // the first open keeps parent at the root, A goes there, the second open moves parent to A, B
    // goes under A, and the first close returns to the root.
    FAVORITE_NODE* parent = &root;
    FAVORITE_NODE* last = &root;
    while (ar.RemainingBytes() > 0) {
        FAVORITE_ITEM item;
        try {
            ReadRecord(ar, withLayers, item);
        } catch (const CException&) {
            return false;
        }
        if (!item.name.IsEmpty()) {
            auto node = std::make_unique<FAVORITE_NODE>();
            node->item = std::move(item);
            node->parent = parent;
            last = node.get();
            parent->children.push_back(std::move(node));
        } else if (item.longitude == 0.0) {
            SortLevel(*parent);
            parent = last;
        } else {
            // A close at the root stays there, so surplus close markers cannot lead to a null
            // parent.
            if (parent->parent)
                parent = parent->parent;
            SortLevel(*parent);
        }
    }
    return true;
}

} // namespace

double FAVORITE_ITEM::LatitudeToMercator(double degrees)
{
    // 0 degrees gives ln(1) = 0 and 60 gives ln(tan 75°), about 1.317; the value grows without
    // bound towards the poles.
    return std::log(std::tan(kQuarterPi + degrees * kHalfDegreeRadians));
}

double FAVORITE_ITEM::MercatorToLatitude(double y)
{
    return (std::atan(std::exp(y)) - kQuarterPi) * kTwoDegreesPerRadian;
}

double FAVORITE_ITEM::ZoomToLevel(double zoom)
{
    // Cuts to tenths and adds one tenth: 12.34 becomes trunc(124.4) * 0.1 = 12.4, which ShowLevel
    // turns into 12.3.
    return std::trunc(zoom * 10 + 1) * 0.1;
}

BOOL ReadFavorites(const BYTE* data, size_t size, FAVORITE_NODE& root)
{
    // Stays 0 when there are fewer than four bytes, so such data is read as the older form; empty
    // data yields no records and TRUE.
    std::int32_t version = 0;
    if (size >= sizeof version)
        std::copy(data, data + sizeof version, reinterpret_cast<BYTE*>(&version));
    const bool current = version == FAVORITE_ITEM::VERSION;
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    // Steps past the version; in the older form these bytes already belong to the first record.
    if (current)
        ar >> version;
    return ReadRecords(ar, current, root) ? TRUE : FALSE;
}

std::vector<BYTE> WriteFavorites(const FAVORITE_NODE& root)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << std::int32_t(FAVORITE_ITEM::VERSION);
        WriteLevel(ar, root);
        // Closing flushes the archive's buffer into the file, so it must happen before Detach
        // takes the bytes.
        ar.Close();
    }
    return file.Detach();
}
