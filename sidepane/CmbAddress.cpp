/*
 * Runs an editable address box that turns typed text into a list of places and moves the active
 * map view to the chosen one. An edit starts a delay timer; when it runs out, OnGetAddress takes
 * the text as coordinates, searches stored places or starts a web query, depending on the current
 * source. A web query downloads on its own thread and posts the reply back to the GUI thread,
 * where all other work is done. A serial number raised by each new search or source change lets
 * late replies be recognised and dropped. List items and m_results share one index, so SetResult
 * replaces both together.
 */
#include "sidepane/CmbAddress.h"

#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "basekit/ImageList.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "planview/ChildView.h"
#include "sidepane/Address.h"
#include "sidepane/DlgAddressLib.h"
#include "sidepane/TCLocAddr.h"
#include "tilestore/MapAddress.h"
#include "webfetch/WebData.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>

namespace {

constexpr double AMAP_UNITS_PER_DEGREE = 111319490.79327357;
constexpr int ROLE_IMAGE = Qt::UserRole + 1;

// A service setting, trimmed and without trailing slashes, so that a host can be joined to a path
// that begins with one: "host//" becomes "host". Without a service table the result is empty, and
// callers take an empty host to mean that no query can be sent.
CString Service(const char* key)
{
    CString value = theServices ? theServices->GetValue(key) : CString();
    value.Trim();
    while (value.Right(1) == "/")
        value = value.Left(value.GetLength() - 1);
    return value;
}

// The cast keeps the low 32 bits, so the tick starts again from 0 about every 49.7 days. A single
// value means nothing; only the unsigned difference of two ticks does.
DWORD SteadyTick()
{
    using namespace std::chrono;
    return DWORD(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Sources that search the cache first and then the web. Each one needs its own case in
// MakeAddressQuery; with the empty host of the default case its searches would stay local.
bool IsWebSource(int source)
{
    return source == CAddressAdo::SOURCE_GOOGLE || source == CAddressAdo::SOURCE_BAIDU ||
           source == CAddressAdo::SOURCE_AMAP;
}

// The place types of the place-name page as the box's type codes.
short PlaceNameType(int type)
{
    switch (type) {
    case 2: return 6;
    case 3: case 4: return 7;
    case 5: case 6: return 8;
    case 7: return 10;
    case 8: return 12;
    default: return 0;
    }
}

} // namespace

// One download thread. The thread sets done as its last step and the GUI thread reads it, hence
// the atomic; a set flag means that join returns almost at once.
struct CCmbAddress::WORKER {
    std::thread thread;
    std::atomic<bool> done{false};
};

CCmbAddress::CCmbAddress(QWidget* parent) : QComboBox(parent), m_clock(SteadyTick)
{
    setObjectName(QString::number(IDC_ADDRESS));
    setEditable(true);
    // Enter must not add the typed text as an item, because an item without an entry in m_results
    // would break the shared index.
    setInsertPolicy(QComboBox::NoInsert);
    setIconSize(QSize(16, 16));
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(EDIT_DELAY_MS);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
    // textEdited fires for user input but not for setText, so SetResult can put the text back
    // without starting another search.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] { OnEditchange(); });
    connect(this, QOverload<int>::of(&QComboBox::activated), this, [this](int index) { OnSelchange(index); });
}

// Waits for downloads still under way, since a running thread uses its WORKER and destroying a
// joinable std::thread ends the program. Replies already posted to qApp find the QPointer null and
// do nothing.
CCmbAddress::~CCmbAddress()
{
    m_timer.stop();
    for (auto& worker : m_workers)
        if (worker->thread.joinable())
            worker->thread.join();
}

int CCmbAddress::OnCreate()
{
    m_images = std::make_unique<CImageList>();
    const QImage strip(":/sidepane/addresstypes.png");
    m_images->Create(strip, 16, 1, RGB(255, 255, 255));
    SetEditCue(lineEdit(), CUE_TEXT, CUE_COLOUR);
    m_bAlwaysQuery = theRegFile ? theRegFile->GetBool("addr_update", 0) : 0;
    int source = theRegFile ? int(theRegFile->GetLong("addr_search", SOURCE_GOOGLE)) : SOURCE_GOOGLE;
    // The saved source may be the place-name page, which an option can switch off; the box then
    // starts with Google instead.
    if (source == SOURCE_ADDR_NAME && !(theOption && theOption->m_SideBar.m_bAdminPlaceNames))
        source = SOURCE_GOOGLE;
    Open(source);
    AfxTraceTime("CmbAddress created");
    return 0;
}

// Reads "longitude,latitude[,level]" once blanks and tabs are removed. "116.4, 39.9" gives {116.4,
// 39.9, 0} and "116.4,39.9,12" gives level 12. Any other character, or the lack of a comma, makes
// the text a name to search for, and out is left untouched.
bool CCmbAddress::ParseCoordinate(const char* text, CVec3Temp<double>& out)
{
    std::string copy;
    for (const char* p = text ? text : ""; *p; ++p)
        if (*p != ' ' && *p != '\t')
            copy += *p;
    for (char c : copy)
        if (!(c == '+' || c == ',' || c == '-' || c == '.' || (c >= '0' && c <= '9')))
            return false;
    const size_t comma = copy.find(',');
    if (comma == std::string::npos)
        return false;
    const double lng = std::atof(copy.c_str());
    const std::string rest = copy.substr(comma + 1);
    const double lat = std::atof(rest.c_str());
    const size_t next = rest.find(',');
    const double level = next == std::string::npos ? 0.0 : std::atof(rest.c_str() + next + 1);
    out = {lng, lat, level};
    return true;
}

// Width of the view in the units of the AMap request, cut to a whole number and held within int.
// One degree gives 111319490; 20 degrees would give 2226389815, above INT_MAX, so views wider than
// about 19.29 degrees return INT_MAX.
int CCmbAddress::AmapRange(double west, double east)
{
    const double range = std::trunc((east - west) * AMAP_UNITS_PER_DEGREE);
    // Converting a double outside the range of int is undefined, so the limits are tested before
    // the cast. The negated form also catches NaN, for which every comparison is false.
    if (!(range < double(INT_MAX)))
        return INT_MAX;
    if (!(range > double(INT_MIN)))
        return INT_MIN;
    return int(range);
}

// Builds host, path and headers for one web source; lt is the north-west corner and rb the
// south-east, as longitude and latitude. An unknown source leaves the host empty, which the caller
// reads as no service.
CCmbAddress::WEB_QUERY CCmbAddress::MakeAddressQuery(int source, const char* text, CVec2Temp<double> lt,
                                                     CVec2Temp<double> rb)
{
    WEB_QUERY query;
    const CString encoded = ConvertGBKToUtf8URL(text);
    switch (source) {
    case SOURCE_GOOGLE:
        query.host = Service(KEY_GOOGLE_HOST);
        query.path.Format("/maps/api/geocode/json?address=%s&sensor=false", encoded.GetString());
        break;
    case SOURCE_BAIDU:
        query.host = Service(KEY_BAIDU_HOST);
        // The order is south, west, north, east: the whole world becomes -90, -180, 90, 180.
        query.path.Format("/place/search?&query=%s&bounds=%f,%f,%f,%f&output=json&key=", encoded.GetString(), rb.y,
                          lt.x, lt.y, rb.x);
        query.path += Service(KEY_BAIDU_KEY);
        break;
    case SOURCE_AMAP: {
        query.host = Service(KEY_AMAP_HOST);
        query.path.Format("/gss/simple?encode=utf-8&srctype=POI&number=10&batch=1&range=%d&resType=json&retvalue=1&"
                          "sid=1002&rid=700176&cenX=%f&cenY=%f&keyword=%s&uniqid=",
                          AmapRange(lt.x, rb.x), (lt.x + rb.x) * 0.5, (lt.y + rb.y) * 0.5, encoded.GetString());
        query.path += Service(KEY_AMAP_UNIQID) + "&ia=1";
        const CString key = Service(KEY_AMAP_KEY);
        // Headers are a flat list of name and value in turn; StartQuery appends the closing null
        // pointer.
        if (!key.IsEmpty())
            query.headers = {"key", key};
        break;
    }
    default:
        break;
    }
    return query;
}

CCmbAddress::WEB_QUERY CCmbAddress::MakeSuggestQuery(const char* text, CVec2Temp<double> centre, int zoom)
{
    WEB_QUERY query;
    query.host = Service(KEY_SUGGEST_HOST);
    // The longitude span halves with each zoom level: zoom 0 gives 360 degrees, zoom 10 gives
    // 0.3515625. The request takes half of it as the latitude span, and names latitude before
    // longitude.
    const double span = 360.0 / std::pow(2.0, zoom);
    query.path.Format("/maps/suggest?q=%s&cp=2&hl=zh-CN&gl=cn&v=2&clid=2&ll=%f,%f&spn=%f,%f&src=1&num=20&numps=2",
                      ConvertGBKToUtf8URL(text).GetString(), centre.y, centre.x, span * 0.5, span);
    return query;
}

// Each edit restarts the delay, so a search runs only after a pause in typing. Text that starts
// with a digit cancels a waiting search, and the old list is hidden in either case.
void CCmbAddress::OnEditchange()
{
    CString text(lineEdit()->text().toUtf8().toStdString());
    text.TrimLeft();
    if (!text.IsEmpty() && text[0] >= '0' && text[0] <= '9') {
        m_timer.stop(); // coordinates are taken on Enter only
    } else {
        m_timer.start(EDIT_DELAY_MS);
        m_dwEditTick = m_clock();
    }
    hidePopup();
}

void CCmbAddress::OnTimer()
{
    m_timer.stop();
    // Elapsed time as an unsigned difference: right across the counter's wrap.
    const DWORD elapsed = DWORD(m_clock() - m_dwEditTick);
    if (elapsed >= DWORD(EDIT_DELAY_MS))
        OnGetAddress(m_bAlwaysQuery);
    else // a timer that fired early waits for the rest
        m_timer.start(int(DWORD(EDIT_DELAY_MS) - elapsed));
}

void CCmbAddress::Locate(const CVec3Temp<double>& position)
{
    if (theActiveView)
        theActiveView->Locate(position, 1);
}

// Runs one search for the text in the box. Coordinates move the map at once and leave the list
// alone. Otherwise the path ends either in StartQuery, whose reply fills the list later, or in
// SetResult with what was found locally. A nonzero bWeb skips the cache lookup that normally comes
// before a web source.
void CCmbAddress::OnGetAddress(int bWeb)
{
    CString text(lineEdit()->text().toUtf8().toStdString());
    text.Trim();
    if (text.IsEmpty() || text == CUE_TEXT)
        return;
    CVec3Temp<double> position;
    if (ParseCoordinate(text, position)) {
        Locate(position);
        return;
    }
    ++m_nSerial; // a reply still under way is of an older search
    const int source = m_nProvider;
    ADDRESS_RESULTS results;
    if (source == SOURCE_SUGGEST) {
        CVec3Temp<double> centre{0, 0, 0};
        if (the2dMap)
            centre = the2dMap->GetViewCenter();
        WEB_QUERY query = MakeSuggestQuery(text, {centre.x, centre.y}, int(centre.z));
        if (!query.host.IsEmpty())
            return StartQuery(source, text, std::move(query));
    } else if (source == SOURCE_ADDR_NAME) {
        QueryAddrNames(text, results);
    } else if (IsWebSource(source)) {
        if (!bWeb)
            Find(text, results);
        if (results.empty()) {
            // Without a map view the search area is the whole world.
            CVec2Temp<double> lt{-180, 90}, rb{180, -90};
            if (the2dMap)
                the2dMap->GetViewBound(lt, rb);
            WEB_QUERY query = MakeAddressQuery(source, text, lt, rb);
            if (!query.host.IsEmpty())
                return StartQuery(source, text, std::move(query));
            // No service set: the cache answers, then the offline names.
            FindLocal(text, results, true);
        }
    } else {
        Find(text, results);
    }
    SetResult(std::move(results));
}

// Searches the cache of the open source unless results are already there, then, if allowed, the
// offline database. That one has its own CAddressAdo because an object holds one source at a time,
// and opening it here would close the files of the current source.
void CCmbAddress::FindLocal(const char* text, ADDRESS_RESULTS& results, bool offline)
{
    if (results.empty())
        Find(text, results);
    if (!results.empty() || !offline)
        return;
    if (!m_offline) {
        m_offline = std::make_unique<CAddressAdo>();
        // The folders are copied once, when the object is made; later changes to this box's
        // folders do not reach it.
        m_offline->m_strCacheFolder = m_strCacheFolder;
        m_offline->m_strSeedFolder = m_strSeedFolder;
    }
    if (m_offline->Open(SOURCE_OFFLINE))
        m_offline->Find(text, results);
}

void CCmbAddress::QueryAddrNames(const char* text, ADDRESS_RESULTS& results)
{
    auto* panel = theLeftBar ? dynamic_cast<CTCLocAddr*>(theLeftBar->GetView(CTCLocAddr::CAPTION)) : nullptr;
    if (!panel)
        return;
    // The lock covers both the selection and the reading of its rows, so no other holder of m_cs
    // can start a new selection halfway through.
    CSingleLock lock(&panel->m_cs, TRUE);
    if (!panel->SelectNames(text))
        return;
    while (std::unique_ptr<ADDR_NAME> row = panel->GetNextRecord()) {
        auto result = std::make_unique<ADDRESS_QUERY_RESULT>();
        result->name = row->name;
        result->type = PlaceNameType(row->type);
        result->position = {row->position.x, row->position.y, 0};
        results.push_back(std::move(result));
    }
}

// Starts the download on a new thread and returns at once. The thread works on copies of its
// inputs and touches no widget; its reply goes through the event queue to OnQueryReply.
void CCmbAddress::StartQuery(int source, const CString& text, WEB_QUERY query)
{
    const CString url = query.host + query.path;
    // The query may hold a key: the trace shows where it went, not what it asked.
    const int question = query.path.Find('?');
    AfxTraceTime("address query %s%s", query.host.GetString(),
                 (question < 0 ? query.path : query.path.Left(question)).GetString());
    auto worker = std::make_unique<WORKER>();
    // The raw pointer stays good when m_workers grows or erases other entries, because the vector
    // moves only the unique_ptr and not the WORKER it owns.
    WORKER* w = worker.get();
    const unsigned serial = m_nSerial;
    QPointer<CCmbAddress> box(this);
    ++m_nRunning;
    setCursor(Qt::WaitCursor);
    lineEdit()->setCursor(Qt::WaitCursor);
    w->thread = std::thread([w, box, serial, source, text, url, headers = std::move(query.headers)]() {
        std::vector<const char*> list;
        for (const CString& h : headers)
            list.push_back(h.GetString());
        list.push_back(nullptr);
        // One byte beyond the capacity leaves room for the NUL even when the reply fills the
        // buffer.
        auto reply = std::make_shared<std::vector<char>>(size_t(REPLY_CAPACITY) + 1, '\0');
        int n = GetWebData(url, reply->data(), REPLY_CAPACITY, headers.empty() ? nullptr : list.data());
        if (n > 0)
            (*reply)[size_t(n)] = 0;
        // The call is posted to qApp, which outlives the box, and the QPointer is tested on the
        // GUI thread, where the box is also destroyed. The box therefore cannot vanish between the
        // test and the call.
        QMetaObject::invokeMethod(
            qApp,
            [box, serial, source, text, reply, n] {
                if (box)
                    box->OnQueryReply(serial, source, text, reply, n);
            },
            Qt::QueuedConnection);
        w->done = true;
    });
    m_workers.push_back(std::move(worker));
}

// Removes the threads that have set done. The worker whose reply is being handled posts before it
// sets the flag, so it may be left for a later reply or the destructor; waiting for it here is not
// needed.
void CCmbAddress::JoinFinishedWorkers()
{
    for (auto it = m_workers.begin(); it != m_workers.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_workers.erase(it);
        } else {
            ++it;
        }
    }
}

// The count, cursor and thread upkeep comes first because it is due for stale replies too. If
// search 5 has begun when the reply to search 4 arrives, 4 is dropped and the list stays as it is.
// A current reply that failed has no results and so empties the list.
void CCmbAddress::OnQueryReply(unsigned serial, int source, const CString& text,
                               std::shared_ptr<std::vector<char>> reply, int length)
{
    if (--m_nRunning == 0) {
        unsetCursor();
        lineEdit()->unsetCursor();
    }
    JoinFinishedWorkers();
    // The source must match as well, since AddAddressData parses and stores by the source that is
    // current now, not the one that was asked.
    if (serial != m_nSerial || source != m_nProvider) {
        emit queryFinished();
        return;
    }
    ADDRESS_RESULTS results;
    if (length > 0 && source == SOURCE_SUGGEST) {
        OnParseSuggestGoogle(reply->data(), reply->data() + length, results);
    } else if (length > 0) {
        MAPSERVER_PTR server = theLayers ? theLayers->GetMapServerById(source) : nullptr;
        CMapAddress item(CCoordinate::Convert(0, 0, source * 23), server);
        if (!item.SetDownloadData(reply->data(), length)) {
            item.UpdateNetStatus();
        } else {
            AddAddressData(reply->data(), reply->data() + length, results);
            // The reply as it came, for a rebuild of the database; one that
            // named no place has nothing to give.
            if (!results.empty())
                GetReplyStore().AddImageData(GetReplyKey(text), reply->data(), length, 1);
        }
    }
    SetResult(std::move(results));
    emit queryFinished();
}

// Replaces list and results in one step. Clearing the combo box also clears its edit field, so the
// typed text is saved first and put back after; signals are blocked so that listeners do not see
// the states in between.
void CCmbAddress::SetResult(ADDRESS_RESULTS results)
{
    const QString text = lineEdit()->text();
    const bool blocked = blockSignals(true);
    clear();
    m_results = std::move(results);
    for (size_t i = 0; i < m_results.size(); ++i) {
        const int image = GetAddressImage(m_results[i]->type);
        addItem(m_images ? QIcon(m_images->GetPixmap(image)) : QIcon(),
                QString::fromUtf8(m_results[i]->name.GetString()));
        // The image number is kept beside the icon because a QIcon cannot give it back;
        // GetItemImage reads it.
        setItemData(int(i), image, ROLE_IMAGE);
    }
    setCurrentIndex(-1);
    lineEdit()->setText(text);
    blockSignals(blocked);
    if (m_results.empty()) {
        hidePopup();
        return;
    }
    showPopup();
    // The popup takes the focus, so it is handed back to let the user go on typing.
    lineEdit()->setFocus();
}

const ADDRESS_QUERY_RESULT* CCmbAddress::GetResult(int index) const
{
    return index >= 0 && size_t(index) < m_results.size() ? m_results[size_t(index)].get() : nullptr;
}

int CCmbAddress::GetItemImage(int index) const
{
    const QVariant v = itemData(index, ROLE_IMAGE);
    return v.isValid() ? v.toInt() : -1;
}

void CCmbAddress::OnSelchange(int index)
{
    // A search still waiting on the timer would replace the list just after the user had chosen
    // from it.
    m_timer.stop();
    if (const ADDRESS_QUERY_RESULT* result = GetResult(index))
        Locate(result->position);
}

// Switches to a source that needs no database of its own: nothing is opened and the present text
// is not searched again, unlike in OnAddressSelect.
void CCmbAddress::SetSource(int source)
{
    m_nProvider = source;
    ++m_nSerial;
    if (theRegFile)
        theRegFile->SetLong("addr_search", source);
}

void CCmbAddress::OnAddressSelect(UINT id)
{
    if (!theLayers)
        return;
    const std::vector<MAPSERVER_PTR> layers = theLayers->GetAddrLayers();
    // The id is an offset into the same layer list that FillSourceMenu numbered. The bounds test
    // covers a list that has become shorter since the menu was filled.
    const size_t index = id - ID_ADDRESS_SELECT_FIRST;
    if (index >= layers.size() || layers[index]->id == m_nProvider)
        return;
    // Raised here as well as in OnGetAddress, which returns before its own increment when the box
    // is empty; a reply for the former source must be dropped in that case too.
    ++m_nSerial;
    Open(layers[index]->id);
    if (theRegFile)
        theRegFile->SetLong("addr_search", m_nProvider);
    OnGetAddress(m_bAlwaysQuery);
}

BOOL CCmbAddress::OnCommand(UINT id)
{
    switch (id) {
    case ID_ADDRESS_VIEW: {
        CDlgAddressLib dialog(this);
        dialog.DoModal();
        return TRUE;
    }
    case ID_ADDRESS_UPDATE:
        m_bAlwaysQuery = !m_bAlwaysQuery;
        if (theRegFile)
            theRegFile->SetBool("addr_update", m_bAlwaysQuery);
        return TRUE;
    case ID_GOOGLE_SUGGEST:
        SetSource(SOURCE_SUGGEST);
        return TRUE;
    case ID_ADDR_NAME:
        SetSource(SOURCE_ADDR_NAME);
        return TRUE;
    default:
        if (id >= ID_ADDRESS_SELECT_FIRST && id <= ID_ADDRESS_SELECT_LAST) {
            OnAddressSelect(id);
            return TRUE;
        }
        return FALSE;
    }
}

QMenu* CCmbAddress::BuildSourceMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    FillSourceMenu(menu);
    return menu;
}

