/*
 * Carries the common part of a region job: a worker thread, its pause and stop signals, its counts
 * and texts, and a state file for continuing later. StartJob runs the job's Run on the thread; Run
 * is expected to call WaitWhilePaused, IsStopAsked or Sleep between steps, since pause and stop
 * only take effect there. The window reads the counts while the job changes them, and the plan and
 * message are copied under m_textLock. The state file is a header line followed by key=value
 * lines, and the free functions at the top convert it and the point lists.
 */
#include "jobdesk/StcWork.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "opt/Option.h"
#include "tilestore/TileGrid.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

constexpr const char* STATE_HEADER = "KelvarJob";
constexpr size_t MAX_STATE_BYTES = 16u << 20;

// Longitudes may go past 180, so a box from 170 to 190 is accepted. The finite check matters
// because strtod also reads "nan" and "inf".
bool IsCoordinate(double lon, double lat)
{
    return std::isfinite(lon) && std::isfinite(lat) && lon >= -360 && lon <= 360 && lat >= -90 && lat <= 90;
}

} // namespace

// The header must be the first line; a file with only the header is valid and gives no values,
// while an empty one is refused. Blank lines after it are skipped and Windows line ends are
// accepted. After FALSE, values may still hold the lines read so far.
BOOL ParseWorkState(const char* data, size_t size, WORK_VALUES& values)
{
    values.clear();
    if (!data || size > MAX_STATE_BYTES)
        return FALSE;
    const std::string text(data, size);
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (first) {
            if (line != STATE_HEADER)
                return FALSE;
            first = false;
            continue;
        }
        if (line.empty())
            continue;
        const size_t eq = line.find('=');
        if (eq == 0 || eq == std::string::npos)
            return FALSE;
        // Only the first '=' separates, so "a=b=c" gives key "a" with value "b=c". A repeated key
        // keeps its last value.
        values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return first ? FALSE : TRUE;
}

// Reads "lon,lat;lon,lat", for example "116.5,39.9;117,40" as two points. An empty text is a valid
// empty list.
BOOL ParseWorkPoints(const std::string& text, std::vector<CVec2Temp<double>>& points)
{
    points.clear();
    // The loop would end after a final ';' without noticing the empty item, so it is refused here.
    if (!text.empty() && text.back() == ';')
        return FALSE;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string item = text.substr(pos, end - pos);
        pos = end + 1;
        const size_t comma = item.find(',');
        if (comma == std::string::npos || points.size() >= MAX_WORK_POINTS)
            return FALSE;
        const std::string a = item.substr(0, comma), b = item.substr(comma + 1);
        char* stop = nullptr;
        const double lon = std::strtod(a.c_str(), &stop);
        // For an empty text strtod stops at its end, just as after a full read, so emptiness is
        // tested separately.
        if (a.empty() || *stop)
            return FALSE;
        const double lat = std::strtod(b.c_str(), &stop);
        if (b.empty() || *stop || !IsCoordinate(lon, lat))
            return FALSE;
        points.emplace_back(lon, lat);
    }
    return TRUE;
}

// The separator goes before each point but the first, so the text never ends in the ';' that
// ParseWorkPoints refuses.
std::string FormatWorkPoints(const std::vector<CVec2Temp<double>>& points)
{
    std::string text;
    char buf[64];
    for (const auto& p : points) {
        // Seventeen digits: the points read back are the points written.
        std::snprintf(buf, sizeof buf, "%s%.17g,%.17g", text.empty() ? "" : ";", p.x, p.y);
        text += buf;
    }
    return text;
}

CStcWork::CStcWork(int kind) : m_nKind(kind)
{
    if (theOption)
        m_strFolder = theOption->m_strCachePath + "jobs";
}

CStcWork::~CStcWork() = default;

// Pause is a flag beside the state, not a state the thread sets: a job counts as paused as soon as
// it is asked, even while it finishes its current step.
int CStcWork::GetState() const
{
    const int state = m_nState;
    return state == WS_RUNNING && m_bPaused ? WS_PAUSED : state;
}

void CStcWork::Pause()
{
    if (IsRunning())
        m_bPaused = true;
}

// A running job just loses its pause flag; otherwise the job is started again from its saved
// state.
BOOL CStcWork::Resume()
{
    if (IsRunning()) {
        m_bPaused = false;
        return TRUE;
    }
    return ContinueSaved();
}

// Only asks the thread to end and returns; the end state appears once Run has returned.
void CStcWork::Stop()
{
    m_bPaused = false;
    m_thread.RequestQuit();
}

// The thread works on this object through Run, so the owner must call this before the job's
// members are destroyed.
void CStcWork::Close()
{
    m_bPaused = false;
    m_thread.CloseThread(INFINITE);
}

// The counts are read one after another while the job may change them. When ResetCounts has just
// set a total of 50 and 120 old steps are not yet cleared, this gives 0 and not -70.
int CStcWork::GetLeft() const
{
    return std::max(0, m_nTotal - m_nDone - m_nCached - m_nFailed);
}

// With 120 done, 20 cached and 10 failed of 200 this is 0.75. The total is copied once so that the
// zero test and the division use the same number.
float CStcWork::GetProgress() const
{
    const int total = m_nTotal;
    return total > 0 ? std::min(1.0f, float(m_nDone + m_nCached + m_nFailed) / float(total)) : 0.0f;
}

CString CStcWork::GetPlan() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strPlan;
}

CString CStcWork::GetMessage() const
{
    std::lock_guard<std::mutex> lock(m_textLock);
    return m_strMessage;
}

void CStcWork::SetPlan(const CString& plan)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_strPlan = plan;
}

void CStcWork::SetMessage(const CString& message)
{
    std::lock_guard<std::mutex> lock(m_textLock);
    m_strMessage = message;
}

