/*
 * Turns a region into an ordered list of sample positions and settles them batch by batch on the
 * job thread, counting those the store knows and fetching the others into it. Once the batches are
 * through, the optional CSV file is written from the store. The state file holds the region, the
 * sampling and an index but not the positions, so a continue calls GetSamples again and depends on
 * getting the same order. After each batch the done, cached and failed counts add up to m_nNext.
 * Begin comes last in both ways of starting, since the thread reads the members set before it.
 */
#include "jobdesk/StcWorkDemDown.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "terrainkit/SQLiteGoogleDEM.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr double METRES_PER_DEGREE = 111319.49079327358;
// Bytes a stored position takes, and a CSV line (for the plan).
constexpr double STORE_BYTES = 48, CSV_BYTES = 36;

struct BOX {
    double minX, minY, maxX, maxY;
};

// Needs at least one point, as the first one seeds the box.
BOX BoxOf(const std::vector<CVec2Temp<double>>& points)
{
    BOX b{points[0].x, points[0].y, points[0].x, points[0].y};
    for (const auto& p : points) {
        b.minX = std::min(b.minX, p.x), b.maxX = std::max(b.maxX, p.x);
        b.minY = std::min(b.minY, p.y), b.maxY = std::max(b.maxY, p.y);
    }
    return b;
}

// Text after the number, an empty value or more than 11 characters gives the fallback, so "90m" is
// not read as 90.
int ToInt(const WORK_VALUES& v, const char* key, int fallback)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty() || it->second.size() > 11)
        return fallback;
    char* stop = nullptr;
    const long n = std::strtol(it->second.c_str(), &stop, 10);
    return *stop || n < INT32_MIN || n > INT32_MAX ? fallback : int(n);
}

// Infinity and NaN are refused although strtod reads them. On a malformed value out may already be
// overwritten, so callers must look at the result.
bool ToDouble(const WORK_VALUES& v, const char* key, double& out)
{
    auto it = v.find(key);
    if (it == v.end() || it->second.empty())
        return false;
    char* stop = nullptr;
    out = std::strtod(it->second.c_str(), &stop);
    return !*stop && std::isfinite(out);
}

// Seventeen significant digits bring back exactly the same double, so a continued job computes the
// same lattice from its step.
std::string Number(double value)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    return buf;
}

} // namespace

// Counts the edges crossed by a ray from the point towards larger x; an odd count is inside. In
// the square (0,0) (4,0) (4,4) (0,4) the point (1,2) crosses only the edge at x = 4, so it is
// inside. Edge points are settled first, because the crossing count alone would take some borders
// and drop others.
bool CStcWorkDemDown::InRegion(const std::vector<CVec2Temp<double>>& poly, double x, double y)
{
    bool in = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const auto& a = poly[i];
        const auto& b = poly[j];
        // On the edge a-b.
        const double cross = (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
        // The cross product is near zero anywhere on the line through a and b; the comparisons
        // after it keep the match to the segment itself. The tolerance grows with the edge, as the
        // product does.
        if (std::fabs(cross) <= 1e-12 * (std::fabs(b.x - a.x) + std::fabs(b.y - a.y) + 1) &&
            x >= std::min(a.x, b.x) - 1e-12 && x <= std::max(a.x, b.x) + 1e-12 && y >= std::min(a.y, b.y) - 1e-12 &&
            y <= std::max(a.y, b.y) + 1e-12)
            return true;
        // One end counts as above only when strictly greater, so a corner shared by two edges is
        // not counted twice, and a horizontal edge never reaches the division by b.y - a.y.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
            in = !in;
    }
    return in;
}

CStcWorkDemDown::CStcWorkDemDown() : CStcWork(0) {}

CStcWorkDemDown::~CStcWorkDemDown()
{
    // The thread works on m_samples and other members of this class, so it must have ended before
    // they go.
    Close();
}

void CStcWorkDemDown::SetSampling(const SAMPLING& sampling)
{
    m_sampling = sampling;
    m_bSamplingGiven = true;
}

