/*
 * Drives the attached application object and turns its result codes into BOOLs or fallback values.
 * Calls to it go through Failed, which keeps and traces the error, so GetLastComError describes
 * the latest failure and is not cleared by a later success. Callers work in longitude, latitude
 * order while the application takes latitude first, so the wrappers swap the two. PushCamera and
 * PopCamera keep a stack of positions, and CloseApplication works through the attached window list
 * alone, without needing a connection.
 */
#include "globelink/GEAppCom.h"

#include "basekit/Trace.h"

#include <algorithm>
#include <chrono>
#include <thread>

CGEAppCom* theGeCom = nullptr;

BOOL CGEAppCom::Connect()
{
    if (m_app)
        return TRUE;
    m_lastError = CGE::ApplicationMissing();
    CGE::TraceComError(m_lastError);
    return FALSE;
}

void CGEAppCom::Disconnect()
{
    m_app.reset();
    m_cameras.clear();
}

BOOL CGEAppCom::Failed(const char* where, globelink::HRESULT hr)
{
    // Only negative codes are failures: 0 and positive ones such as 1 pass, while 0x80040154 is
    // negative as a signed 32-bit number.
    if (hr >= 0)
        return FALSE;
    m_lastError = {where, hr, "调用失败", "Google Earth 没有完成这一操作"};
    CGE::TraceComError(m_lastError);
    return TRUE;
}

BOOL CGEAppCom::LookReset()
{
    CVec3Temp<double> camera;
    if (!GetCameraParam(camera))
        return FALSE;
    // Straight down over the same place, as the program's own reset does.
    return SetCameraParam(camera.x, camera.y, camera.z);
}

BOOL CGEAppCom::GetCoordByPos(CPoint pt, CVec3Temp<double>& coord)
{
    if (!m_app || m_renderSize.cx <= 0 || m_renderSize.cy <= 0)
        return FALSE;
    // In an 800 by 600 window, point (400, 300) maps to (0, 0) and the top-left (0, 0) to (-1, 1);
    // the 2.0 keeps the division in floating point.
    const double x = 2.0 * pt.x / m_renderSize.cx - 1.0;
    const double y = 1.0 - 2.0 * pt.y / m_renderSize.cy;
    double lat = 0, lon = 0, alt = 0;
    if (Failed("GetPointOnTerrainFromScreenCoords", m_app->GetPointOnTerrainFromScreenCoords(x, y, &lat, &lon, &alt)))
        return FALSE;
    coord = {lon, lat, alt};
    return TRUE;
}

BOOL CGEAppCom::GetCoordByPos(CPoint pt, CVec2Temp<double>& coord)
{
    CVec3Temp<double> c;
    if (!GetCoordByPos(pt, c))
        return FALSE;
    coord = {c.x, c.y};
    return TRUE;
}

BOOL CGEAppCom::GetCameraParam(CVec3Temp<double>& camera)
{
    if (!m_app)
        return FALSE;
    double lat = 0, lon = 0, alt = 0, range = 0;
    if (Failed("GetCameraParams", m_app->GetCameraParams(&lat, &lon, &alt, &range)))
        return FALSE;
    camera = {lon, lat, alt};
    return TRUE;
}

BOOL CGEAppCom::SetCameraParam(double lon, double lat, double alt, double speed)
{
    if (!m_app)
        return FALSE;
    // Range, tilt and azimuth go as 0, which is what makes LookReset end up looking straight down.
    return !Failed("SetCameraParams", m_app->SetCameraParams(lat, lon, alt, 1, 0, 0, 0, speed));
}

BOOL CGEAppCom::ClearTemporaryPlaces(const char* name)
{
    return m_app && !Failed("ClearTemporaryPlaces", m_app->ClearTemporaryPlaces(name));
}

BOOL CGEAppCom::OpenKml(const char* path)
{
    return m_app && path && !Failed("OpenKmlFile", m_app->OpenKmlFile(path));
}

int CGEAppCom::GetStreamingPercent()
{
    int percent = -1;
    if (!m_app || Failed("get_StreamingProgressPercentage", m_app->get_StreamingProgressPercentage(&percent)))
        return -1;
    return percent;
}

int CGEAppCom::GetVersionAppType()
{
    int type = 0;
    if (!m_app || Failed("get_VersionAppType", m_app->get_VersionAppType(&type)))
        return 0;
    return type;
}

BOOL CGEAppCom::PushCamera()
{
    CVec3Temp<double> camera;
    if (!GetCameraParam(camera))
        return FALSE;
    m_cameras.push_back(camera);
    return TRUE;
}

BOOL CGEAppCom::PopCamera()
{
    if (m_cameras.empty())
        return FALSE;
    // Copied because pop_back destroys the element. The entry is gone even when the move then
    // fails.
    const CVec3Temp<double> camera = m_cameras.back();
    m_cameras.pop_back();
    return SetCameraParam(camera.x, camera.y, camera.z);
}

CString CGEAppCom::GetApplicationTitle()
{
    if (!m_app)
        return CString();
    int type = 0;
    if (Failed("GetVersionAppType", m_app->get_VersionAppType(&type)))
        return CString();
    if (type == 1)
        return "Google Earth Pro";
    if (type == 5)
        return "Google Earth";
    return CString();
}

BOOL CGEAppCom::CloseApplication(const char* title)
{
    // The program may ask its own questions on closing, or never close: it
    // is asked a few times, then left as it is.
    using Clock = std::chrono::steady_clock;
    if (!title || !*title || !m_windows)
        return TRUE;
    // Each request has its share of the time: on a loaded machine the wait
    // runs longer, not the requests fewer.
    const auto wait = std::chrono::milliseconds(CLOSE_WITHIN_MS / CLOSE_TRIES);
    // Each round waits 2000 / 5 = 400 ms and looks about every 20 ms, so a window that closes
    // early ends the wait soon after.
    for (int tries = 0; tries < CLOSE_TRIES; ++tries) {
        if (!m_windows->FindWindow(MAIN_WINDOW_CLASS, title))
            return TRUE;
        m_windows->PostClose(MAIN_WINDOW_CLASS, title);
        const auto next = Clock::now() + wait;
        while (Clock::now() < next) {
            if (!m_windows->FindWindow(MAIN_WINDOW_CLASS, title))
                return TRUE;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // A last look, for a window that closed during the final sleep, after the loop's last check.
    if (!m_windows->FindWindow(MAIN_WINDOW_CLASS, title))
        return TRUE;
    AfxTraceTime("%s did not close", title);
    return FALSE;
}
