/*
 * Runs plug-in operations on the thread that owns the view and lets other threads call the same
 * methods. Camera, terrain, snapshot and coordinate calls first test OffOwnerThread. Off the
 * owner's thread they post an event and block, either as a coded request with a GP_REQUEST_BLOCK
 * (Request) or as a plain closure (RunOnOwner). HandlePluginRequest then runs the same method on
 * the owner's thread, where the test is false and the plug-in is called directly. Arguments and
 * results stay in the caller's stack frame, so the waiting rules in RunOnOwnerAs are what keep
 * them valid.
 */
#include "globelink/GEPluginCom.h"

#include "globelink/DlgSidepaneGP.h"

#include "basekit/Trace.h"
#include "gdiplus/Image.h"
#include "win/WindowMessage.h"

#include <QCoreApplication>
#include <QWidget>

#include <chrono>
#include <condition_variable>
#include <mutex>

CGEPluginCom* theGpCom = nullptr;

namespace {

// A request on its way to the owner's thread. The caller waits for it; a
// request that has not started when the caller gives up never starts, and
// one that has started is waited for to its end, since it works on the
// caller's arguments.
struct REQUEST_STATE {
    // The lock guards the three flags. Done without started means that the event was destroyed
    // before its operation ran.
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool done = false;
    bool abandoned = false;
};

// Carries the operation itself besides the code and block, so calls without a request code can
// travel the same way.
class CGPRequestEvent : public CWindowMessageEvent {
public:
    CGPRequestEvent(WPARAM code, LPARAM block, std::function<void()> op, std::shared_ptr<REQUEST_STATE> state)
        : CWindowMessageEvent(CGEPluginCom::WM_PLUGIN_REQUEST, code, block), m_op(std::move(op)),
          m_state(std::move(state))
    {
    }
    // Handled or dropped with its receiver: the caller stops waiting.
    ~CGPRequestEvent() override
    {
        std::lock_guard<std::mutex> guard(m_state->lock);
        // Set on destruction, not at the end of Run, so a caller wakes even when the event is
        // discarded from the queue undelivered.
        m_state->done = true;
        m_state->changed.notify_all();
    }
    void Run()
    {
        {
            // The caller sets abandoned under this same lock, so either the operation starts or
            // the caller gives up, not both. The lock is released before m_op runs; held any
            // longer, it would keep a timed-out caller from reading started.
            std::lock_guard<std::mutex> guard(m_state->lock);
            if (m_state->abandoned || m_state->started)
                return;
            m_state->started = true;
        }
        m_op();
    }

private:
    std::function<void()> m_op;
    std::shared_ptr<REQUEST_STATE> m_state;
};

// Not one of the request codes: a call of the bridge that has no code.
constexpr WPARAM CALL_WITHOUT_CODE = WPARAM(-1);

} // namespace

// One per thread, so workers with requests under way at the same time do not overwrite each
// other's answers.
thread_local LRESULT CGEPluginCom::m_lastRequestResult = 0;

CGEPluginCom::CGEPluginCom() : m_viewChangeEnd(FALSE, FALSE) {}

CGEPluginCom::~CGEPluginCom() = default;

void CGEPluginCom::SetRequestWindow(QObject* window)
{
    // Records the calling thread, so this must be called on the window's own thread. The id is
    // written before the atomic pointer, so a thread that sees the first window set also sees its
    // id.
    m_ownerThread = std::this_thread::get_id();
    m_requestWindow = window;
}

bool CGEPluginCom::OffOwnerThread() const
{
    return m_requestWindow && std::this_thread::get_id() != m_ownerThread;
}

BOOL CGEPluginCom::RunOnOwner(const std::function<void()>& op)
{
    return RunOnOwnerAs(CALL_WITHOUT_CODE, 0, op);
}

BOOL CGEPluginCom::RunOnOwnerAs(WPARAM code, LPARAM block, const std::function<void()>& op)
{
    QObject* window = m_requestWindow;
    if (!window)
        return FALSE;
    auto state = std::make_shared<REQUEST_STATE>();
    // The event queue takes ownership of the event and deletes it after delivery. The event holds
    // its own copy of op, and the shared state lives until both sides have let go of it.
    QCoreApplication::postEvent(window, new CGPRequestEvent(code, block, op, state));
    std::unique_lock<std::mutex> guard(state->lock);
    if (!state->changed.wait_for(guard, std::chrono::milliseconds(REQUEST_TIMEOUT_MS), [&] { return state->done; })) {
        // The wait has retaken the lock here, so started cannot change between this test and
        // setting abandoned.
        if (!state->started) {
            state->abandoned = true;
            AfxTraceTime("plug-in request %d: the view did not answer within %u ms", int(code), unsigned(REQUEST_TIMEOUT_MS));
            return FALSE;
        }
        // This wait has no limit: an operation that starts after 9 s and takes 3 s returns to its
        // caller after about 12 s.
        state->changed.wait(guard, [&] { return state->done; });
    }
    // FALSE here means that the event was dropped without running, for example with its window.
    return state->started;
}

