/*
 * Builds a tree of place names from stored address replies, one tree for each map layer, and lets
 * the user edit, save and export it. GetParser picks the parser for m_nLayer; ForEachReply runs it
 * over the stored replies and passes names and positions on, to AddAddress for a rebuild or to the
 * writer of an export. A place lists its names from the innermost outwards, so the users of these
 * lists walk them backwards. Tree items hold plain pointers to nodes that m_pRoot owns, so the
 * items have to go before the root is replaced. m_bFilling marks the code's own changes to items,
 * which must not count as label edits.
 */
#include "sidepane/TCAddress.h"

#include "basekit/Ado.h"
#include "basekit/AppProfile.h"
#include "basekit/AtomicFile.h"
#include "basekit/DlgProgress.h"
#include "basekit/FileFilter.h"
#include "basekit/FileUtil.h"
#include "basekit/ThreadEx.h"
#include "basekit/Trace.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DlgRgnAddrExp.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "transfile/FileDialogEx.h"
#include "transfile/FileXls.h"
#include "win/Archive.h"
#include "win/File.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The search texts contain the quotes and blanks exactly as the replies have them: the T texts
// have a blank on both sides of the colon, the U and M texts have none. A reply spaced in another
// way is not matched.
constexpr std::string_view T1 = "\"results\" : [";
constexpr std::string_view T2 = "\"long_name\" : \"";
constexpr std::string_view T3 = "\"types\" : ";
constexpr std::string_view T4 = "[ \"postal_code\" ]";
constexpr std::string_view T5 = "\"bounds\" : ";
constexpr std::string_view T6 = "\"location\" : ";
constexpr std::string_view T7 = "\"lat\" : ";
constexpr std::string_view T8 = "\"lng\" : ";
constexpr std::string_view U1 = "\"result\":{";
constexpr std::string_view U2 = "\"location\":{";
constexpr std::string_view U3 = "\"lng\":";
constexpr std::string_view U4 = "\"lat\":";
constexpr std::string_view U5 = "\"formatted_address\":\"";
constexpr std::string_view U6 = "\"business\":";
constexpr std::string_view U7 = "\"addressComponent\":{";
constexpr std::string_view U8 = "\"city\":\"";
constexpr std::string_view U9 = "\"district\":\"";
constexpr std::string_view U10 = "\"province\":\"";
constexpr std::string_view U11 = "\"street\":\"";
constexpr std::string_view U12 = "\"street_number\":\"";
constexpr std::string_view M1 = "\"status\":\"E";
constexpr std::string_view M2 = "\"name\":\"";
constexpr std::string_view M3 = "\"y\":\"";
constexpr std::string_view M4 = "\"x\":\"";

constexpr int LAYER_GOOGLE = 8, LAYER_BAIDU = 111, LAYER_AMAP = 112;

// Searches of the parsers over [b, e): null when missing.
const char* FindText(const char* from, const char* end, std::string_view what)
{
    // A null start counts as not found, so the parsers can chain searches and test the result once
    // at the end.
    if (!from || from >= end)
        return nullptr;
    const char* at = std::search(from, end, what.begin(), what.end());
    return at == end ? nullptr : at;
}

// A value from p to the next double quote (or end); past the quote.
const char* ReadValue(const char* p, const char* end, CString& out)
{
    const char* q = std::find(p, end, '"');
    out = CString(QString::fromUtf8(p, int(q - p)).toUtf8().toStdString());
    return q == end ? end : q + 1;
}

double ReadNumber(const char* p, const char* end)
{
    char buf[64];
    // atof needs an end mark, so up to 63 characters are copied and terminated. It stops by itself
    // at the first character that does not belong to the number, such as the comma in "31.5,".
    const size_t n = std::min<size_t>(size_t(end - p), sizeof buf - 1);
    std::memcpy(buf, p, n);
    buf[n] = 0;
    return std::atof(buf);
}

const char* NumberAfter(const char* from, const char* end, std::string_view what, double& value)
{
    const char* at = FindText(from, end, what);
    if (!at)
        return nullptr;
    value = ReadNumber(at + what.size(), end);
    return at + what.size();
}

