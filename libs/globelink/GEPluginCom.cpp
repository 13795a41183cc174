#include "globelink/GEPluginCom.h"

#include "gdiplus/Image.h"

CGEPluginCom* theGpCom = nullptr;

CGEPluginCom::CGEPluginCom() : m_viewChangeEnd(FALSE, FALSE) {}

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
    CVec3Temp<double> camera;
    if (!GetCenter(camera))
        return FALSE;
    return SetCameraParam(camera.x, camera.y, camera.z, 1) != 0;
}

BOOL CGEPluginCom::GetCoordByPos(CPoint pt, CVec3Temp<double>& coord)
{
    if (!m_plugin)
        return FALSE;
    CVec3Temp<double> c;
    int hit = 0;
    if (Failed("HitTest", m_plugin->HitTest(pt, &c, &hit)) || !hit)
        return FALSE;
    coord = c;
    return TRUE;
}

BOOL CGEPluginCom::GetCoordByPos(CPoint pt, CVec2Temp<double>& coord)
{
    CVec3Temp<double> c;
    if (!GetCoordByPos(pt, c))
        return FALSE;
    coord = {c.x, c.y};
    return TRUE;
}

BOOL CGEPluginCom::GetCoordsByPos(const CPoint* pts, int count, std::vector<CVec2Temp<double>>& coords)
{
    std::vector<CVec2Temp<double>> out(count > 0 ? size_t(count) : 0);
    for (int i = 0; i < count; ++i)
        if (!GetCoordByPos(pts[i], out[size_t(i)]))
            return FALSE;
    coords = std::move(out);
    return count > 0;
}

BOOL CGEPluginCom::GetCenter(CVec3Temp<double>& center)
{
    return m_plugin && !Failed("GetCamera", m_plugin->GetCamera(&center));
}

BOOL CGEPluginCom::PushCamera()
{
    CVec3Temp<double> camera;
    if (!GetCenter(camera))
        return FALSE;
    m_cameras.push_back(camera);
    return TRUE;
}

BOOL CGEPluginCom::PopCamera()
{
    if (m_cameras.empty())
        return FALSE;
    const CVec3Temp<double> camera = m_cameras.back();
    m_cameras.pop_back();
    return SetCameraParam(camera.x, camera.y, camera.z, 1) != 0;
}

int CGEPluginCom::SetCameraParam(double lon, double lat, double alt, int altMode)
{
    int moved = 0;
    if (!m_plugin || Failed("SetCamera", m_plugin->SetCamera(lon, lat, alt, altMode, &moved)))
        return 0;
    return moved;
}

int CGEPluginCom::IsTerrainEnabled()
{
    int enabled = 0;
    if (!m_plugin || Failed("GetTerrainEnabled", m_plugin->GetTerrainEnabled(&enabled)))
        return 0;
    return enabled;
}

BOOL CGEPluginCom::EnableTerrain(int enable)
{
    return m_plugin && !Failed("EnableTerrain", m_plugin->EnableTerrain(enable));
}

float CGEPluginCom::GetStreamingPercent()
{
    float percent = -1;
    if (!m_plugin || Failed("GetStreamingPercent", m_plugin->GetStreamingPercent(&percent)))
        return -1;
    return percent;
}

void CGEPluginCom::GetSnapshotCoordBound(double& west, double& north, double& east, double& south)
{
    double b[4] = {0, 0, 0, 0};
    if (m_plugin && !Failed("GetSnapshotBound", m_plugin->GetSnapshotBound(&b[0], &b[1], &b[2], &b[3]))) {
        for (int i = 0; i < 4; ++i)
            m_snapBound[i] = b[i];
    }
    west = b[0], north = b[1], east = b[2], south = b[3];
}

int CGEPluginCom::MoveLT(double lon, double lat, FILE* log)
{
    int moved = 0;
    if (m_plugin && Failed("MoveSnapshotTo", m_plugin->MoveSnapshotTo(lon, lat, &moved)))
        moved = 0;
    if (log)
        std::fprintf(log, "\nMoveLT %f,%f => %d", lon, lat, moved);
    return moved;
}

Gdiplus::Bitmap* CGEPluginCom::SnapshotLT()
{
    Gdiplus::Bitmap* picture = nullptr;
    if (!m_plugin)
        return nullptr;
    if (Failed("Snapshot", m_plugin->Snapshot(&picture))) {
        delete picture;
        return nullptr;
    }
    return picture;
}

BOOL CGEPluginCom::OpenKmz(const char* path)
{
    return m_plugin && path && !Failed("OpenKmz", m_plugin->OpenKmz(path));
}