bool CGEPluginCom::HandlePluginRequest(QEvent* event)
{
    const CWindowMessageEvent* message = AsWindowMessage(event);
    if (!message || message->m_message != WM_PLUGIN_REQUEST)
        return false;
    // A posted request goes through Run, which respects a caller that has given up. A plain
    // message with the same number has no such state and is decoded from its code and block.
    if (auto* request = dynamic_cast<CGPRequestEvent*>(event))
        request->Run();
    else
        OnPluginRequest(message->m_wParam, message->m_lParam);
    return true;
}

BOOL CGEPluginCom::SendPluginRequest(int code, GP_REQUEST_BLOCK& block)
{
    if (!OffOwnerThread()) {
        OnPluginRequest(WPARAM(code), LPARAM(&block));
        return TRUE;
    }
    // The closure keeps only a pointer to the caller's block. That holds because RunOnOwnerAs does
    // not return while a started operation is still running.
    GP_REQUEST_BLOCK* b = &block;
    return RunOnOwnerAs(WPARAM(code), LPARAM(b), [this, code, b] { OnPluginRequest(WPARAM(code), LPARAM(b)); });
}

BOOL CGEPluginCom::Request(int code, void* f1, void* f2, void* f3, void* f4)
{
    GP_REQUEST_BLOCK block;
    block.field[0] = f1, block.field[1] = f2, block.field[2] = f3, block.field[3] = f4;
    // Cleared first, so a request that did not run leaves 0 instead of the previous answer.
    m_lastRequestResult = 0;
    if (!SendPluginRequest(code, block))
        return FALSE;
    m_lastRequestResult = block.result;
    return TRUE;
}

// The fields are cast without a check, so each code must come with the pointer types listed at
// REQUEST_CODE. The return value only acknowledges the message; the operation's answer goes into
// block->result.
LRESULT CGEPluginCom::OnPluginRequest(WPARAM code, LPARAM lParam)
{
    auto* block = reinterpret_cast<GP_REQUEST_BLOCK*>(lParam);
    if (!block)
        return 1;
    void** f = block->field;
    switch (int(code)) {
    case REQ_PUSH_CAMERA: block->result = PushCamera(); break;
    case REQ_POP_CAMERA: block->result = PopCamera(); break;
    case REQ_SET_CAMERA:
        block->result = SetCameraParam(*static_cast<double*>(f[0]), *static_cast<double*>(f[1]),
                                       *static_cast<double*>(f[2]), *static_cast<int*>(f[3]));
        break;
    case REQ_COORD_2D:
        block->result = GetCoordByPos(*static_cast<CPoint*>(f[0]), *static_cast<CVec2Temp<double>*>(f[1]));
        break;
    case REQ_COORD_3D:
        block->result = GetCoordByPos(*static_cast<CPoint*>(f[0]), *static_cast<CVec3Temp<double>*>(f[1]));
        break;
    case REQ_COORDS:
        block->result = GetCoordsByPos(*static_cast<std::vector<CPoint>*>(f[0]),
                                       *static_cast<std::vector<CVec3Temp<double>>*>(f[1]));
        break;
    case REQ_MOVE_LT:
        // The log is in f[3], with f[2] left unused, and may be null.
        block->result = MoveLT(*static_cast<double*>(f[0]), *static_cast<double*>(f[1]), static_cast<FILE*>(f[3]));
        break;
    case REQ_STREAMING:
        *static_cast<float*>(f[0]) = GetStreamingPercent();
        // The percentage travels through f[0] because the integer result would drop its fraction.
        // The result is 1 even when the percentage is -1.
        block->result = 1;
        break;
    case REQ_ENABLE_TERRAIN: block->result = EnableTerrain(*static_cast<int*>(f[0])); break;
    default: break;
    }
    return 1;
}

void CGEPluginCom::UpdateStatus()
{
    // A side page of another type, or none, is passed over. The state shown follows the render
    // window, not m_plugin.
    if (auto* page = dynamic_cast<CDlgSidepaneGP*>(m_pSidePage))
        page->OnUpdateStatus(m_hRenderWnd != nullptr);
}

