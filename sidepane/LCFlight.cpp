/*
 * Polls a flight feed from a worker thread and keeps one record a flight id, which a one-column
 * list shows and the map views read. A timer on the user-interface thread copies the view's centre
 * and size; the worker turns that copy into a range of tiles, fetches them one by one, merges the
 * replies into m_flights and queues the new ids back as rows. FlightListLock() guards the global
 * pointer, while m_lock guards the records and the copied place. OnCreate starts the timer and the
 * worker, and OnDestroy has to end the worker before the records go.
 */
#include "sidepane/LCFlight.h"

#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "opt/Services.h"
#include "planview/ChildView.h"
#include "webfetch/WebData.h"
#include "win/WindowMessage.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

CLCFlight* theFlight = nullptr;

// The static inside the function is built on first use, so the lock exists for whichever
// constructor or reader asks first, whatever the order of global initialisation.
CCriticalSection& FlightListLock()
{
    static CCriticalSection lock;
    return lock;
}

namespace {

constexpr int kTileSize = 256;
constexpr int kMaxLevel = 30;

// The number at the start of the view (as far as it goes), read without
// reading past it.
double NumberAt(std::string_view text, bool integer)
{
    // strtol and strtod need an end mark, which a string_view does not promise, so up to 39
    // characters are copied. From "113.5,22.25" the copy stops at the comma and gives 113.5, or
    // 113 when integer is set.
    char digits[40];
    size_t n = 0;
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    for (; i < text.size() && n + 1 < sizeof digits; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
            break;
        digits[n++] = c;
    }
    digits[n] = '\0';
    if (integer)
        return double(std::strtol(digits, nullptr, 10));
    const double v = std::strtod(digits, nullptr);
    // strtod gives infinity for a text such as 1e999; that becomes 0 here.
    return std::isfinite(v) ? v : 0.0;
}

// Reads the properties' fields; false when a ':' or a closing quote is
// missing (the record ends there).
void ReadProperties(std::string_view props, FLIGHT_ITEM& flight)
{
    // Goes from quote to quote and knows a key by the two letters behind the quote: "direction"
    // matches on "di", "destination" on "de". A key it does not know just moves the scan on to the
    // next quote.
    size_t q = props.find('"');
    while (q != std::string_view::npos && q + 2 < props.size()) {
        const char a = props[q + 1], b = props[q + 2];
        CString* text = a == 'i' && b == 'd'   ? &flight.id
                        : a == 't' && b == 'y' ? &flight.type
                        : a == 'o' && b == 'r' ? &flight.origin
                        : a == 'd' && b == 'e' ? &flight.destination
                                               : nullptr;
        float* number = a == 'd' && b == 'i'   ? &flight.direction
                        : a == 'a' && b == 'l' ? &flight.altitude
                        : a == 'g' && b == 'r' ? &flight.speed
                                               : nullptr;
        size_t next = q + 1;
        if (text || number) {
            const size_t colon = props.find(':', q + 1);
            if (colon == std::string_view::npos)
                return;
            if (text) {
                // Skips the colon and the opening quote directly behind it: in "id":"abc" the
                // value starts at colon + 2 and ends before the next quote.
                const size_t start = colon + 2;
                const size_t end = start <= props.size() ? props.find('"', start) : std::string_view::npos;
                if (end == std::string_view::npos)
                    return;
                *text = CString(props.substr(start, end - start));
                next = end + 1;
            } else {
                *number = float(NumberAt(props.substr(colon + 1), true));
                // A number has no closing quote to skip, so the scan goes on behind the colon and
                // the next quote found opens the following key.
                next = colon + 1;
            }
        }
        q = props.find('"', next);
    }
}

} // namespace