void CCmbAddress::FillSourceMenu(QMenu* menu)
{
    menu->clear();
    auto add = [&](UINT id, const QString& text, bool checked, bool enabled = true) {
        QAction* action = menu->addAction(text);
        action->setObjectName(QString::number(id));
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(checked);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    };
    if (theLayers) {
        const std::vector<MAPSERVER_PTR> layers = theLayers->GetAddrLayers();
        // Ids run from FIRST to LAST inclusive; layers beyond that range are left out, as their
        // ids would not reach OnAddressSelect.
        for (size_t i = 0; i < layers.size() && i <= ID_ADDRESS_SELECT_LAST - ID_ADDRESS_SELECT_FIRST; ++i)
            add(ID_ADDRESS_SELECT_FIRST + UINT(i), QString::fromUtf8(layers[i]->name.GetString()),
                layers[i]->id == m_nProvider);
    }
    menu->addSeparator();
    const bool namesPage = theLeftBar && theLeftBar->GetView(CTCLocAddr::CAPTION);
    add(ID_ADDR_NAME, QString::fromUtf8("行政地名"), m_nProvider == SOURCE_ADDR_NAME, namesPage);
    add(ID_GOOGLE_SUGGEST, QString::fromUtf8("搜索建议"), m_nProvider == SOURCE_SUGGEST);
    menu->addSeparator();
    add(ID_ADDRESS_UPDATE, QString::fromUtf8("总是联网查询"), m_bAlwaysQuery != 0);
    add(ID_ADDRESS_VIEW, QString::fromUtf8("本地搜索地址库..."), false);
    // This entry opens a dialog and has no on or off state. It is found as the last action, so an
    // entry added after it would lose its check mark instead.
    menu->actions().last()->setCheckable(false);
}

QToolButton* CCmbAddress::CreateSourceButton(QWidget* parent)
{
    auto* button = new QToolButton(parent ? parent : this);
    button->setObjectName("addressSources");
    button->setToolTip(QString::fromUtf8("地址来源"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setArrowType(Qt::DownArrow);
    auto* menu = new QMenu(button);
    button->setMenu(menu);
    // The menu is filled again each time it opens, so layers, check marks and the place-name entry
    // follow the present state. BuildSourceMenu, by contrast, fills its menu once.
    connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillSourceMenu(menu); });
    return button;
}