QWidget* CGEPluginCom::FindRenderWnd(QWidget* view)
{
    m_hRenderWnd = view;
    return m_hRenderWnd;
}

BOOL CGEPluginCom::Connect()
{
    if (m_plugin)
        return TRUE;
    m_lastError = CGE::PluginMissing();
    CGE::TraceComError(m_lastError);
    return FALSE;
}

void CGEPluginCom::Disconnect()
{
    m_plugin.reset();
    m_cameras.clear();
}

BOOL CGEPluginCom::Failed(const char* where, globelink::HRESULT hr)
{
    if (hr >= 0)
        return FALSE;
    m_lastError = {where, hr, "调用失败", "Google Earth 插件没有完成这一操作"};
    CGE::TraceComError(m_lastError);
    return TRUE;
}

BOOL CGEPluginCom::LookReset()
{
    if (OffOwnerThread()) {
        BOOL done = FALSE;
        // When the request does not run, done is never written and the short circuit gives FALSE.
        return RunOnOwner([&] { done = LookReset(); }) && done;
    }
    CVec3Temp<double> camera;
    if (!GetCenter(camera))
        return FALSE;
    return SetCameraParam(camera.x, camera.y, camera.z, 1) != 0;
}

BOOL CGEPluginCom::GetCoordByPos(CPoint pt, CVec3Temp<double>& coord)
{
    if (OffOwnerThread())
        return Request(REQ_COORD_3D, &pt, &coord) && m_lastRequestResult;
    if (!m_plugin)
        return FALSE;
    CVec3Temp<double> c;
    int hit = 0;
    // A successful call can still miss the ground, so hit is tested as well. The local c leaves
    // the caller's coord untouched in both cases.
    if (Failed("HitTest", m_plugin->HitTest(pt, &c, &hit)) || !hit)
        return FALSE;
    coord = c;
    return TRUE;
}

BOOL CGEPluginCom::GetCoordByPos(CPoint pt, CVec2Temp<double>& coord)
{
    if (OffOwnerThread())
        return Request(REQ_COORD_2D, &pt, &coord) && m_lastRequestResult;
    CVec3Temp<double> c;
    if (!GetCoordByPos(pt, c))
        return FALSE;
    coord = {c.x, c.y};
    return TRUE;
}

BOOL CGEPluginCom::GetCoordsByPos(const CPoint* pts, int count, std::vector<CVec2Temp<double>>& coords)
{
    if (OffOwnerThread()) {
        BOOL done = FALSE;
        return RunOnOwner([&] { done = GetCoordsByPos(pts, count, coords); }) && done;
    }
    // A negative count must not reach size_t, where it would become a huge size. Results gather in
    // out, so if the third of three points fails, coords keeps its old contents.
    std::vector<CVec2Temp<double>> out(count > 0 ? size_t(count) : 0);
    for (int i = 0; i < count; ++i)
        if (!GetCoordByPos(pts[i], out[size_t(i)]))
            return FALSE;
    coords = std::move(out);
    // A count of 0 or less empties coords and still reports FALSE.
    return count > 0;
}

BOOL CGEPluginCom::GetCoordsByPos(const std::vector<CPoint>& pts, std::vector<CVec3Temp<double>>& coords)
{
    if (OffOwnerThread()) {
        // Request takes non-const pointers, so the const input is copied instead of casting its
        // const away.
        auto in = pts;
        return Request(REQ_COORDS, &in, &coords) && m_lastRequestResult;
    }
    std::vector<CVec3Temp<double>> out(pts.size());
    for (size_t i = 0; i < pts.size(); ++i)
        if (!GetCoordByPos(pts[i], out[i]))
            return FALSE;
    coords = std::move(out);
    return !pts.empty();
}

BOOL CGEPluginCom::GetCenter(CVec3Temp<double>& center)
{
    if (OffOwnerThread()) {
        BOOL done = FALSE;
        return RunOnOwner([&] { done = GetCenter(center); }) && done;
    }
    return m_plugin && !Failed("GetCamera", m_plugin->GetCamera(&center));
}

BOOL CGEPluginCom::PushCamera()
{
    if (OffOwnerThread())
        return Request(REQ_PUSH_CAMERA) && m_lastRequestResult;
    CVec3Temp<double> camera;
    if (!GetCenter(camera))
        return FALSE;
    m_cameras.push_back(camera);
    return TRUE;
}