void ParseAirportReply(const char* text, size_t size, const std::function<void(const FLIGHT_ITEM&)>& flight)
{
    const std::string_view reply(text, size);
    // Each round takes one feature by plain text search: the first braces after "geometry" hold
    // the point, the first braces after the "properties" that follows hold the fields. An
    // incomplete pair ends the parse, so a reply that was cut off still yields the flights before
    // the break.
    size_t pos = 0;
    while (pos < reply.size()) {
        // Made anew for each feature, so a field missing from one is not filled with the value of
        // the one before.
        FLIGHT_ITEM scratch;
        const size_t geometry = reply.find("geometry", pos);
        if (geometry == std::string_view::npos)
            return;
        const size_t open = reply.find('{', geometry);
        if (open == std::string_view::npos)
            return;
        const size_t close = reply.find('}', open);
        if (close == std::string_view::npos)
            return;
        // The view ends at the closing brace, which keeps the searches for the bracket and the
        // comma from running on into the next feature.
        const std::string_view shape = reply.substr(open, close - open);
        if (const size_t coords = shape.find("coordinates"); coords != std::string_view::npos) {
            if (const size_t bracket = shape.find('[', coords); bracket != std::string_view::npos) {
                // Longitude comes first: [113.5,22.25] gives longitude 113.5 and latitude 22.25.
                // Without the array both stay 0 and the feature is still passed on.
                scratch.longitude = float(NumberAt(shape.substr(bracket + 1), false));
                if (const size_t comma = shape.find(',', bracket); comma != std::string_view::npos)
                    scratch.latitude = float(NumberAt(shape.substr(comma + 1), false));
            }
        }
        const size_t properties = reply.find("properties", close);
        if (properties == std::string_view::npos)
            return;
        const size_t propsOpen = reply.find('{', properties);
        if (propsOpen == std::string_view::npos)
            return;
        const size_t propsClose = reply.find('}', propsOpen);
        if (propsClose == std::string_view::npos)
            return;
        pos = propsClose + 1;
        ReadProperties(reply.substr(propsOpen + 1, propsClose - propsOpen - 1), scratch);
        // A feature without an id would merge every such aircraft into one.
        if (!scratch.id.IsEmpty())
            flight(scratch);
    }
}

void GetFlightTiles(double px, double py, int w, int h, int z, int& x0, int& x1, int& y0, int& y1)
{
    // Keeps the tile count at 2^30 or less, so that it fits the int results below.
    z = std::clamp(z, 0, kMaxLevel);
    const double count = double(1LL << z);
    auto range = [count](double p, int size, int& from, int& to) {
        // The first edge is cut to its tile and the second is rounded to the nearest tile border.
        // With p = 1024 and size = 1024 the edges are 512 and 1536, so a = 2 and b = trunc(6.5) =
        // 6, which names tiles 2 to 5.
        const double a = std::trunc((p - size * 0.5) / kTileSize);
        const double b = std::trunc((p + size * 0.5) / kTileSize + 0.5);
        // Clamping before the cast keeps the value within int. A view wholly beside the map gets
        // the same number for both ends, which is an empty range.
        from = int(std::clamp(a, 0.0, count));
        to = int(std::clamp(b, 0.0, count));
    };
    range(px, w, x0, x1);
    range(py, h, y0, y1);
}

CLCFlight::CLCFlight(QWidget* parent) : CListCtrlEx(parent)
{
    setObjectName(QStringLiteral("LCFlight"));
    // From here on readers can find this list, before OnCreate has run; it has no records yet.
    CSingleLock lock(&FlightListLock(), TRUE);
    theFlight = this;
}

CLCFlight::~CLCFlight()
{
    OnDestroy();
}

int CLCFlight::OnCreate()
{
    InsertColumn(0, "名称", 80);
    // Fills the copy before the worker starts, so a view that is already open is known to its
    // first round.
    UpdateViewPlace();
    // The worker reads the place from this copy, never from the view.
    auto* follow = new QTimer(this);
    connect(follow, &QTimer::timeout, this, [this] { UpdateViewPlace(); });
    follow->start(500);
    StartThread("FlightThread", [this]() -> UINT { return OnFlightThread(); });
    return 0;
}

void CLCFlight::OnDestroy()
{
    // The destructor calls this as well, so a second run has to end here.
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    {
        // The map's point-update worker reads theFlight under this lock.
        CSingleLock lock(&FlightListLock(), TRUE);
        // A list built later takes the pointer over, so it is cleared only while it still points
        // to this one.
        if (theFlight == this)
            theFlight = nullptr;
    }
    // The fetch stops at the quit request; the records go only after.
    CloseThread(INFINITE);
    CSingleLock lock(&m_lock, TRUE);
    m_flights.clear();
}

void CLCFlight::UpdateViewPlace()
{
    // The view is read before the lock is taken, so the worker waits for three assignments at
    // most. Without a window the view's own client size is used; without a view the place counts
    // as unknown and OnGetFlightData does nothing.
    CVec3Temp<double> centre;
    CSize size;
    bool known = false;
    if (theActiveView) {
        centre = theActiveView->GetViewCenter();
        if (QWidget* wnd = theActiveView->GetWnd())
            size = CSize(wnd->width(), wnd->height());
        else
            size = theActiveView->m_szClient;
        known = true;
    }
    CSingleLock lock(&m_lock, TRUE);
    m_vViewCentre = centre;
    m_szView = size;
    m_bViewKnown = known;
}