BOOL CStcWorkDemDown::GetSamples(const std::vector<CVec2Temp<double>>& points, const SAMPLING& sampling,
                                 std::vector<CVec2Temp<double>>& samples, double& step, CString& why)
{
    samples.clear();
    step = 0;
    std::vector<CVec2Temp<double>> valid;
    for (const auto& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y) && p.x >= -180 && p.x <= 180 && p.y >= -90 && p.y <= 90)
            valid.push_back(p);
    // One bad point refuses the whole region; dropping it quietly would change the polygon's
    // shape.
    if (valid.size() < 2 || valid.size() != points.size()) {
        why = "未识别有效区域";
        return FALSE;
    }
    if (sampling.grid) {
        const BOX b = BoxOf({valid[0], valid[1]});
        const long cols = sampling.cells.x, rows = sampling.cells.y;
        if (cols < 1 || rows < 1 || b.maxX <= b.minX || b.maxY <= b.minY) {
            why = "网格的行列数或区域不对";
            return FALSE;
        }
        // Multiplied in 64 bits, so large column and row counts cannot wrap round to a small
        // product.
        if ((unsigned long long)cols * (unsigned long long)rows > MAX_SAMPLES) {
            why.Format("采样点过多 (最多 %d 个), 请减少网格的行列数", int(MAX_SAMPLES));
            return FALSE;
        }
        // Cells of 1 x 1 degree in a box from (0,0) to (4,2) with 4 columns and 2 rows give
        // (0.5,1.5) as the first position; rows run from north to south, columns from west to
        // east.
        const double w = (b.maxX - b.minX) / double(cols), h = (b.maxY - b.minY) / double(rows);
        step = std::max(w, h);
        for (long r = 0; r < rows; ++r)
            for (long c = 0; c < cols; ++c)
                samples.emplace_back(b.minX + (double(c) + 0.5) * w, b.maxY - (double(r) + 0.5) * h);
        return TRUE;
    }
    // Written as a negation so that NaN is refused as well.
    if (!(sampling.step >= 1)) {
        why = "采样间距不对";
        return FALSE;
    }
    step = sampling.step / METRES_PER_DEGREE;
    const BOX b = BoxOf(valid);
    // One lattice for every download: positions a download had are found again.
    const double c0 = std::ceil(b.minX / step - 1e-9), c1 = std::floor(b.maxX / step + 1e-9);
    // The bounds are whole multiples of the step. The 1e-9 keeps a position on the border when the
    // division rounds badly: 0.3 / 0.1 comes out just below 3, and floor alone would give 2.
    const double r0 = std::ceil(b.minY / step - 1e-9), r1 = std::floor(b.maxY / step + 1e-9);
    if (c1 < c0 || r1 < r0) {
        why = "区域内没有采样点, 请减小采样间距";
        return FALSE;
    }
    // Counted over the box before walking it, in double so it cannot overflow. Four times the
    // limit is let through because the polygon may fill only part of its box; the exact limit is
    // applied in the loop.
    if ((c1 - c0 + 1) * (r1 - r0 + 1) > 4.0 * MAX_SAMPLES) {
        why.Format("采样点过多 (最多 %d 个), 请加大采样间距", int(MAX_SAMPLES));
        return FALSE;
    }
    // Fewer than three corners: the box of the two.
    std::vector<CVec2Temp<double>> poly = valid;
    if (poly.size() < 3)
        poly = {{b.minX, b.maxY}, {b.maxX, b.maxY}, {b.maxX, b.minY}, {b.minX, b.minY}};
    for (double r = r1; r >= r0; --r) // north first
        for (double c = c0; c <= c1; ++c) {
            // Multiplied rather than summed up step by step, so a lattice position gets the same
            // coordinates whatever region it is reached from.
            const double x = c * step, y = r * step;
            if (!InRegion(poly, x, y))
                continue;
            if (samples.size() >= MAX_SAMPLES) {
                samples.clear();
                why.Format("采样点过多 (最多 %d 个), 请加大采样间距", int(MAX_SAMPLES));
                return FALSE;
            }
            samples.emplace_back(x, y);
        }
    if (samples.empty()) {
        why = "区域内没有采样点, 请减小采样间距";
        return FALSE;
    }
    return TRUE;
}

// Positions without a stored height get no line, so the file can be shorter than the list. Seven
// decimals of a degree are about a centimetre.
BOOL CStcWorkDemDown::WriteCsv(const char* path, const std::vector<CVec2Temp<double>>& samples,
                               CSQLiteGoogleDEM& store, CString& why)
{
    std::FILE* file = AtomicFileOpen(path, &why);
    if (!file)
        return FALSE;
    for (const auto& p : samples) {
        float h = 0;
        if (store.GetStored(p.x, p.y, h) == DGS_STORED)
            std::fprintf(file, "%.7f,%.7f,%.2f\n", p.x, p.y, double(h));
    }
    return AtomicFileCommit(file, &why);
}

