#pragma once
// The polygon tree's two files in the cache folder, MFC archives:
//
// "plyadm.lst", the tree: int32 -1, then archive strings to the end. "\r"
// opens the children of the item read last, "\n" closes a level, any other
// string is an item, the last child of the current parent. A list of
// siblings is written as "\r", each sibling's text followed by its children
// in the same form, "\n"; an empty tree is the int32 alone.
//
// "plyadm.pdt", the groups: int32 -1, int32 -1, int32 group count; per group
// int32 polygon count, then per polygon its name and its CDIPolygon record.
// The older layout (the first two int32 not both -1) has the second int32
// count bare CDIPolygon records, a group each.
//
// Readers stop quietly at the end of the data or at damage, keeping what was
// complete.

#include "planview/DIPolygon.h"
#include "win/String.h"

#include <vector>

class CArchive;

struct PLYADM_NODE {
    CString text;
    LPARAM data = 0; // the index of its group
    std::vector<PLYADM_NODE> children;
};

using PLYADM_GROUP = std::vector<CDIPolygon>;

class CPlyAdmFile {
public:
    static constexpr const char* TREE_FILE = "plyadm.lst";
    static constexpr const char* GROUP_FILE = "plyadm.pdt";
    static constexpr int MARK = -1;
    static constexpr const char* OPEN_LEVEL = "\r";
    static constexpr const char* CLOSE_LEVEL = "\n";

    // Items get the indices 0, 1, 2 ... in the order they are read (pre-order).
    static void ReadTree(CArchive& ar, std::vector<PLYADM_NODE>& roots);
    static void WriteTree(CArchive& ar, const std::vector<PLYADM_NODE>& roots);

    static void ReadGroups(CArchive& ar, std::vector<PLYADM_GROUP>& groups);
    // Group order[i] of groups as the i-th group; an index past the groups
    // (or below 0) writes an empty group, so that every item keeps its place.
    static void WriteGroups(CArchive& ar, const std::vector<PLYADM_GROUP>& groups, const std::vector<LPARAM>& order);

    // The item data of every node in pre-order.
    static void CollectOrder(const std::vector<PLYADM_NODE>& roots, std::vector<LPARAM>& order);
};