// The value after the next search text; null when missing.
const char* ValueAfter(const char* from, const char* end, std::string_view what, CString& value)
{
    const char* at = FindText(from, end, what);
    return at ? ReadValue(at + what.size(), end, value) : nullptr;
}

// The level of a place from its bounds, as the address cache computes it.
int BoundsLevel(double lat1, double lng1, double lat2, double lng2)
{
    // A span of 0.5 degrees of longitude gives q = 720, whose log2 is about 9.49, so the level is
    // 2 + 9 = 11. A span of 0 makes q infinite; the second test catches that and returns 22 before
    // the logarithm.
    auto level = [](double span, double full) {
        const double q = std::trunc(full / std::fabs(span));
        if (q < 1)
            return 1;
        if (!(q < double(1 << 22)))
            return 22;
        return std::min(22, 2 + int(std::floor(std::log2(q))));
    };
    // The larger level wins, so the side that is narrower in proportion to the globe decides.
    return std::max(level(lng2 - lng1, 360.0), level(lat2 - lat1, 180.0));
}

// a / b rounded down (b > 0).
long long FloorDiv(long long a, long long b)
{
    // Division in C++ rounds towards zero: -7 / 2 gives -3 with a remainder, which is corrected to
    // -4. Without this the cells on both sides of zero would share the number 0.
    long long q = a / b;
    if ((a % b) != 0 && a < 0)
        --q;
    return q;
}

// The destructor restores the cursor on every way out of the scope, an exception included.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

int CTCAddress::ParseAddressGoogle(const char* text, int length, NAMES_LIST& names, LEAVES& leaves)
{
    const char* end = text + std::max(length, 0);
    // A reply without results is accepted as empty. Each return of this parser gives 1, so its
    // layer gets no error files.
    const char* pos = FindText(text, end, T1);
    if (!pos)
        return 1;
    // The last ']' of the text bounds the results. The search runs from the back because the
    // objects contain arrays of their own.
    const char* last = nullptr;
    for (const char* p = end; p > pos;)
        if (*--p == ']') {
            last = p;
            break;
        }
    if (!last)
        return 1;
    pos += T1.size();
    for (;;) {
        const char* start = std::find(pos, last, '{');
        if (start == last)
            return 1;
        // Counts braces to find the end of this object: for {a{b}c} the depth goes 1, 2, 1, 0. An
        // object that is cut off ends the parse, and the places before it are kept.
        int depth = 1;
        const char* close = start + 1;
        for (; close < last && depth > 0; ++close)
            depth += *close == '{' ? 1 : (*close == '}' ? -1 : 0);
        if (depth > 0)
            return 1;
        const char* objEnd = close; // just past the matching brace
        CAddress leaf;
        NAMES place;
        const char* p = start + 1;
        // Each round handles whichever of the three patterns comes first and moves p past it, so
        // names and bounds are taken in the order of the text until the location ends the object.
        while (p < objEnd) {
            const char* name = FindText(p, objEnd, T2);
            const char* bounds = FindText(p, objEnd, T5);
            const char* location = FindText(p, objEnd, T6);
            const char* next = nullptr;
            for (const char* c : {name, bounds, location})
                if (c && (!next || c < next))
                    next = c;
            if (!next)
                break;
            if (next == name) {
                CString value;
                p = ReadValue(name + T2.size(), objEnd, value);
                const char* types = FindText(p, objEnd, T3);
                // The length is tested first so that memcmp stays inside the object. A name is
                // left out only when this exact text follows its "types" mark.
                const bool postal = types && size_t(objEnd - types - T3.size()) >= T4.size() &&
                                    std::memcmp(types + T3.size(), T4.data(), T4.size()) == 0;
                if (!postal)
                    place.push_back(value);
            } else if (next == bounds) {
                double lat1 = 0, lng1 = 0, lat2 = 0, lng2 = 0;
                // Reads two corners as lat, lng, lat, lng. Each search starts behind the number
                // mark found before it; from the same start the second corner would match the
                // first one again.
                const char* q = NumberAfter(bounds, objEnd, T7, lat1);
                q = q ? NumberAfter(q, objEnd, T8, lng1) : nullptr;
                q = q ? NumberAfter(q, objEnd, T7, lat2) : nullptr;
                q = q ? NumberAfter(q, objEnd, T8, lng2) : nullptr;
                // Bounds that lack a number leave z at 0, and the test after the loop then drops
                // the object.
                if (!q)
                    break;
                leaf.m_vPosition.z = BoundsLevel(lat1, lng1, lat2, lng2);
                p = q;
            } else {
                double lat = 0, lng = 0;
                const char* q = NumberAfter(location, objEnd, T7, lat);
                q = q ? NumberAfter(q, objEnd, T8, lng) : nullptr;
                if (q) {
                    leaf.m_vPosition.x = lng;
                    leaf.m_vPosition.y = lat;
                }
                break; // the rest of the object is skipped
            }
        }
        // BoundsLevel returns at least 1, so z is 0 only when no complete bounds came before the
        // loop ended. Names and leaves are added in pairs, because later code uses one index for
        // both.
        if (!place.empty() && leaf.m_vPosition.z != 0) {
            names.push_back(std::move(place));
            leaves.push_back(leaf);
        }
        pos = objEnd;
    }
}