BOOL CStcWorkDemDown::Prepare(CString& why)
{
    // A store given by SetStore stays; the global one is taken only when there is none.
    if (!m_pStore)
        m_pStore = theGoogleDEM;
    if (!m_pStore) {
        why = "本地高程库未打开";
        return FALSE;
    }
    if (m_pStore->GetServiceUrl().IsEmpty()) {
        why.Format("未设置高程服务地址 (%s 的 %s), 无法下载高程", CServices::FILE_NAME, CSQLiteGoogleDEM::SERVICE_KEY);
        return FALSE;
    }
    if (!m_pStore->IsReady()) {
        why.Format("本地高程库 %s 无法使用", m_pStore->GetPath().GetString());
        return FALSE;
    }
    return TRUE;
}

BOOL CStcWorkDemDown::SetDownload(const char* path, const std::vector<CVec2Temp<double>>& points)
{
    if (IsRunning()) {
        SetMessage("已有高程下载任务在运行");
        return FALSE;
    }
    if (!m_bSamplingGiven && theRegFile) {
        m_sampling.step = double(theRegFile->GetLong("DDS", 90));
        m_sampling.grid = theRegFile->GetBool("DDG", 0);
        m_sampling.cells = theRegFile->GetPoint("DDGS", CPoint(360, 180));
        m_sampling.continueLast = theRegFile->GetBool("DDC", 0);
    }
    // The path and points passed in are not used in this case: the saved job goes on with its own
    // region and file.
    if (m_sampling.continueLast && HasSavedState())
        return ContinueDowndload();
    CString why;
    std::vector<CVec2Temp<double>> samples;
    double step = 0;
    // The positions are built in locals, so a refused region leaves m_points and m_samples as they
    // were.
    if (!Prepare(why) || !GetSamples(points, m_sampling, samples, step, why)) {
        SetMessage(why);
        return FALSE;
    }
    m_strPath = path ? path : "";
    m_points = points;
    m_samples = std::move(samples);
    m_fStep = step;
    m_nNext = 0;
    ResetCounts(int(m_samples.size()));
    Save(0);
    return Begin("下载");
}

BOOL CStcWorkDemDown::Begin(const char* verb)
{
    const int total = m_nTotal;
    // Rounds up, so a last partial batch counts as a request. It is an upper figure, since batches
    // wholly in the store send none.
    const int requests = (total + CSQLiteGoogleDEM::BATCH - 1) / CSQLiteGoogleDEM::BATCH;
    // A million positions with a CSV file take 1000000 * (48 + 36) bytes, shown as 80.1 MB.
    const double bytes = total * (STORE_BYTES + (m_strPath.IsEmpty() ? 0 : CSV_BYTES));
    CString plan;
    plan.Format("%s高程: 共 %d 个采样点, %d 次请求, 约占磁盘 %.1f MB", verb, total, requests, bytes / 1048576.0);
    if (m_nNext > 0) {
        CString done;
        done.Format(", 已完成 %d 个", m_nNext);
        plan += done;
    }
    if (!m_strPath.IsEmpty())
        plan += CString("\n输出: ") + m_strPath;
    SetPlan(plan);
    return StartJob("DemDown");
}

BOOL CStcWorkDemDown::ContinueDowndload()
{
    if (IsRunning())
        return TRUE;
    WORK_VALUES v;
    if (!LoadState(v))
        return FALSE;
    std::vector<CVec2Temp<double>> points;
    SAMPLING sampling;
    double cx = 0, cy = 0;
    if (!ParseWorkPoints(v["points"], points) || !ToDouble(v, "step", sampling.step) || !ToDouble(v, "cols", cx) ||
        !ToDouble(v, "rows", cy))
        return FALSE;
    sampling.grid = ToInt(v, "grid", 0) != 0;
    // Clamped before the cast, because converting a double outside the range of int is undefined.
    // A zero count is then refused by GetSamples when the grid is on.
    sampling.cells = CPoint(int(std::clamp(cx, 0.0, 1e9)), int(std::clamp(cy, 0.0, 1e9)));
    const int next = ToInt(v, "next", -1);
    CString why;
    std::vector<CVec2Temp<double>> samples;
    double step = 0;
    // A missing next leaves why empty, so that case returns without a message.
    if (next < 0 || !Prepare(why) || !GetSamples(points, sampling, samples, step, why)) {
        if (!why.IsEmpty())
            SetMessage(why);
        return FALSE;
    }
    m_strPath = v["path"].c_str();
    m_points = points;
    m_samples = std::move(samples);
    m_fStep = step;
    ResetCounts(int(m_samples.size()));
    // With next equal to the total, Run skips its loop and goes straight to the CSV file.
    m_nNext = std::min(next, int(m_nTotal));
    m_nDone = std::max(0, ToInt(v, "done", 0));
    m_nCached = std::max(0, ToInt(v, "cached", 0));
    m_nFailed = std::max(0, ToInt(v, "failed", 0));
    // With next 200 and counts 150 + 20 + 10 = 180, the job goes on at 200 with all 200 shown as
    // cached.
    if (m_nDone + m_nCached + m_nFailed != m_nNext) { // counts of another job: recount from here
        m_nDone = 0, m_nFailed = 0;
        m_nCached = m_nNext;
    }
    // The sampling of the job goes on with it.
    const BOOL continueLast = m_sampling.continueLast;
    m_sampling = sampling;
    // The state file does not hold this switch, so the present setting is put back over the
    // default.
    m_sampling.continueLast = continueLast;
    return Begin("继续下载");
}

