/*
 * Stores the polygon tree as a flat run of strings and its polygon groups as counted records. The
 * two files are tied together by position alone: ReadTree numbers the items in pre-order, and item
 * n owns group n. After the tree has been edited its data values are out of sequence, so
 * CollectOrder lists them in pre-order and WriteGroups writes the groups in that order. Tree and
 * groups must therefore be saved from the same state of the tree.
 */
#include "app/panels/PlyAdmFile.h"

#include "win/Archive.h"
#include "win/Exception.h"

namespace {

// Follows child indices down from the roots: {1, 0} is the first child of the second root, and an
// empty path gives null, the top level. Every index must exist. Paths are used because push_back
// may move nodes and leave pointers to them dangling.
PLYADM_NODE* NodeAt(std::vector<PLYADM_NODE>& roots, const std::vector<size_t>& path)
{
    PLYADM_NODE* node = nullptr;
    std::vector<PLYADM_NODE>* level = &roots;
    for (size_t index : path) {
        node = &(*level)[index];
        level = &node->children;
    }
    return node;
}

// Roots A and C, with B below A, are written as "\r" A "\r" B "\n" C "\n". A leaf writes no marks
// after its text.
void WriteLevel(CArchive& ar, const std::vector<PLYADM_NODE>& siblings)
{
    if (siblings.empty())
        return;
    ar << CString(CPlyAdmFile::OPEN_LEVEL);
    for (const PLYADM_NODE& node : siblings) {
        ar << node.text;
        WriteLevel(ar, node.children);
    }
    ar << CString(CPlyAdmFile::CLOSE_LEVEL);
}

void Collect(const std::vector<PLYADM_NODE>& siblings, std::vector<LPARAM>& order)
{
    for (const PLYADM_NODE& node : siblings) {
        order.push_back(node.data);
        Collect(node.children, order);
    }
}

// One polygon of a group: its name, then its record.
void ReadNamedPolygon(CArchive& ar, PLYADM_GROUP& group)
{
    CString name;
    ar >> name;
    CDIPolygon polygon;
    polygon.m_vCoords.clear();
    polygon.Serialize(ar);
    polygon.m_strName = name;
    // Added only after the whole record was read, so an exception in Serialize leaves no half-read
    // polygon in the group.
    group.push_back(std::move(polygon));
}

} // namespace

void CPlyAdmFile::ReadTree(CArchive& ar, std::vector<PLYADM_NODE>& roots)
{
    roots.clear();
    try {
        int mark = 0;
        ar >> mark;
        if (mark != MARK)
            return;
        // Paths from the root: the current parent and the item read last.
        std::vector<size_t> parent, last;
        LPARAM next = 0;
        // The loop has no exit of its own: reading past the end throws, and the handler below
        // keeps the tree. For "\r" A "\r" B "\n" C, last becomes {0} at A, parent {0} at the
        // second "\r", last {0, 0} at B, parent {} at "\n", and C lands at {1}.
        for (;;) {
            CString text;
            ar >> text;
            if (text == OPEN_LEVEL) {
                parent = last;
            } else if (text == CLOSE_LEVEL) {
                if (!parent.empty())
                    parent.pop_back();
            } else {
                PLYADM_NODE* node = NodeAt(roots, parent);
                std::vector<PLYADM_NODE>& level = node ? node->children : roots;
                level.push_back(PLYADM_NODE{text, next++, {}});
                last = parent;
                last.push_back(level.size() - 1);
            }
        }
    } catch (const CException&) {
        // The end of the file, or damage: the tree read so far stands.
    }
}

void CPlyAdmFile::WriteTree(CArchive& ar, const std::vector<PLYADM_NODE>& roots)
{
    ar << int(MARK);
    WriteLevel(ar, roots);
}

void CPlyAdmFile::CollectOrder(const std::vector<PLYADM_NODE>& roots, std::vector<LPARAM>& order)
{
    order.clear();
    Collect(roots, order);
}

void CPlyAdmFile::ReadGroups(CArchive& ar, std::vector<PLYADM_GROUP>& groups)
{
    groups.clear();
    try {
        int first = 0, second = 0;
        ar >> first >> second;
        if (first == MARK && second == MARK) {
            int count = 0;
            ar >> count;
            for (int g = 0; g < count; ++g) {
                int n = 0;
                ar >> n;
                PLYADM_GROUP group;
                for (int i = 0; i < n; ++i)
                    ReadNamedPolygon(ar, group);
                // A group is added once all its polygons are read: if the data ends within the
                // third group, two remain.
                groups.push_back(std::move(group));
            }
            return;
        }
        // Here second is the number of records, and first is not used.
        for (int g = 0; g < second; ++g) {
            CDIPolygon polygon;
            polygon.m_vCoords.clear();
            polygon.Serialize(ar);
            groups.push_back(PLYADM_GROUP{std::move(polygon)});
        }
    } catch (const CException&) {
        // The groups complete so far stand.
    }
}

void CPlyAdmFile::WriteGroups(CArchive& ar, const std::vector<PLYADM_GROUP>& groups, const std::vector<LPARAM>& order)
{
    ar << int(MARK) << int(MARK) << int(order.size());
    // An order of {2, 0} writes group 2 as the first and group 0 as the second, matching the
    // numbers the next ReadTree gives out.
    for (LPARAM entry : order) {
        static const PLYADM_GROUP kEmpty;
        const PLYADM_GROUP& group = entry >= 0 && size_t(entry) < groups.size() ? groups[size_t(entry)] : kEmpty;
        ar << int(group.size());
        for (const CDIPolygon& polygon : group) {
            ar << polygon.m_strName;
            // Serialize handles both directions and is not const; with a storing archive it reads
            // from the polygon.
            const_cast<CDIPolygon&>(polygon).Serialize(ar);
        }
    }
}
