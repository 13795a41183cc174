/*
 * Holds a tree of named places and moves it to and from an archive, next to the two lookup tables
 * for place types. A node owns its children through a map from key to unique_ptr, so removing an
 * entry frees its whole subtree. Storing and loading walk the tree recursively and must agree on
 * the order of the values.
 */
#include "sidepane/Address.h"

#include <cstring>

int CAddress::s_nSerialCounter = 0;

CAddress::CAddress() = default;

// Numbers start at 0 and a null name counts as empty. Nodes made without a name do not advance the
// counter.
CAddress::CAddress(const char* name) : m_strName(name ? name : ""), m_nSerial(s_nSerialCounter++) {}

// The serial is left out, so a copy has 0 while an assigned node keeps its own.
CAddress::CAddress(const CAddress& other)
    : m_vPosition(other.m_vPosition), m_nSpare(other.m_nSpare), m_strName(other.m_strName)
{
}

CAddress& CAddress::operator=(const CAddress& other)
{
    if (this != &other) {
        m_vPosition = other.m_vPosition;
        m_strName = other.m_strName;
        m_nSpare = other.m_nSpare;
    }
    return *this;
}

CAddress::~CAddress() = default;

void CAddress::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteString(m_strName);
        // Load reads these in the same order; m_nSpare is not stored.
        ar << m_nSerial << m_vPosition << int(m_children.size());
        for (auto& [key, child] : m_children) {
            ar.WriteString(CString(key));
            child->Serialize(ar);
        }
        return;
    }
    Load(ar, 0);
}

void CAddress::Load(CArchive& ar, int depth)
{
    if (depth > MAX_DEPTH)
        throw CArchiveException(CArchiveException::badIndex);
    m_children.clear();
    m_strName = ar.ReadArchiveString();
    int count = 0;
    ar >> m_nSerial >> m_vPosition >> count;
    // A child takes at least a key length, a name length, serial, position
    // and count: a count beyond the rest of the file is damage.
    constexpr ULONGLONG MIN_CHILD = 1 + 1 + 4 + 24 + 4;
    // At least 34 bytes per child: a count of 100 needs 3400 left. Checking first avoids a long
    // loop on a damaged count.
    if (count < 0 || ULONGLONG(count) * MIN_CHILD > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    for (int i = 0; i < count; ++i) {
        const CString key = ar.ReadArchiveString();
        auto child = std::make_unique<CAddress>();
        child->Load(ar, depth + 1);
        m_children[key.str()] = std::move(child);
    }
}

int CAddress::RenameChild(CAddress* child, const char* newName)
{
    // Also refuses the child's own present key. The map key changes, not m_strName.
    if (!child || !newName || m_children.count(newName))
        return 0;
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        if (it->second.get() == child) {
            // Taken out before the erase, which would otherwise destroy the child; pointers to it
            // stay valid.
            std::unique_ptr<CAddress> moved = std::move(it->second);
            m_children.erase(it);
            m_children[newName] = std::move(moved);
            return 1;
        }
    return 0;
}

CAddress* CAddress::GetChild(const char* key) const
{
    auto it = m_children.find(key ? key : "");
    return it == m_children.end() ? nullptr : it->second.get();
}

CAddress* CAddress::AddChild(const char* key, const CAddress& node)
{
    auto& slot = m_children[key ? key : ""];
    // Replaces and frees whatever was under the key. The copy starts without children.
    slot = std::make_unique<CAddress>(node);
    return slot.get();
}

CString CAddress::GetChildKey(const CAddress* child) const
{
    for (auto& [key, node] : m_children)
        if (node.get() == child)
            return CString(key);
    return CString();
}

void CAddress::RemoveAllChildren()
{
    m_children.clear();
}

int GetAddressType(const char* word)
{
    // The position is the code, so "route" is 2; CAddressAdo uses it as a table number, and
    // reordering would misread existing files.
    static constexpr const char* kWords[] = {
        nullptr, "street_address", "route", "intersection", "political", "country",
        "administrative_area_level_1", "administrative_area_level_2", "administrative_area_level_3",
        "colloquial_area", "locality", "sublocality", "neighborhood", "premise", "subpremise", "postal_code",
        "natural_feature", "airport", "park", "point_of_interest", "post_box", "street_number", "floor", "room",
        "bus_station", "train_station", "subway_station", "sublocality_level_1", "sublocality_level_2",
        "sublocality_level_3", "sublocality_level_4", "sublocality_level_5", "postal_code_prefix", "postal_town",
        "establishment"};
    if (!word)
        return 0;
    for (int code = 1; code < int(std::size(kWords)); ++code)
        if (std::strcmp(word, kWords[code]) == 0)
            return code;
    return 0;
}

int GetAddressImage(int type)
{
    // Sublocality levels share one image; unlisted codes get 0.
    switch (type) {
    case 6: return 2;
    case 7: case 12: return 3;
    case 8: case 34: return 4;
    case 10: return 5;
    case 11: case 27: case 28: case 29: case 30: case 31: return 6;
    case 19: return 7;
    case 25: return 8;
    case 26: return 9;
    case 24: return 10;
    default: return 0;
    }
}
