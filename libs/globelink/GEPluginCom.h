#pragma once
// The plug-in side of the bridge: the outside program's browser plug-in in
// the plug-in view's page. Its operations run on the view's thread; workers
// reach them through the view's requests.

#include "basekit/Event.h"
#include "globelink/GE.h"
#include "numerix/Vec.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QEvent;
class QObject;
class QWidget;

namespace Gdiplus {
class Bitmap;
}

// What a live plug-in answers. Screen points are the plug-in window's client
// points; longitudes and latitudes in degrees, altitudes in metres.
class IGEPlugin {
public:
    virtual ~IGEPlugin() = default;
    // The camera: longitude, latitude, altitude.
    virtual globelink::HRESULT GetCamera(CVec3Temp<double>* camera) = 0;
    virtual globelink::HRESULT SetCamera(double lon, double lat, double alt, int altMode, int* moved) = 0;
    virtual globelink::HRESULT GetTerrainEnabled(int* enabled) = 0;
    virtual globelink::HRESULT EnableTerrain(int enable) = 0;
    virtual globelink::HRESULT GetStreamingPercent(float* percent) = 0;
    // The ground point under a client point; *hit 0 where there is only sky.
    virtual globelink::HRESULT HitTest(CPoint pt, CVec3Temp<double>* coord, int* hit) = 0;
    // The bound the snapshot area covers at the current camera.
    virtual globelink::HRESULT GetSnapshotBound(double* west, double* north, double* east, double* south) = 0;
    // Moves the camera so that the snapshot area's north-west corner lies at
    // the point; *moved 0 when it could not.
    virtual globelink::HRESULT MoveSnapshotTo(double lon, double lat, int* moved) = 0;
    // The snapshot area's picture; the caller owns it.
    virtual globelink::HRESULT Snapshot(Gdiplus::Bitmap** picture) = 0;
    virtual globelink::HRESULT OpenKmz(const char* path) = 0;
};

// The block WM_USER+1 carries: four pointer-sized argument fields (fields 1
// to 4 are field[0] to field[3]).
struct GP_REQUEST_BLOCK {
    void* field[4] = {nullptr, nullptr, nullptr, nullptr};
    // What the operation answered (the message itself answers 1).
    LRESULT result = 0;
};

class CGEPluginCom {
public:
    // Requests of other threads to the view that owns the plug-in.
    static constexpr UINT WM_PLUGIN_REQUEST = WM_USER + 1;
    enum REQUEST_CODE : int {
        REQ_PUSH_CAMERA = 0,
        REQ_POP_CAMERA = 1,
        REQ_SET_CAMERA = 2,     // lon, lat, alt (double*), mode (int*)
        REQ_COORD_2D = 3,       // CPoint*, CVec2Temp<double>*
        REQ_COORD_3D = 4,       // CPoint*, CVec3Temp<double>*
        REQ_COORDS = 5,         // std::vector<CPoint>*, std::vector<CVec3Temp<double>>*
        REQ_MOVE_LT = 6,        // lon, lat (double*), -, FILE*
        REQ_STREAMING = 7,      // float* result
        REQ_ENABLE_TERRAIN = 8, // int*
    };
    // How long a request of another thread waits for the view's thread.
    static constexpr DWORD REQUEST_TIMEOUT_MS = 10000;

    CGEPluginCom();
    virtual ~CGEPluginCom();
    CGEPluginCom(const CGEPluginCom&) = delete;
    CGEPluginCom& operator=(const CGEPluginCom&) = delete;

    // Takes the plug-in the page created. FALSE with the reason traced and
    // kept in GetLastComError when there is none (always, on this system,
    // unless a fake was attached).
    BOOL Connect();
    void Disconnect();
    BOOL IsReady() const { return m_plugin != nullptr; }
    const CGEComError& GetLastComError() const { return m_lastError; }
    void AttachPlugin(std::shared_ptr<IGEPlugin> plugin) { m_plugin = std::move(plugin); }

