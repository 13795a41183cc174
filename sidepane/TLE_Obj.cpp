#include "sidepane/TLE_Obj.h"

#include "basekit/TreeCtrlEx.h"
#include "orbitrack/SGP.h"
#include "win/Archive.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

HTREEITEM InsertObject(CTreeCtrlEx* tree, CTLE_Obj* object, HTREEITEM parent)
{
    HTREEITEM item = tree->InsertItem(object->GetText(), object->m_nCheck, object->m_nCheck, parent);
    tree->SetItemData(item, LPARAM(object));
    return item;
}

// Icon paths inside the program folder are kept relative to it, so that
// they follow the folder when it moves.
CString StoredIconPath(const CString& path, const CString& programFolder)
{
    if (!programFolder.IsEmpty() && path.GetLength() > programFolder.GetLength() &&
        std::strncmp(path.GetString(), programFolder.GetString(), size_t(programFolder.GetLength())) == 0)
        return path.Mid(programFolder.GetLength());
    return path;
}

CString LoadedIconPath(const CString& path, const CString& programFolder)
{
    if (path.IsEmpty() || path[0] == '/')
        return path;
    return programFolder + path;
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

// A satellite's item copied from the first item the tree control made for
// a satellite of the same check state. It reads every role from what it was
// copied from and keeps only the roles set on it since (its object, then its
// images as its check changes); its text is the satellite's name until one
// is set. A folder of thousands of satellites then costs little more than
// an item each.
class CSatelliteItem : public QTreeWidgetItem {
public:
    CSatelliteItem(const QTreeWidgetItem& like, const CTLE_Item* satellite)
        : QTreeWidgetItem(like), m_pSatellite(satellite)
    {
    }

    QVariant data(int column, int role) const override
    {
        if (column == 0) {
            for (const auto& [kept, value] : m_own)
                if (kept == Role(role))
                    return value;
            if (Role(role) == Qt::DisplayRole)
                return QString::fromUtf8(m_pSatellite->m_tle.m_strName.GetString());
        }
        return QTreeWidgetItem::data(column, role);
    }

    void setData(int column, int role, const QVariant& value) override
    {
        // The check state follows rules of its own: the item keeps those.
        if (column != 0 || role == Qt::CheckStateRole) {
            QTreeWidgetItem::setData(column, role, value);
            return;
        }
        auto own = std::find_if(m_own.begin(), m_own.end(), [&](const auto& r) { return r.first == Role(role); });
        if (own == m_own.end())
            m_own.append({Role(role), value});
        else if (own->second == value)
            return;
        else
            own->second = value;
        emitDataChanged();
    }

private:
    // The edit text is the shown text.
    static int Role(int role) { return role == Qt::EditRole ? Qt::DisplayRole : role; }

    const CTLE_Item* m_pSatellite;
    QVarLengthArray<std::pair<int, QVariant>, 1> m_own;
};

} // namespace

// ---------------------------------------------------------------- CTLE_Floder

CTLE_Floder::~CTLE_Floder() = default;

void CTLE_Floder::AddItem(CTreeCtrlEx* tree, QTreeWidgetItem* parent)
{
    HTREEITEM item = InsertObject(tree, this, parent);
    // The children go in while the folder is out of the tree: a folder of
    // thousands of satellites then costs the view one insertion, not a
    // notice for every row and every role of it.
    const int row = parent ? parent->indexOfChild(item) : tree->indexOfTopLevelItem(item);
    if (parent)
        parent->takeChild(row);
    else
        tree->takeTopLevelItem(row);
    // A satellite's item differs from the first one the tree control made
    // for a satellite of the same check state only in its text and its
    // object: it is copied from that one (CSatelliteItem).
    std::vector<std::pair<int, QTreeWidgetItem*>> made;
    QList<QTreeWidgetItem*> copies;
    copies.reserve(qsizetype(m_children.size()));
    for (auto& child : m_children) {
        auto like = std::find_if(made.begin(), made.end(), [&](auto& m) { return m.first == child->m_nCheck; });
        if (child->Type() != 1 || like == made.end()) {
            item->addChildren(copies);
            copies.clear();
            child->AddItem(tree, item);
            if (child->Type() == 1)
                made.emplace_back(child->m_nCheck, item->child(item->childCount() - 1));
            continue;
        }
        auto* copy = new CSatelliteItem(*like->second, static_cast<CTLE_Item*>(child.get()));
        tree->SetItemData(copy, LPARAM(child.get()));
        copies.push_back(copy);
    }
    item->addChildren(copies);
    UpdateCheckedState();
    tree->SetItemImage(item, m_nCheck, m_nCheck);
    if (parent)
        parent->insertChild(row, item);
    else
        tree->insertTopLevelItem(row, item);
}

