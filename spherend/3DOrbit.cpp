/*
 * Draws an orbit as a line strip around the globe, with an icon and a model at the present
 * position. LoadLines makes the buffers, computes the line around the present time and reads the
 * icon, so it must run before Render can show either. Run computes the present position and hands
 * it to SetCurrentPosition, which moves both icon and model. The positions come from a local CSGP
 * that takes its elements from this object, at times given by Now.
 */
#include "spherend/3DOrbit.h"

#include "d3d/D3DXMesh.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>

namespace DirectX {

namespace {

constexpr DWORD FVF_LINE = D3DFVF_XYZ | D3DFVF_DIFFUSE;

struct LineVertex {
    float x, y, z;
    DWORD colour;
};

// Render states are passed as DWORD, but the point states read those bits as a float: 1.0f has to
// arrive as 0x3F800000, not as the integer 1.
DWORD Bits(float value)
{
    DWORD out;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

} // namespace

C3DOrbit::C3DOrbit()
{
    D3DXMatrixTranslation(&m_matPosition, 0, 0, 0);
}

C3DOrbit::~C3DOrbit()
{
    if (m_pLineVB)
        m_pLineVB->Release();
    if (m_pPointVB)
        m_pPointVB->Release();
    if (m_pIcon)
        m_pIcon->Release();
    // The model is owned outright, not reference-counted, so it must have been made with new and
    // not be shared.
    delete m_pModel;
}

E3D_TYPE C3DOrbit::Type()
{
    return E3D_ORBIT;
}

// The time is a Julian date in UTC, exact to the second. The tm structure counts years from 1900
// and months from 0, hence the two corrections.
double C3DOrbit::Now() const
{
    if (m_clock)
        return m_clock();
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    return CSGP_Time::Julian_Date_of_Epoch(CSGP_Time::TimeNORAD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                                                utc.tm_hour, utc.tm_min, utc.tm_sec));
}

double C3DOrbit::StepDays() const
{
    // The mean motion is in radians per minute, so 2 pi over it is the period in minutes: about
    // 0.0698 gives 90 minutes, or 0.0625 days, shared out over POINTS. Writing the test as "not
    // greater than 0" also catches NaN. The result 0 tells LoadLines and Run that there is no
    // orbit to compute.
    if (!(m_dMeanMotion > 0) || !std::isfinite(m_dMeanMotion))
        return 0;
    return (2 * M_PI / m_dMeanMotion) / 1440 / POINTS;
}

void C3DOrbit::LoadLines()
{
    IDirect3DDevice9* device = p3dDevice;
    if (!device)
        return;
    if (!m_pLineVB) {
        if (FAILED(device->CreateVertexBuffer(POINTS * sizeof(LineVertex), 0, FVF_LINE, D3DPOOL_MANAGED, &m_pLineVB,
                                              nullptr)))
            m_pLineVB = nullptr;
        if (FAILED(device->CreateVertexBuffer(sizeof(D3DXVECTOR3), 0, D3DFVF_XYZ, D3DPOOL_MANAGED, &m_pPointVB,
                                              nullptr)))
            m_pPointVB = nullptr;
    }
    const double step = StepDays();
    if (m_pLineVB && step > 0) {
        CSGP sgp;
        sgp.CloneTLE(this);
        // Starting BEFORE steps back puts vertex number BEFORE at the present time, with the past
        // on one side and the future on the other. The strip covers POINTS - 1 steps, one less
        // than a full period.
        double date = Now() - BEFORE * step;
        void* data = nullptr;
        m_pLineVB->Lock(0, 0, &data, 0);
        auto* vertex = static_cast<LineVertex*>(data);
        for (int i = 0; i < POINTS; ++i) {
            sgp.Calculate_Pos(date);
            date += step;
            D3DXVECTOR3 p;
            sgp.GetECEF(p);
            vertex[i] = LineVertex{p.x, p.y, p.z, DWORD(m_nColor)};
        }
        m_pLineVB->Unlock();
    } else if (m_pLineVB) {
        // No motion, no orbit to show.
        m_pLineVB->Release();
        m_pLineVB = nullptr;
    }
    // The icon is read again on each call, so a changed path takes effect; an empty path leaves no
    // icon.
    if (m_pIcon)
        m_pIcon->Release();
    m_pIcon = nullptr;
    if (!m_strIconPath.IsEmpty() && FAILED(D3DXCreateTextureFromFileA(device, m_strIconPath.GetString(), &m_pIcon)))
        m_pIcon = nullptr;
}

void C3DOrbit::SetCurrentPosition(D3DXVECTOR3& point)
{
    m_vPosition = point;
    D3DXMatrixTranslation(&m_matPosition, point.x, point.y, point.z);
    // The matrix is already set at this point, so the model follows even without a point buffer.
    if (!m_pPointVB)
        return;
    void* data = nullptr;
    m_pPointVB->Lock(0, 0, &data, 0);
    std::memcpy(data, &point, sizeof point);
    m_pPointVB->Unlock();
}

void C3DOrbit::Run()
{
    // Without a usable mean motion the last position stays.
    if (StepDays() <= 0)
        return;
    CSGP sgp;
    sgp.CloneTLE(this);
    sgp.Calculate_Pos(Now());
    D3DXVECTOR3 p;
    sgp.GetECEF(p);
    SetCurrentPosition(p);
}

void C3DOrbit::Render()
{
    IDirect3DDevice9* device = p3dDevice;
    if (!device)
        return;
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetTransform(D3DTS_WORLD, &m_matWorld);
    if (m_pLineVB) {
        device->SetStreamSource(0, m_pLineVB, 0, sizeof(LineVertex));
        device->SetFVF(FVF_LINE);
        device->SetTexture(0, nullptr);
        device->DrawPrimitive(D3DPT_LINESTRIP, 0, POINTS - 1);
    }
    if (m_pIcon && m_pPointVB) {
        // The icon is cut out, not blended: only pixels with alpha above 128 are drawn, so no
        // back-to-front order is needed.
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        device->SetRenderState(D3DRS_ALPHAREF, 128);
        DWORD size = 0, minimum = 0;
        // Point sizes are states of the whole device, so the old values are kept and put back
        // after the icon.
        device->GetRenderState(D3DRS_POINTSIZE, &size);
        device->GetRenderState(D3DRS_POINTSIZE_MIN, &minimum);
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, TRUE);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
        device->SetRenderState(D3DRS_POINTSIZE, Bits(797.26715f));
        device->SetRenderState(D3DRS_POINTSIZE_MIN, Bits(1.0f));
        // With A = B = 0 and C = 1, Direct3D divides the size by the distance from the eye: twice
        // as far means half as large, but not below the minimum of one pixel.
        device->SetRenderState(D3DRS_POINTSCALE_A, Bits(0.0f));
        device->SetRenderState(D3DRS_POINTSCALE_B, Bits(0.0f));
        device->SetRenderState(D3DRS_POINTSCALE_C, Bits(1.0f));
        device->SetTexture(0, m_pIcon);
        device->SetStreamSource(0, m_pPointVB, 0, sizeof(D3DXVECTOR3));
        device->SetFVF(D3DFVF_XYZ);
        device->DrawPrimitive(D3DPT_POINTLIST, 0, 1);
        device->SetRenderState(D3DRS_POINTSPRITEENABLE, FALSE);
        device->SetRenderState(D3DRS_POINTSCALEENABLE, FALSE);
        device->SetRenderState(D3DRS_POINTSIZE, size);
        device->SetRenderState(D3DRS_POINTSIZE_MIN, minimum);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetTexture(0, nullptr);
    }
    if (m_pModel) {
        // The line and the icon carry globe coordinates in their vertices; the model is moved to
        // its place by this matrix instead, which replaces m_matWorld.
        device->SetTransform(D3DTS_WORLD, &m_matPosition);
        m_pModel->RenderMesh();
    }
}

} // namespace DirectX