int CTCAddress::ParseAddressBaidu(const char* text, int length, NAMES_LIST& names, LEAVES& leaves)
{
    const char* end = text + std::max(length, 0);
    // No result object means an empty reply and gives 1. A result that lacks one of the fields
    // below, or has an empty formatted address, gives 0, and ForEachReply then writes the reply to
    // an error file.
    const char* p = FindText(text, end, U1);
    if (!p)
        return 1;
    double lng = 0, lat = 0;
    p = FindText(p, end, U2);
    p = p ? NumberAfter(p, end, U3, lng) : nullptr;
    p = p ? NumberAfter(p, end, U4, lat) : nullptr;
    const char* formatted = p ? FindText(p, end, U5) : nullptr;
    if (!formatted)
        return 0;
    formatted += U5.size();
    if (formatted >= end || *formatted == '"')
        return 0;
    CString city, district, province, street, number;
    // Each search starts behind the value before it, so the fields have to come in this order; one
    // that stands earlier counts as missing. Once a step fails, p stays null down to the test.
    p = FindText(formatted, end, U6);
    p = p ? FindText(p, end, U7) : nullptr;
    p = p ? ValueAfter(p, end, U8, city) : nullptr;
    p = p ? ValueAfter(p, end, U9, district) : nullptr;
    p = p ? ValueAfter(p, end, U10, province) : nullptr;
    p = p ? ValueAfter(p, end, U11, street) : nullptr;
    p = p ? ValueAfter(p, end, U12, number) : nullptr;
    if (!p)
        return 0;
    // Innermost name first. Number and street may be left out, but district, city and province are
    // always added, so the place has at least three names and AddAddress starts it at the root.
    NAMES place;
    if (!number.IsEmpty())
        place.push_back(number);
    if (!street.IsEmpty())
        place.push_back(street);
    place.push_back(district);
    place.push_back(city);
    place.push_back(province);
    CAddress leaf;
    leaf.m_vPosition = {lng, lat, 0};
    names.push_back(std::move(place));
    leaves.push_back(leaf);
    return 1;
}