UINT CLCFlight::OnFlightThread()
{
    ReportReady();
    std::vector<char> buffer(size_t(REPLY_CAPACITY) + 1);
    for (;;) {
        // A refresh fetches whether or not automatic updating is on; a timeout fetches only when
        // it is on. The refresh event resets itself, so several requests made during one fetch
        // lead to a single further round.
        const DWORD woke = WaitForMultipleObjects({&m_evRefresh, GetQuitEvent()}, DWORD(m_nWaitMs.load()));
        // When both events are signalled the wait reports the first, the refresh, so the quit
        // request is tested separately.
        if (woke == WAIT_OBJECT_0 + 1 || IsRequestQuited())
            break;
        if (woke == WAIT_OBJECT_0 || m_bAutoUpdate)
            OnGetFlightData(buffer.data());
    }
    OnThreadExit();
    return 1;
}

void CLCFlight::OnGetFlightData(char* buffer)
{
    CVec3Temp<double> centre;
    CSize size;
    {
        // The place is copied and the lock let go at once: the web requests below can take long,
        // and the user-interface thread wants the lock every 500 ms.
        CSingleLock lock(&m_lock, TRUE);
        if (!m_bViewKnown)
            return;
        centre = m_vViewCentre;
        size = m_szView;
    }
    const CString host = theServices ? theServices->GetValue(FEED_KEY) : CString();
    if (host.IsEmpty())
        return;
    // centre.z is cut to a whole level, so 12.7 asks for level 12. The pixel position and the tile
    // range have to use this same level.
    const int z = std::clamp(int(centre.z), 0, kMaxLevel);
    const double px = CCoordinate::LongitudeToPixel(centre.x, z);
    const double py = CCoordinate::LatitudeToPixel(centre.y, z);
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    GetFlightTiles(px, py, int(size.cx), int(size.cy), z, x0, x1, y0, y1);
    // Tested between tiles and handed to the fetch too, so that OnDestroy need not wait for the
    // whole range.
    auto quit = [this] { return IsRequestQuited() != 0; };
    for (int x = x0; x < x1; ++x)
        for (int y = y0; y < y1; ++y) {
            if (quit())
                return;
            CString url;
            url.Format("%s/ajax/airport_vicinity_json.rvt?z=%d;x=%d;y=%d;tilesize=256;exclude=KMCE",
                       host.GetString(), z, x, y);
            const int n = GetWebDataUntil(url, buffer, REPLY_CAPACITY, quit);
            // A tile without data is passed over; records from earlier replies stay.
            if (n > 0) {
                // One byte past the capacity holds the end mark.
                buffer[n] = '\0';
                ParseAirportData(buffer, size_t(n));
            }
        }
}

int CLCFlight::ParseAirportData(const char* text, size_t size)
{
    std::vector<CString> added;
    int count = 0;
    {
        // Records are added or overwritten here but not removed, so a flight that has left the
        // feed stays until OnClearAll, SetFlights or OnDestroy empties the map.
        CSingleLock lock(&m_lock, TRUE);
        ParseAirportReply(text, size, [&](const FLIGHT_ITEM& flight) {
            // operator[] makes an empty slot for an unknown id, and the null pointer in it marks
            // the flight as new. A known id keeps its record and is not listed for a second row.
            std::unique_ptr<FLIGHT_ITEM>& record = m_flights[flight.id];
            if (!record) {
                record = std::make_unique<FLIGHT_ITEM>();
                added.push_back(flight.id);
            }
            *record = flight;
            ++count;
        });
    }
    // The call is queued even when no id is new, since known flights may have moved and the map
    // has to hear of it.
    if (count) {
        m_bReady = 1;
        // Rows and the map's message on the user-interface thread; the lock
        // is not held while it is asked.
        QMetaObject::invokeMethod(
            this,
            [this, added] {
                AddRows(added);
                if (theActiveView)
                    PostMessage(theActiveView->GetWnd(), WM_USER + 4, 11, 0);
                viewport()->update();
            },
            Qt::QueuedConnection);
    }
    return count;
}