void CStcWorkDemDown::Save(int next)
{
    WORK_VALUES v;
    v["points"] = FormatWorkPoints(m_points);
    // The step in metres, not m_fStep: GetSamples converts it to degrees again on a continue.
    v["step"] = Number(m_sampling.step);
    v["grid"] = m_sampling.grid ? "1" : "0";
    v["cols"] = std::to_string(m_sampling.cells.x);
    v["rows"] = std::to_string(m_sampling.cells.y);
    v["path"] = m_strPath.str();
    v["next"] = std::to_string(next);
    v["done"] = std::to_string(m_nDone);
    v["cached"] = std::to_string(m_nCached);
    v["failed"] = std::to_string(m_nFailed);
    SaveState(v);
}

int CStcWorkDemDown::Run()
{
    struct MARK {
        int next, done, cached, failed;
    };
    int streak = 0;
    MARK streakStart{};
    CString lastWhy;
    const int total = int(m_samples.size());
    while (m_nNext < total) {
        if (!WaitWhilePaused()) {
            Save(m_nNext);
            SetMessage("高程下载已停止");
            return WS_STOPPED;
        }
        // Taken before the batch touches any counter, so that going back to it restores a matching
        // position and counts.
        const MARK before{m_nNext, m_nDone, m_nCached, m_nFailed};
        const int end = std::min(total, m_nNext + CSQLiteGoogleDEM::BATCH);
        std::vector<CVec2Temp<double>> ask;
        for (int i = m_nNext; i < end; ++i) {
            float h = 0;
            // Every status but DGS_NOTILE counts as cached and is not asked for again, even where
            // WriteCsv will find no height to write.
            if (m_pStore->GetStored(m_samples[size_t(i)].x, m_samples[size_t(i)].y, h) != DGS_NOTILE)
                ++m_nCached;
            else
                ask.push_back(m_samples[size_t(i)]);
        }
        if (!ask.empty()) {
            std::vector<float> heights;
            std::vector<int> statuses;
            CString why;
            if (m_pStore->FetchBatch(ask, m_fStep, heights, statuses, &why)) {
                m_nDone += int(ask.size());
                streak = 0;
            } else {
                // Only the first failure of a row sets the mark. A batch found wholly in the store
                // neither ends nor lengthens the row.
                if (streak++ == 0)
                    streakStart = before;
                m_nFailed += int(ask.size());
                lastWhy = why;
                AfxTraceTime("elevation download: %s", why.GetString());
            }
        }
        m_nNext = end;
        if (streak >= FAIL_STREAK) {
            // A continue asks again from the first batch that failed.
            m_nNext = streakStart.next;
            // The counts go back together with the position. Otherwise their sum would exceed
            // next, and a continue would discard them as another job's.
            m_nDone = streakStart.done, m_nCached = streakStart.cached, m_nFailed = streakStart.failed;
            Save(m_nNext);
            SetMessage(CString("高程服务连续失败, 下载已停止: ") + lastWhy);
            return WS_FAILED;
        }
        // A row of failures shorter than FAIL_STREAK is passed for good in this job; a new
        // download asks for those positions again.
        Save(m_nNext);
    }
    CString text;
    text.Format("高程下载完毕: 下载 %d, 已有 %d, 失败 %d", int(m_nDone), int(m_nCached), int(m_nFailed));
    if (!m_strPath.IsEmpty()) {
        CString why;
        if (!WriteCsv(m_strPath, m_samples, *m_pStore, why)) {
            // Keeps the state with next at the total, so a continue only repeats the writing and
            // fetches nothing.
            Save(m_nNext);
            SetMessage(text + CString("; 文件无法写入: ") + m_strPath + " " + why);
            return WS_FAILED;
        }
        text += CString("; 已写入 ") + m_strPath;
    }
    // Comes after the CSV file is written, as the state is what makes a failed write repeatable.
    ClearState();
    SetMessage(text);
    AfxTraceTime("%s", text.GetString());
    return WS_DONE;
}