int CTCAddress::ParseAddressAmap(const char* text, int length, NAMES_LIST& names, LEAVES& leaves)
{
    const char* end = text + std::max(length, 0);
    // Without this status text the reply gives 0 and becomes an error file. If the character after
    // the E is not '0' the reply gives 1 and no places.
    const char* p = FindText(text, end, M1);
    if (!p)
        return 0;
    p += M1.size();
    if (p >= end || *p != '0')
        return 1;
    // The loop ends with 1 when no further name is found. A name without both coordinates gives 0,
    // but the places before it stay in the lists and are still used by ForEachReply.
    for (;;) {
        CString name;
        p = ValueAfter(p, end, M2, name);
        if (!p)
            return 1;
        double lat = 0, lng = 0;
        p = NumberAfter(p, end, M3, lat);
        p = p ? NumberAfter(p, end, M4, lng) : nullptr;
        if (!p)
            return 0;
        // Whole ten-thousandths of a degree. The clamp keeps the product at 1e10 or less in size,
        // which long long can hold.
        const long long x = static_cast<long long>(std::trunc(std::clamp(lng, -1e6, 1e6) * 10000));
        const long long y = static_cast<long long>(std::trunc(std::clamp(lat, -1e6, 1e6) * 10000));
        NAMES place{name};
        // Adds grid cells of 0.01, 0.1 and 1 degree as the outer names. Longitude 116.5 and
        // latitude 39.25 give x = 1165000 and y = 392500, so the names after the place's own are
        // "11650,3925", "1165,392" and "116,39".
        for (long long cell : {100LL, 1000LL, 10000LL}) {
            CString text;
            text.Format("%lld,%lld", FloorDiv(x, cell), FloorDiv(y, cell));
            place.push_back(text);
        }
        CAddress leaf;
        leaf.m_vPosition = {lng, lat, 0};
        names.push_back(std::move(place));
        leaves.push_back(leaf);
    }
}

CTCAddress::PARSER CTCAddress::GetParser(int layer)
{
    switch (layer) {
    case LAYER_GOOGLE: return &ParseAddressGoogle;
    case LAYER_BAIDU: return &ParseAddressBaidu;
    case LAYER_AMAP: return &ParseAddressAmap;
    default: return nullptr;
    }
}

CTCAddress::CTCAddress(QWidget* parent) : CTreeCtrlEx(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    connect(this, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { OnSelchanged(item); });
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { OnDblclk(item); });
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (!m_bFilling)
            OnEndlabeledit(item, item->text(0).toUtf8().constData());
    });
}

CTCAddress::~CTCAddress()
{
    // OnEndlabeledit sets the flag and SaveAddress clears it once the file is written.
    if (m_bModified && AfxMessageBox(SAVE_QUESTION, MB_YESNO | MB_ICONQUESTION) == IDYES)
        SaveAddress();
}

int CTCAddress::OnCreate()
{
    // The layer has to be known before LoadAddress, since GetTreePath makes the file name from it.
    // Layer 8 is used when none is stored.
    m_nLayer = OpenAppProfile()->value("recent/addr_index", 8).toInt();
    LoadAddress();
    return 0;
}

CString CTCAddress::GetTreePath() const
{
    const CString folder =
        !m_strCacheFolder.IsEmpty() ? m_strCacheFolder : (theOption ? theOption->m_strCachePath : CString());
    CString path;
    // The folder is joined without a separator, so it has to end in one. Layer 8 gives the file
    // name "8.adr".
    path.Format("%s%d.adr", folder.GetString(), m_nLayer);
    return path;
}

CAddress* CTCAddress::GetNode(HTREEITEM item) const
{
    return item ? reinterpret_cast<CAddress*>(GetItemData(item)) : nullptr;
}

void CTCAddress::LoadAddress()
{
    // The items go first because they point into the tree that is freed when m_pRoot is replaced.
    m_bFilling = true;
    DeleteAllItems();
    m_bFilling = false;
    m_pRoot = std::make_unique<CAddress>("root");
    CFile file;
    if (file.Open(GetTreePath(), CFile::modeRead)) {
        try {
            CArchive ar(&file, CArchive::load);
            m_pRoot->Serialize(ar);
        } catch (const CException&) {
            // A damaged file: an empty tree, as for one that cannot be opened.
            AfxTraceTime("address tree %s is damaged", GetTreePath().GetString());
            // Serialize may have filled part of the tree before it threw, so the root is made
            // anew.
            m_pRoot = std::make_unique<CAddress>("root");
        }
    }
    InsertAddress(m_pRoot.get(), TVI_ROOT);
}