void CLCFlight::AddRows(const std::vector<CString>& ids)
{
    for (const CString& id : ids) {
        {
            CSingleLock lock(&m_lock, TRUE);
            if (!m_flights.count(id))
                continue; // cleared meanwhile
        }
        bool listed = false;
        // The row's text is the only link to a record, so the rows are searched. An id can be
        // queued twice, when the list is cleared between two replies, and must still get one row.
        for (int row = 0; row < GetItemCount() && !listed; ++row)
            listed = GetItemText(row, 0) == id;
        if (!listed)
            InsertItem(GetItemCount(), id);
    }
}

void CLCFlight::SetFlights(std::vector<FLIGHT> flights)
{
    {
        CSingleLock lock(&m_lock, TRUE);
        m_flights.clear();
        int n = 0;
        for (const FLIGHT& f : flights) {
            auto record = std::make_unique<FLIGHT_ITEM>();
            record->longitude = float(f.data.x);
            record->latitude = float(f.data.y);
            record->direction = float(f.data.z);
            // The ids are made from the position, so three flights become "#0", "#1" and "#2" and
            // none replaces another. They get no rows in the list.
            record->id.Format("#%d", n++);
            m_flights[record->id] = std::move(record);
        }
    }
    m_bReady = 1;
}

void CLCFlight::GetFlights(std::vector<CVec3Temp<double>>& out, CVec2Temp<double>& lt, CVec2Temp<double>& br)
{
    // lt holds the west and north edges, br the east and south ones. A box from -180 to 180 is 360
    // wide and skips the longitude test.
    const bool allLng = br.x - lt.x >= 360, allLat = lt.y - br.y >= 180;
    CSingleLock lock(&m_lock, TRUE);
    for (const auto& [id, f] : m_flights) {
        const bool inLng = allLng || (lt.x <= f->longitude && f->longitude <= br.x);
        const bool inLat = allLat || (br.y <= f->latitude && f->latitude <= lt.y);
        // A direction of 270 in the record goes out as 90.
        if (inLng && inLat)
            out.emplace_back(f->longitude, f->latitude, double(f->direction) - 180);
    }
    // ParseAirportData sets the value after its records are in, so an update that arrives next to
    // this call may be announced once too often but is not lost.
    m_bReady = 0;
}

int CLCFlight::GetFlightCount() const
{
    CSingleLock lock(&m_lock, TRUE);
    return int(m_flights.size());
}

// ----------------------------------------------------------------- commands

void CLCFlight::OnRefresh()
{
    // The copy is renewed before the worker is woken; otherwise the fetch could use a place up to
    // 500 ms old.
    UpdateViewPlace();
    m_evRefresh.SetEvent();
}

void CLCFlight::OnLocate()
{
    const int row = GetSelectionMark();
    if (row < 0 || !theActiveView)
        return;
    const CString id = GetItemText(row, 0);
    // The position is copied out so that m_lock is free again before the view starts to move.
    CVec3Temp<double> place;
    {
        CSingleLock lock(&m_lock, TRUE);
        auto it = m_flights.find(id);
        if (it == m_flights.end())
            return;
        place = CVec3Temp<double>(it->second->longitude, it->second->latitude, 0);
    }
    theActiveView->Locate(place, 1);
}

void CLCFlight::OnClearAll()
{
    // Rows and records go under one hold of the lock, so the worker cannot merge a reply between
    // the two steps.
    CSingleLock lock(&m_lock, TRUE);
    DeleteAllItems();
    m_flights.clear();
}

BOOL CLCFlight::OnCommand(UINT id)
{
    switch (id) {
    case ID_PAUSE: OnPause(); return TRUE;
    case ID_REFRESH: OnRefresh(); return TRUE;
    case ID_LOCATE: OnLocate(); return TRUE;
    case ID_CLEAR_ALL: OnClearAll(); return TRUE;
    default: return FALSE;
    }
}

QMenu* CLCFlight::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    auto add = [&](UINT id, const char* text) {
        QAction* action = menu->addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
        return action;
    };
    QAction* pause = add(ID_PAUSE, "自动更新");
    pause->setCheckable(true);
    pause->setChecked(m_bAutoUpdate != 0);
    if (!m_bAutoUpdate)
        add(ID_REFRESH, "更新");
    if (GetSelectionMark() >= 0) {
        add(ID_LOCATE, "定位");
        add(ID_CLEAR_ALL, "清空");
    }
    return menu;
}

void CLCFlight::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = BuildContextMenu();
    // popup returns at once, so the menu has to outlive this function and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}