BOOL CGEPluginCom::PopCamera()
{
    if (OffOwnerThread())
        return Request(REQ_POP_CAMERA) && m_lastRequestResult;
    if (m_cameras.empty())
        return FALSE;
    // Copied before the pop destroys it; a failed move does not put the entry back.
    const CVec3Temp<double> camera = m_cameras.back();
    m_cameras.pop_back();
    return SetCameraParam(camera.x, camera.y, camera.z, 1) != 0;
}

int CGEPluginCom::SetCameraParam(double lon, double lat, double alt, int altMode)
{
    if (OffOwnerThread())
        return Request(REQ_SET_CAMERA, &lon, &lat, &alt, &altMode) ? int(m_lastRequestResult) : 0;
    int moved = 0;
    if (!m_plugin || Failed("SetCamera", m_plugin->SetCamera(lon, lat, alt, altMode, &moved)))
        return 0;
    // Can be 0 although the call succeeded, when the plug-in reports that the camera did not move.
    return moved;
}

int CGEPluginCom::IsTerrainEnabled()
{
    if (OffOwnerThread()) {
        int enabled = 0;
        return RunOnOwner([&] { enabled = IsTerrainEnabled(); }) ? enabled : 0;
    }
    int enabled = 0;
    if (!m_plugin || Failed("GetTerrainEnabled", m_plugin->GetTerrainEnabled(&enabled)))
        return 0;
    return enabled;
}

BOOL CGEPluginCom::EnableTerrain(int enable)
{
    if (OffOwnerThread())
        return Request(REQ_ENABLE_TERRAIN, &enable) && m_lastRequestResult;
    return m_plugin && !Failed("EnableTerrain", m_plugin->EnableTerrain(enable));
}

float CGEPluginCom::GetStreamingPercent()
{
    if (OffOwnerThread()) {
        float percent = -1;
        return Request(REQ_STREAMING, &percent) ? percent : -1;
    }
    float percent = -1;
    if (!m_plugin || Failed("GetStreamingPercent", m_plugin->GetStreamingPercent(&percent)))
        return -1;
    return percent;
}

void CGEPluginCom::GetSnapshotCoordBound(double& west, double& north, double& east, double& south)
{
    if (OffOwnerThread()) {
        // Zeroed before the request, so the caller gets defined values when it does not run.
        west = north = east = south = 0;
        RunOnOwner([&] { GetSnapshotCoordBound(west, north, east, south); });
        return;
    }
    double b[4] = {0, 0, 0, 0};
    if (m_plugin && !Failed("GetSnapshotBound", m_plugin->GetSnapshotBound(&b[0], &b[1], &b[2], &b[3]))) {
        // Stored only on success, so the next-cell getters keep the edges of the last bound that
        // was read.
        for (int i = 0; i < 4; ++i)
            m_snapBound[i] = b[i];
    }
    west = b[0], north = b[1], east = b[2], south = b[3];
}

int CGEPluginCom::MoveLT(double lon, double lat, FILE* log)
{
    if (OffOwnerThread())
        return Request(REQ_MOVE_LT, &lon, &lat, nullptr, log) ? int(m_lastRequestResult) : 0;
    int moved = 0;
    // Moved is reset because a failing call may already have written it. Without a plug-in it
    // stays 0, and the log line is still written.
    if (m_plugin && Failed("MoveSnapshotTo", m_plugin->MoveSnapshotTo(lon, lat, &moved)))
        moved = 0;
    if (log)
        std::fprintf(log, "\nMoveLT %f,%f => %d", lon, lat, moved);
    return moved;
}

Gdiplus::Bitmap* CGEPluginCom::SnapshotLT()
{
    if (OffOwnerThread()) {
        Gdiplus::Bitmap* picture = nullptr;
        RunOnOwner([&] { picture = SnapshotLT(); });
        return picture;
    }
    Gdiplus::Bitmap* picture = nullptr;
    if (!m_plugin)
        return nullptr;
    if (Failed("Snapshot", m_plugin->Snapshot(&picture))) {
        // A failing call may already have handed over a picture, which is owned here; deleting
        // null does nothing.
        delete picture;
        return nullptr;
    }
    return picture;
}

BOOL CGEPluginCom::OpenKmz(const char* path)
{
    if (OffOwnerThread()) {
        BOOL done = FALSE;
        return RunOnOwner([&] { done = OpenKmz(path); }) && done;
    }
    // The order matters: a null path is refused before the plug-in is called.
    return m_plugin && path && !Failed("OpenKmz", m_plugin->OpenKmz(path));
}