void CTCAddress::InsertAddress(CAddress* node, HTREEITEM parent)
{
    if (!node)
        return;
    // Adds a single level; OnSelchanged adds the next one when an item is selected, so a large
    // tree is not turned into items all at once. The vector points to the keys without copying
    // them, which holds as long as the node's children are not changed here.
    std::vector<std::pair<const std::string*, CAddress*>> children;
    for (auto& [key, child] : node->Children())
        children.emplace_back(&key, child.get());
    // Chinese names in code page 936 (pinyin) order, as the tree control sorted them.
    std::stable_sort(children.begin(), children.end(),
                     [](const auto& a, const auto& b) { return CompareGBK(a.first->c_str(), b.first->c_str()) < 0; });
    m_bFilling = true;
    for (auto& [key, child] : children) {
        HTREEITEM item = InsertItem(key->c_str(), -1, -1, parent);
        SetItemData(item, LPARAM(child));
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        // The child items do not exist yet, so the expand mark has to be asked for.
        if (!child->Children().empty())
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    }
    m_bFilling = false;
}

void CTCAddress::OnSelchanged(HTREEITEM item)
{
    CAddress* node = GetNode(item);
    // An item that has children was filled before and must not be filled again.
    if (node && !GetChildItem(item))
        InsertAddress(node, item);
}

void CTCAddress::OnDblclk(HTREEITEM item)
{
    if (CAddress* node = GetNode(item))
        if (theActiveView)
            theActiveView->Locate(node->m_vPosition, 1);
}

int CTCAddress::OnEndlabeledit(HTREEITEM item, const char* text)
{
    CAddress* node = GetNode(item);
    // An item at the top has no parent item; its node hangs below m_pRoot.
    HTREEITEM parentItem = item ? GetParentItem(item) : nullptr;
    CAddress* parent = parentItem ? GetNode(parentItem) : m_pRoot.get();
    // The key under which the parent holds the node is the old name. The item itself already shows
    // the new text when this runs.
    const CString old = parent && node ? parent->GetChildKey(node) : CString();
    int accepted = 0;
    if (node && parent && text && *text && old != text)
        accepted = parent->RenameChild(node, text);
    if (accepted) {
        m_bModified = 1;
    } else if (item && old != text) {
        // A refused name, an empty one included, is replaced by the old one. The flag keeps this
        // setText from coming back here through itemChanged.
        m_bFilling = true;
        item->setText(0, QString::fromUtf8(old.GetString()));
        m_bFilling = false;
    }
    return accepted;
}

BOOL CTCAddress::SaveAddress()
{
    // The whole tree is serialised in memory first, so the file is not touched until its content
    // is complete. Close flushes the archive before the data is read.
    CMemFile memory;
    {
        CArchive ar(&memory, CArchive::store);
        m_pRoot->Serialize(ar);
        ar.Close();
    }
    CString error;
    const CString path = GetTreePath();
    if (!FileBufferWriteAtomic(path, memory.Data().data(), memory.Data().size(), &error)) {
        CString text;
        text.Format("地址库无法保存到 %s:\n%s", path.GetString(), error.GetString());
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        return FALSE;
    }
    // Reached only after a good write; a failed one returns above and leaves the flag set.
    m_bModified = 0;
    return TRUE;
}

// Gives null without the managers or when the current layer is not among the address layers, and
// ForEachReply then does nothing.
CImageFile* CTCAddress::GetReplyStore() const
{
    if (!theImageMgr || !theLayers)
        return nullptr;
    for (const MAPSERVER_PTR& server : theLayers->GetAddrLayers())
        if (server->id == m_nLayer)
            return theImageMgr->GetImageFile(server.get());
    return nullptr;
}

void CTCAddress::WriteErrorFile(int index, const char* reply, int length)
{
    const CString folder =
        !m_strTempFolder.IsEmpty() ? m_strTempFolder : (theOption ? theOption->m_strTempPath : CString());
    CString path;
    // Reply 12 of layer 111 goes to "Error 111-12.htm".
    path.Format("%sError %d-%d.htm", folder.GetString(), m_nLayer, index);
    FileBufferWrite(reply, size_t(length), path);
}

