#pragma once
// DirectX::C3DOrbit: one satellite on the globe: its orbit as a line of 360
// points over one revolution around the present moment, and its present
// position as a point sprite of its icon.

#include "d3d/D3D9.h"
#include "orbitrack/TLE.h"
#include "scenecore/3DObject.h"

#include <functional>

namespace DirectX {

class C3DMesh;

class C3DOrbit : public C3DObject, public CTLE {
public:
    static constexpr int POINTS = 360;
    static constexpr int BEFORE = 120; // steps of the line before the present moment

    C3DOrbit();
    C3DOrbit(const C3DOrbit&) = delete;
    C3DOrbit& operator=(const C3DOrbit&) = delete;
    ~C3DOrbit() override;

    E3D_TYPE Type() override;
    void Render() override;
    // The satellite to the present moment.
    void Run() override;

    // The line and the icon from the element record. A record without mean
    // motion (empty or damaged) gets no line.
    void LoadLines();
    void SetCurrentPosition(D3DXVECTOR3& point);

    // Days between two points of the line; 0 without mean motion.
    double StepDays() const;
    // Julian date of the present moment (UTC).
    double Now() const;

    IDirect3DVertexBuffer9* m_pLineVB = nullptr;
    C3DMesh* m_pModel = nullptr; // owned
    D3DXMATRIX m_matPosition;
    IDirect3DTexture9* m_pIcon = nullptr;
    IDirect3DVertexBuffer9* m_pPointVB = nullptr;
    D3DXVECTOR3 m_vPosition;
    // The clock, for tests; unset: the system's.
    std::function<double()> m_clock;
};

} // namespace DirectX