    BOOL LookReset();
    BOOL GetCoordByPos(CPoint pt, CVec2Temp<double>& coord);
    BOOL GetCoordByPos(CPoint pt, CVec3Temp<double>& coord);
    // Every point or none.
    BOOL GetCoordsByPos(const CPoint* pts, int count, std::vector<CVec2Temp<double>>& coords);
    BOOL GetCoordsByPos(const std::vector<CPoint>& pts, std::vector<CVec3Temp<double>>& coords);
    BOOL GetCenter(CVec3Temp<double>& center);
    BOOL PushCamera();
    BOOL PopCamera();
    // Non-zero when the camera moves.
    int SetCameraParam(double lon, double lat, double alt, int altMode);
    int IsTerrainEnabled();
    BOOL EnableTerrain(int enable);
    // 100 when the scene is loaded; -1 when the plug-in does not answer.
    float GetStreamingPercent();
    void GetSnapshotCoordBound(double& west, double& north, double& east, double& south);
    // 0 when the camera could not be moved there; the log gets its line.
    int MoveLT(double lon, double lat, FILE* log);
    // The snapshot area's picture, owned by the caller; null on failure.
    Gdiplus::Bitmap* SnapshotLT();
    // Where the next cell to the east and the next row start: the last
    // snapshot bound's east and south edges.
    double GetSnapNextRightLng() const { return m_snapBound[2]; }
    double GetSnapNextBottomLat() const { return m_snapBound[3]; }
    BOOL OpenKmz(const char* path);

    // Signalled by the page when a camera move has ended.
    CEvent* GetViewChangeEndEvent() { return &m_viewChangeEnd; }
    void OnViewChangeEnd() { m_viewChangeEnd.SetEvent(); }

    // The side-bar page shows the plug-in's state.
    void UpdateStatus();
    // The plug-in's window inside the view: the view itself while a plug-in
    // is held, else null.
    QWidget* FindRenderWnd(QWidget* view);

    // The window whose thread the plug-in belongs to (null: none, every
    // thread calls directly). Operations called on another thread are sent
    // to it as WM_USER+1 and wait at most REQUEST_TIMEOUT_MS; one that did
    // not run in that time reports failure.
    void SetRequestWindow(QObject* window);
    // WM_USER+1 on the owner's thread: runs the request of the code with the
    // block's arguments. 1; any other code does nothing.
    LRESULT OnPluginRequest(WPARAM code, LPARAM block);
    // Sends the request to the owner's thread and waits for it (runs it at
    // once on that thread or without an owner). FALSE when it did not run.
    BOOL SendPluginRequest(int code, GP_REQUEST_BLOCK& block);
    // The owner's event handler hands every event here first; true when it
    // was a request, which has then run.
    bool HandlePluginRequest(QEvent* event);

    // Render window and host window (null until the plug-in is ready), the
    // side-bar page.
    QWidget* m_hRenderWnd = nullptr;
    QWidget* m_hHostWnd = nullptr;
    QWidget* m_pSidePage = nullptr;

private:
    BOOL Failed(const char* where, globelink::HRESULT hr);
    // True when the call must be sent to the owner's thread.
    bool OffOwnerThread() const;
    // Runs op on the owner's thread, waiting at most REQUEST_TIMEOUT_MS.
    BOOL RunOnOwner(const std::function<void()>& op);
    BOOL RunOnOwnerAs(WPARAM code, LPARAM block, const std::function<void()>& op);
    BOOL Request(int code, void* f1 = nullptr, void* f2 = nullptr, void* f3 = nullptr, void* f4 = nullptr);

    std::shared_ptr<IGEPlugin> m_plugin;
    CGEComError m_lastError;
    CEvent m_viewChangeEnd;
    std::vector<CVec3Temp<double>> m_cameras;
    double m_snapBound[4] = {0, 0, 0, 0};
    std::atomic<QObject*> m_requestWindow{nullptr};
    std::thread::id m_ownerThread;
    // What the last request of this thread answered.
    static thread_local LRESULT m_lastRequestResult;
};

// The plug-in view; null while there is none.
extern CGEPluginCom* theGpCom;