// Hands the names and leaves of each reply to f, whatever the parser returned. Both lists are new
// in each round, so f may empty them, as AddAddress does. The work runs on the calling thread:
// without a thread object it cannot be stopped early, and without a dialog no progress is
// reported.
template <class F>
void CTCAddress::ForEachReply(CThreadEx* thread, CDlgProgress* progress, F&& f)
{
    CImageFile* store = GetReplyStore();
    const PARSER parser = GetParser(m_nLayer);
    if (!store || !parser)
        return; // no replies to read for this layer
    const int count = store->GetImageCount();
    // The extra byte takes the end mark when a reply fills the whole capacity.
    std::vector<char> buf(size_t(REPLY_CAPACITY) + 1);
    __int64 cursor = 0;
    for (int index = 0; !(thread && thread->IsRequestQuited(1)); ++index) {
        unsigned __int64 key = 0;
        int length = 0;
        if (!store->EnumImageData(cursor, key, buf.data(), REPLY_CAPACITY, length))
            break;
        length = std::max(length, 0); // a reply too large to read counts as empty
        buf[size_t(length)] = 0;
        NAMES_LIST names;
        LEAVES leaves;
        if (!parser(buf.data(), length, names, leaves))
            WriteErrorFile(index, buf.data(), length);
        f(names, leaves);
        if (progress) {
            CSingleLock lock(&progress->m_cs, TRUE);
            // Reply 25 of 100 gives 0.25. A count of 0 gives 0 and avoids the division.
            progress->m_fProgress = count > 0 ? float(index) / float(count) : 0;
        }
    }
}

void CTCAddress::Load()
{
    // Runs without a worker or a dialog, so it blocks until the store has been read, and it adds
    // to the tree that is already there.
    WaitCursor wait;
    ForEachReply(nullptr, nullptr, [this](NAMES_LIST& names, LEAVES& leaves) { AddAddress(names, leaves); });
}

void CTCAddress::AddAddress(NAMES_LIST& names, LEAVES& leaves)
{
    // Works from the last entry to the first. An entry of two names or more is a full path from
    // the root, while entries of one name each go one level below the one handled before. The
    // lists {"Road"}, {"City"}, {"Country"} therefore become Country, City below it and Road below
    // that.
    CAddress* current = m_pRoot.get();
    for (size_t i = names.size(); i-- > 0;) {
        const NAMES& entry = names[i];
        if (entry.size() >= 2) {
            CAddress* node = m_pRoot.get();
            for (size_t k = entry.size(); k-- > 0;) {
                CAddress* child = node->GetChild(entry[k]);
                // A node that exists keeps its position; a new one gets the leaf of this entry. A
                // province first made for one street therefore carries the position of that
                // street.
                node = child ? child : node->AddChild(entry[k], leaves[i]);
            }
            // After a full path the single names start at the root again.
            current = m_pRoot.get();
        } else if (entry.size() == 1) {
            CAddress* child = current->GetChild(entry[0]);
            current = child ? child : current->AddChild(entry[0], leaves[i]);
        }
    }
    names.clear();
    leaves.clear();
}

void CTCAddress::OnRebuildAddressThread(CThreadEx* thread, CDlgProgress* progress)
{
    ForEachReply(thread, progress, [this](NAMES_LIST& names, LEAVES& leaves) { AddAddress(names, leaves); });
}