BOOL CTLE_Floder::tleSerialize(CArchive& ar, const CString& programFolder)
{
    if (ar.IsStoring()) {
        ar << m_strName << std::int32_t(m_children.size());
        for (auto& child : m_children) {
            ar << std::int32_t(child->Type());
            child->tleSerialize(ar, programFolder);
        }
        return TRUE;
    }
    std::int32_t n = 0;
    try {
        ar >> m_strName >> n;
    } catch (const CException&) {
        return FALSE;
    }
    // Every child takes at least its kind: a larger count is damage.
    if (n < 0 || ULONGLONG(n) * sizeof(std::int32_t) > ar.RemainingBytes())
        return FALSE;
    int checked = 0;
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t kind = -1;
        try {
            ar >> kind;
        } catch (const CException&) {
            return FALSE;
        }
        std::unique_ptr<CTLE_Obj> child;
        if (kind == 0)
            child = std::make_unique<CTLE_Floder>();
        else if (kind == 1)
            child = std::make_unique<CTLE_Item>();
        else
            return FALSE;
        const BOOL read = child->tleSerialize(ar, programFolder);
        // A folder keeps what it read before its damage; a satellite cut
        // short is dropped.
        if (read || kind == 0) {
            checked += child->m_nCheck != UNCHECKED;
            m_children.push_back(std::move(child));
        }
        if (!read)
            return FALSE;
    }
    m_nCheck = checked;
    return TRUE;
}

void CTLE_Floder::GetSelectedOrbit(std::vector<CTLE*>& out)
{
    // The views take the list on every step, and it may hold tens of
    // thousands of satellites: room for all the children at once (growing
    // by at least half, so that many small folders stay linear), and each
    // object, which lies apart on the heap and is read whole by the caller
    // next, asked for some places ahead of the one read now.
    const size_t wanted = out.size() + m_children.size();
    if (wanted > out.capacity())
        out.reserve(std::max(wanted, out.capacity() + out.capacity() / 2));
    constexpr size_t kAhead = 32;
    const size_t count = m_children.size();
    for (size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) {
            const char* ahead = reinterpret_cast<const char*>(m_children[i + kAhead].get());
            for (size_t at = 0; at < sizeof(CTLE_Item); at += 64)
                __builtin_prefetch(ahead + at);
            __builtin_prefetch(ahead + sizeof(CTLE_Item) - 1);
        }
        m_children[i]->GetSelectedOrbit(out);
    }
}

void CTLE_Floder::OnCheckClicked()
{
    for (auto& child : m_children)
        child->Check(m_nCheck != UNCHECKED ? 0 : 1);
    UpdateCheckedState();
}

void CTLE_Floder::Check(int value)
{
    m_nCheck = value != 0 ? CHECKED : UNCHECKED;
    for (auto& child : m_children)
        child->Check(value);
}

void CTLE_Floder::GetAllChilds(std::vector<CTLE_Obj*>& out)
{
    for (auto& child : m_children)
        child->GetAllChilds(out);
}

void CTLE_Floder::UpdateCheckedState()
{
    bool all = true, some = false;
    for (auto& child : m_children) {
        if (child->m_nCheck == PARTLY) {
            m_nCheck = PARTLY;
            return;
        }
        all = all && child->m_nCheck == CHECKED;
        some = some || child->m_nCheck == CHECKED;
    }
    m_nCheck = all ? CHECKED : some ? PARTLY : UNCHECKED;
}

void CTLE_Floder::UpdateCheckedStateDeep()
{
    for (auto& child : m_children)
        if (child->Type() == 0)
            static_cast<CTLE_Floder*>(child.get())->UpdateCheckedStateDeep();
    UpdateCheckedState();
}

std::unique_ptr<CTLE_Obj> CTLE_Floder::Detach(CTLE_Obj* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        if (it->get() == child) {
            std::unique_ptr<CTLE_Obj> out = std::move(*it);
            m_children.erase(it);
            return out;
        }
    return nullptr;
}

// ------------------------------------------------------------------ CTLE_Item

void CTLE_Item::AddItem(CTreeCtrlEx* tree, QTreeWidgetItem* parent)
{
    InsertObject(tree, this, parent);
}

