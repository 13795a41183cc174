#pragma once
// The application side of the bridge: the outside 3D-globe program driven
// through its automation server.

#include "globelink/GE.h"
#include "numerix/Vec.h"

#include <memory>
#include <vector>

// What the outside program's automation server answers. Coordinates of the
// screen are the render window's, normalised to -1 .. 1 with y upwards.
class IApplicationGE {
public:
    virtual ~IApplicationGE() = default;
    virtual globelink::HRESULT get_StreamingProgressPercentage(int* percent) = 0;
    // 1 for the professional program, 5 for the plain one.
    virtual globelink::HRESULT get_VersionAppType(int* type) = 0;
    virtual globelink::HRESULT SetCameraParams(double lat, double lon, double alt, int altMode, double range,
                                               double tilt, double azimuth, double speed) = 0;
    virtual globelink::HRESULT GetCameraParams(double* lat, double* lon, double* alt, double* range) = 0;
    virtual globelink::HRESULT GetPointOnTerrainFromScreenCoords(double x, double y, double* lat, double* lon,
                                                                 double* alt) = 0;
    virtual globelink::HRESULT OpenKmlFile(const char* path) = 0;
    // A null name clears every temporary place.
    virtual globelink::HRESULT ClearTemporaryPlaces(const char* name) = 0;
};

// The outside program's top-level windows as the desktop lists them (its
// windows are not the program's to drive in any other way).
class IGEWindows {
public:
    virtual ~IGEWindows() = default;
    virtual BOOL FindWindow(const char* className, const char* title) = 0;
    // Asks the window to close, as the close box does.
    virtual void PostClose(const char* className, const char* title) = 0;
};

class CGEAppCom {
public:
    // The class of the outside program's top-level windows.
    static constexpr const char* MAIN_WINDOW_CLASS = "QWidget";
    // Closing the program on exit: this many requests at most, each given
    // its share of CLOSE_WITHIN_MS to work.
    static constexpr int CLOSE_TRIES = 5;
    static constexpr int CLOSE_WITHIN_MS = 2000;

    CGEAppCom() = default;
    virtual ~CGEAppCom() = default;
    CGEAppCom(const CGEAppCom&) = delete;
    CGEAppCom& operator=(const CGEAppCom&) = delete;

    // Starts the outside program. FALSE with the reason traced and kept in
    // GetLastComError when it cannot be started.
    BOOL Connect();
    void Disconnect();
    BOOL IsConnected() const { return m_app != nullptr; }
    const CGEComError& GetLastComError() const { return m_lastError; }
    // Puts an answering program in the outside one's place.
    void AttachApplication(std::shared_ptr<IApplicationGE> app) { m_app = std::move(app); }

    // Puts a desktop in the place of the one that lists the program's windows.
    void AttachWindows(std::shared_ptr<IGEWindows> windows) { m_windows = std::move(windows); }

    // The program's title by its kind ("Google Earth Pro", "Google Earth"),
    // empty when it does not answer.
    CString GetApplicationTitle();
    // Asks the program's main window of that title to close, a few times
    // within CLOSE_WITHIN_MS, and nothing more. TRUE when no such window is
    // left (or there never was one).
    BOOL CloseApplication(const char* title);

    // The render window's client size, for the screen coordinates.
    void SetRenderSize(CSize size) { m_renderSize = size; }

    virtual BOOL LookReset();
    // Longitude and latitude (and the altitude in metres) under a client point.
    virtual BOOL GetCoordByPos(CPoint pt, CVec2Temp<double>& coord);
    virtual BOOL GetCoordByPos(CPoint pt, CVec3Temp<double>& coord);
    // The camera: longitude, latitude, altitude in metres.
    BOOL GetCameraParam(CVec3Temp<double>& camera);
    BOOL SetCameraParam(double lon, double lat, double alt, double speed = 4.0);
    BOOL ClearTemporaryPlaces(const char* name);
    BOOL OpenKml(const char* path);
    // -1 when the program does not answer.
    int GetStreamingPercent();
    int GetVersionAppType();
    BOOL PushCamera();
    BOOL PopCamera();

private:
    BOOL Failed(const char* where, globelink::HRESULT hr);

    std::shared_ptr<IApplicationGE> m_app;
    std::shared_ptr<IGEWindows> m_windows;
    CGEComError m_lastError;
    CSize m_renderSize{0, 0};
    std::vector<CVec3Temp<double>> m_cameras;
};

// The view that embeds the outside program; null while there is none.
extern CGEAppCom* theGeCom;