void CTCAddress::OnRebuildAddress()
{
    if (AfxMessageBox("重构将丢失原来的数据,确定继续?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_bFilling = true;
    DeleteAllItems();
    m_bFilling = false;
    m_pRoot = std::make_unique<CAddress>("root");
    {
        CDlgProgress progress("重构地址库...");
        // The worker fills m_pRoot while the modal dialog holds this thread, and closes the dialog
        // by PostCommand when it is done. CloseThread has to wait for it, because the worker uses
        // progress, which ends with this block.
        if (progress.m_thread.StartThread("RebuildAddressThread", [this, &progress]() -> UINT {
                progress.m_thread.ReportReady();
                OnRebuildAddressThread(&progress.m_thread, &progress);
                progress.m_thread.OnThreadExit();
                progress.PostCommand(IDOK);
                return 0;
            })) {
            progress.DoModal();
            progress.m_thread.CloseThread(INFINITE);
        }
    }
    SaveAddress();
    // The items are made here, on the user-interface thread and after the worker has ended,
    // because the worker must not touch the tree control.
    InsertAddress(m_pRoot.get(), TVI_ROOT);
}

BOOL CTCAddress::OnAddressExportThread(CThreadEx* thread, CDlgProgress* progress, const char* path,
                                       CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    const CString ext = GetFileExt(path);
    std::FILE* text = nullptr;
    std::unique_ptr<CFileXls> book;
    CString error;
    if (ext == "txt") {
        text = AtomicFileOpen(path, &error);
        if (!text)
            return FALSE;
    } else if (ext == "xls") {
        book = std::make_unique<CFileXls>();
        if (!book->Open(nullptr))
            return FALSE;
        const char* headings[] = {"序号", "经度", "纬度", "名称"};
        for (int c = 0; c < 4; ++c)
            book->SetData(0, c, _variant_t(headings[c]));
    }
    // Row 0 holds the headings. The row number is also written as the first column, and it grows
    // only for places that are really written.
    int row = 1;
    ForEachReply(thread, progress, [&](NAMES_LIST& names, LEAVES& leaves) {
        for (size_t i = 0; i < names.size(); ++i) {
            CString name;
            // Joins the names from the outermost inwards: {"5", "Road", "City"} becomes
            // "CityRoad5".
            for (size_t k = names[i].size(); k-- > 0;)
                name += names[i][k];
            name.Trim();
            const CVec3Temp<double>& p = leaves[i].m_vPosition;
            // lt is the west and north corner, rb the east and south one. The comparisons are
            // strict, so a place on the border is left out.
            if (name.IsEmpty() || !(lt.x < p.x && p.x < rb.x && rb.y < p.y && p.y < lt.y))
                continue;
            if (text) {
                std::fprintf(text, "%f,%f : %s\r\n", p.x, p.y, name.GetString());
            } else if (book) {
                book->SetData(row, 0, _variant_t(row));
                book->SetData(row, 1, _variant_t(p.x));
                book->SetData(row, 2, _variant_t(p.y));
                book->SetData(row, 3, _variant_t(name));
                ++row;
            }
        }
    });
    // A cancelled run arrives here too and commits the lines written so far.
    if (text)
        return AtomicFileCommit(text, &error);
    if (book)
        return book->Save(path) != 0;
    return TRUE;
}

BOOL CTCAddress::Export(const char* path, CVec2Temp<double> lt, CVec2Temp<double> rb)
{
    BOOL written = FALSE;
    const CString target(path ? path : "");
    {
        CDlgProgress progress("地址库导出...");
        // The worker uses the locals by reference. If it cannot be started the function gives
        // FALSE without a message.
        if (!progress.m_thread.StartThread("AddressExportThread", [&]() -> UINT {
                progress.m_thread.ReportReady();
                written = OnAddressExportThread(&progress.m_thread, &progress, target, lt, rb);
                progress.m_thread.OnThreadExit();
                progress.PostCommand(IDOK);
                return 0;
            }))
            return FALSE;
        progress.DoModal();
        // Waits for the worker to end, so that written is final when it is read below and progress
        // is no longer in use.
        progress.m_thread.CloseThread(INFINITE);
    }
    if (!written) {
        CString message;
        message.Format("文件 %s 无法写入。", target.GetString());
        AfxMessageBox(message, MB_OK | MB_ICONWARNING);
    }
    return written;
}

void CTCAddress::OnExport()
{
    CDlgRgnAddrExp region(the2dMap, nullptr);
    // Offers the present view of the 2D map as the region; without a map the dialog keeps its own
    // start values.
    if (the2dMap)
        the2dMap->GetViewBound(region.m_lt, region.m_br);
    if (region.DoModal() != IDOK)
        return;
    const CString name = theRegFile ? theRegFile->GetString("AdrExp", "addrexport") : CString("addrexport");
    CFileDialogEx dialog(331U, FALSE, "txt", name, 6 /* overwrite prompt, hide read-only */,
                         GetSortFilter(name, "文本文件 (*.txt)|*.txt|Excel 文件 (*.xls)|*.xls||"), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CString path = dialog.GetPathName();
    // Stored before the export runs, so the path is offered next time even if the writing fails.
    if (theRegFile)
        theRegFile->SetString("AdrExp", path);
    if (Export(path, region.m_lt, region.m_br) && dialog.m_bAutoOpen)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromUtf8(path.GetString())));
}

void CTCAddress::OnCacheReset()
{
    MAPSERVER_PTR server = theLayers ? theLayers->GetMapServerById(m_nLayer) : nullptr;
    const CString name = server ? server->name : CString();
    CString first, second;
    first.Format("此操作将重置【%s-POI】缓存,原数据将全部丢失,请慎重选择,确认要继续?", name.GetString());
    second.Format("为了防止误操作,再次提醒您慎重选择,确定要将【%s-POI】缓存清空?", name.GetString());
    // The second question comes only after a yes to the first, and a no to either leaves the store
    // as it is.
    if (AfxMessageBox(first, MB_YESNO | MB_ICONQUESTION) != IDYES ||
        AfxMessageBox(second, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    // Resets the stored replies; this function changes neither the tree in memory nor its .adr
    // file.
    if (CImageFile* store = theImageMgr ? theImageMgr->GetImageFile(m_nLayer) : nullptr)
        store->Reset();
}

void CTCAddress::OnAddressSelect(UINT id)
{
    if (!theLayers)
        return;
    const std::vector<MAPSERVER_PTR> layers = theLayers->GetAddrLayers();
    // An id below the first one wraps round to a very large index, which the range test below
    // refuses.
    const size_t index = id - ID_ADDRESS_SELECT_FIRST;
    if (index >= layers.size() || layers[index]->id == m_nLayer)
        return;
    // Has to come before m_nLayer changes: GetTreePath uses it, and the old tree would otherwise
    // be written to the file of the new layer.
    if (m_bModified && AfxMessageBox(SAVE_QUESTION, MB_YESNO | MB_ICONQUESTION) == IDYES)
        SaveAddress();
    // Cleared after a no as well, because LoadAddress replaces the edited tree.
    m_bModified = 0;
    m_nLayer = layers[index]->id;
    OpenAppProfile()->setValue("recent/addr_index", m_nLayer);
    LoadAddress();
}

BOOL CTCAddress::OnCommand(UINT id)
{
    switch (id) {
    case ID_REBUILD_ADDRESS: OnRebuildAddress(); return TRUE;
    case ID_EXPORT: OnExport(); return TRUE;
    case ID_CACHE_RESET: OnCacheReset(); return TRUE;
    default:
        // The layer entries share one range of ids, and the distance from the first is the index
        // into GetAddrLayers.
        if (id >= ID_ADDRESS_SELECT_FIRST && id <= ID_ADDRESS_SELECT_LAST) {
            OnAddressSelect(id);
            return TRUE;
        }
        return FALSE;
    }
}

QMenu* CTCAddress::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [&](UINT id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(id));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    add(ID_REBUILD_ADDRESS, QString::fromUtf8("重构地址库"));
    add(ID_CACHE_RESET, QString::fromUtf8("重置缓存"));
    add(ID_EXPORT, QString::fromUtf8("导出..."));
    if (theLayers) {
        menu->addSeparator();
        const std::vector<MAPSERVER_PTR> layers = theLayers->GetAddrLayers();
        // The bound on i keeps the ids inside the range that OnCommand accepts. OnAddressSelect
        // asks for the list again, so the entries have to follow its order.
        for (size_t i = 0; i < layers.size() && i <= ID_ADDRESS_SELECT_LAST - ID_ADDRESS_SELECT_FIRST; ++i) {
            QAction* action = add(ID_ADDRESS_SELECT_FIRST + UINT(i), QString::fromUtf8(layers[i]->name.GetString()));
            action->setCheckable(true);
            action->setChecked(layers[i]->id == m_nLayer);
        }
    }
    return menu;
}

void CTCAddress::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns after the menu has closed and the chosen command has run, so the menu can be
    // deleted at the end of this function.
    std::unique_ptr<QMenu> menu(BuildContextMenu());
    menu->exec(event->globalPos());
}