BOOL CTLE_Item::tleSerialize(CArchive& ar, const CString& programFolder)
{
    CTLE& t = m_tle;
    if (ar.IsStoring()) {
        ar << t.m_dBstar << std::int32_t(t.m_nElementSet) << t.m_dEccentricity << t.m_dEpoch << t.m_dEpochJD
           << t.m_strName << std::int32_t(t.m_nCatalog) << t.m_dArgPerigee << t.m_dInclination << t.m_dMeanAnomaly
           << t.m_dMeanMotion << t.m_dRaan << std::int32_t(m_nCheck) << std::int32_t(t.m_nColor)
           << std::int32_t(t.m_nWidth) << StoredIconPath(t.m_strIconPath, programFolder);
        return TRUE;
    }
    try {
        std::int32_t set = 0, catalog = 0, check = 0, colour = 0, width = 0;
        CString icon;
        ar >> t.m_dBstar >> set >> t.m_dEccentricity >> t.m_dEpoch >> t.m_dEpochJD >> t.m_strName >> catalog >>
            t.m_dArgPerigee >> t.m_dInclination >> t.m_dMeanAnomaly >> t.m_dMeanMotion >> t.m_dRaan >> check >>
            colour >> width >> icon;
        t.m_nElementSet = set;
        t.m_nCatalog = catalog;
        m_nCheck = check != 0 ? CHECKED : UNCHECKED;
        t.m_nColor = colour;
        t.m_nWidth = width;
        t.m_strIconPath = LoadedIconPath(icon, programFolder);
        // The views propagate copies of a checked record on every step:
        // the terms they share are made once, here or when it is checked.
        if (m_nCheck == CHECKED)
            CSGP::MakeModel(t);
    } catch (const CException&) {
        return FALSE;
    }
    return TRUE;
}

void CTLE_Item::GetSelectedOrbit(std::vector<CTLE*>& out)
{
    if (m_nCheck == CHECKED)
        out.push_back(&m_tle);
}

void CTLE_Item::OnCheckClicked()
{
    m_nCheck = m_nCheck == CHECKED ? UNCHECKED : CHECKED;
}

void CTLE_Item::Check(int value)
{
    m_nCheck = value != 0 ? CHECKED : UNCHECKED;
}

void CTLE_Item::GetAllChilds(std::vector<CTLE_Obj*>& out)
{
    out.push_back(this);
}

// -------------------------------------------------------------- stored forms

std::vector<BYTE> WriteOrbitFile(CTLE_Floder& root, const CString& programFolder)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        ar << std::int32_t(CTLE_Floder::VERSION);
        root.tleSerialize(ar, programFolder);
        ar.Close();
    }
    return file.Detach();
}

BOOL ReadOrbitFile(const BYTE* data, size_t size, CTLE_Floder& root, const CString& programFolder, BOOL* whole)
{
    if (whole)
        *whole = FALSE;
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    std::int32_t version = 0;
    try {
        ar >> version;
    } catch (const CException&) {
        return FALSE;
    }
    if (version != CTLE_Floder::VERSION)
        return FALSE;
    const BOOL read = root.tleSerialize(ar, programFolder);
    root.UpdateCheckedStateDeep();
    if (whole)
        *whole = read && ar.RemainingBytes() == 0;
    return read;
}

std::unique_ptr<CTLE_Floder> ParseTLEText(const char* folderName, const char* text, const char* end)
{
    std::unique_ptr<CTLE_Floder> folder;
    CSGP scratch;
    std::string set;
    const char* p = text;
    while (p && p < end) {
        // Three lines, each ending at a run of line ends.
        const char* start = p;
        for (int line = 0; line < 3 && p < end; ++line) {
            while (p < end && !IsLineEnd(*p))
                ++p;
            while (p < end && IsLineEnd(*p))
                ++p;
        }
        set.assign(start, p);
        if (set.find('\0') == std::string::npos && scratch.SetTleData(set.c_str())) {
            if (!folder) {
                folder = std::make_unique<CTLE_Floder>(folderName);
                // A set takes at least two lines of 69 columns with a line
                // end between them: room for every set the rest can hold.
                folder->m_children.reserve(size_t(end - start) / 139 + 1);
            }
            auto item = std::make_unique<CTLE_Item>(scratch);
            item->m_tle.m_nWidth = 1;
            folder->m_children.push_back(std::move(item));
        }
    }
    return folder;
}

bool IsPlainElementFile(const CString& name)
{
    const char* s = name.GetString();
    const size_t n = size_t(name.GetLength());
    if (n <= 4 || std::strcmp(s + n - 4, ".txt") != 0 || std::strstr(s, "..") != nullptr)
        return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.';
        if (!plain)
            return false;
    }
    return true;
}

std::vector<std::pair<CString, CString>> ParseElementIndex(const char* text, size_t size)
{
    std::vector<std::pair<CString, CString>> out;
    const std::string_view page(text, size);
    constexpr std::string_view mark = ".txt\">";
    for (size_t at = page.find(mark); at != std::string_view::npos; at = page.find(mark, at + mark.size())) {
        const size_t quote = page.rfind('"', at);
        if (quote == std::string_view::npos)
            continue;
        const CString file(std::string(page.substr(quote + 1, at + 4 - quote - 1)));
        const size_t titleStart = at + mark.size();
        const size_t titleEnd = page.find('<', titleStart);
        const CString title(std::string(
            page.substr(titleStart, (titleEnd == std::string_view::npos ? page.size() : titleEnd) - titleStart)));
        if (IsPlainElementFile(file))
            out.emplace_back(file, title);
    }
    return out;
}