void CStcWork::ResetCounts(int total)
{
    m_nTotal = total;
    m_nDone = m_nCached = m_nFailed = 0;
}

void CStcWork::SetStateFolder(const char* folder)
{
    m_strFolder = folder ? folder : "";
}

// An empty path means that no state is kept; saving, loading and clearing all test for it.
CString CStcWork::GetStatePath() const
{
    if (m_strFolder.IsEmpty())
        return CString();
    CString path = m_strFolder;
    if (path.Right(1) != "/")
        path += "/";
    return path + StateName() + ".job";
}

BOOL CStcWork::HasSavedState() const
{
    WORK_VALUES values;
    return LoadState(values);
}

// Nothing is escaped: keys must not be empty or contain '=', and neither keys nor values may
// contain line breaks, or the file reads back differently.
BOOL CStcWork::SaveState(const WORK_VALUES& values)
{
    const CString path = GetStatePath();
    if (path.IsEmpty())
        return FALSE;
    std::error_code ec;
    // An error here is not tested, because the write below then fails and reports it.
    std::filesystem::create_directories(std::filesystem::path(path.GetString()).parent_path(), ec);
    std::string text = std::string(STATE_HEADER) + "\n";
    for (const auto& [key, value] : values)
        text += key + "=" + value + "\n";
    CString error;
    if (!FileBufferWriteAtomic(path, text.data(), text.size(), &error)) {
        AfxTraceTime("job state %s not saved: %s", path.GetString(), error.GetString());
        return FALSE;
    }
    return TRUE;
}

BOOL CStcWork::LoadState(WORK_VALUES& values) const
{
    values.clear();
    const CString path = GetStatePath();
    if (path.IsEmpty())
        return FALSE;
    std::ifstream in(path.GetString(), std::ios::binary);
    if (!in)
        return FALSE;
    std::string text;
    char chunk[16384];
    // Reading ends soon after the size limit is passed, and ParseWorkState then refuses the text.
    // The last, short chunk sets the stream's fail state, but its bytes are still added through
    // gcount.
    while (in && text.size() <= MAX_STATE_BYTES) {
        in.read(chunk, sizeof chunk);
        text.append(chunk, size_t(in.gcount()));
    }
    if (!ParseWorkState(text.data(), text.size(), values)) {
        AfxTraceTime("job state %s is unreadable; ignored", path.GetString());
        values.clear();
        return FALSE;
    }
    return TRUE;
}

void CStcWork::ClearState()
{
    const CString path = GetStatePath();
    if (path.IsEmpty())
        return;
    std::error_code ec;
    std::filesystem::remove(path.GetString(), ec);
}

BOOL CStcWork::StartJob(const char* threadName)
{
    if (IsRunning())
        return FALSE;
    m_bPaused = false;
    SetMessage(CString());
    // Set before the thread starts; set afterwards, it could overwrite the end state of a job that
    // finishes at once.
    m_nState = WS_RUNNING;
    const BOOL started = m_thread.StartThread(threadName, [this]() -> UINT {
        m_thread.ReportReady();
        // Stays the result when Run throws, so the job ends as failed with the exception's text as
        // its message.
        int end = WS_FAILED;
        try {
            end = Run();
        } catch (const std::exception& e) {
            SetMessage(CString("任务出错: ") + e.what());
        }
        m_nState = end;
        m_thread.OnThreadExit();
        return 0;
    });
    if (!started)
        m_nState = WS_FAILED;
    return started;
}

BOOL CStcWork::IsStopAsked()
{
    return m_thread.IsRequestQuited(0);
}

// Called between steps: holds the job while it is paused and answers FALSE once a stop is asked.
// The stop is checked in every round, so a paused job can end without being continued first.
BOOL CStcWork::WaitWhilePaused()
{
    while (m_bPaused)
        if (m_thread.IsRequestQuited(100))
            return FALSE;
    return !m_thread.IsRequestQuited(0);
}

BOOL CStcWork::Sleep(DWORD ms)
{
    return !m_thread.IsRequestQuited(ms);
}

// Finds the first and last tile, both included, that a box touches at a level. The corners may
// come in any order; on FALSE, first and last stay unchanged.
BOOL CStcWork::GetBoundTile(int scheme, const CVec2Temp<double>& lt, const CVec2Temp<double>& br, int level,
                            CPoint& first, CPoint& last)
{
    if (!IsCoordinate(lt.x, lt.y) || !IsCoordinate(br.x, br.y) || level < 0 || level > 23)
        return FALSE;
    const TILE_GRID& grid = GetTileGrid(scheme);
    const double x0 = grid.lonToPx(lt.x, level), x1 = grid.lonToPx(br.x, level);
    const double y0 = grid.latToPx(lt.y, level), y1 = grid.latToPx(br.y, level);
    // With 256-pixel tiles, pixels 300 to 1024 give tiles 1 and 4; as 1024 is exactly the start of
    // tile 4, the last becomes 3. A box without width on an edge keeps its one tile because of b >
    // a.
    auto tile = [](double lo, double hi, int size, long& a, long& b) {
        a = long(std::floor(lo / size));
        b = long(std::floor(hi / size));
        // A box that ends on a tile's edge does not reach into that tile.
        if (b > a && hi == double(b) * size)
            --b;
    };
    long ax, bx, ay, by;
    // Sorted by pixel and not by degree, because rows may count downwards while latitude grows
    // upwards.
    tile(std::min(x0, x1), std::max(x0, x1), grid.tileW, ax, bx);
    tile(std::min(y0, y1), std::max(y0, y1), grid.tileH, ay, by);
    first = CPoint(int(ax), int(ay));
    last = CPoint(int(bx), int(by));
    return TRUE;
}
