#pragma once
// The plug-in side of the bridge: the outside program's browser plug-in in
// the plug-in view's page. Its operations run on the view's thread; workers
// reach them through the view's requests.

#include "basekit/Event.h"
#include "globelink/GE.h"
#include "numerix/Vec.h"

#include <cstdio>
#include <memory>
#include <vector>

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

class CGEPluginCom {
public:
    CGEPluginCom();
    virtual ~CGEPluginCom() = default;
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

private:
    BOOL Failed(const char* where, globelink::HRESULT hr);

    std::shared_ptr<IGEPlugin> m_plugin;
    CGEComError m_lastError;
    CEvent m_viewChangeEnd;
    std::vector<CVec3Temp<double>> m_cameras;
    double m_snapBound[4] = {0, 0, 0, 0};
};

// The plug-in view; null while there is none.
extern CGEPluginCom* theGpCom;
