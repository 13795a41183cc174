#pragma once
// C3DArcBall: the camera of a 3D window. The eye looks at a centre from a
// distance, along the globe normal of an orientation (x longitude, y
// latitude, in degrees), north up. Dragging turns the scene so that the
// surface follows the mouse; the wheel changes the distance.

#include "d3d/D3DXMath.h"

class C3DArcBall {
public:
    C3DArcBall();
    C3DArcBall(const C3DArcBall&) = default;
    C3DArcBall& operator=(const C3DArcBall&) = default;
    virtual ~C3DArcBall();

    void ResetMatrix(const D3DXVECTOR3& centre, float distance, const D3DXVECTOR3& orientation);
    void SetWindowSize(int cx, int cy);
    // The radius of the surface under the mouse (the globe's): the drag turns
    // by the angle that keeps that surface under the mouse; 0 turns half a
    // turn per window height.
    void SetSurfaceRadius(float radius) { m_fSurface = radius; }
    const D3DXMATRIX* GetViewMatrix();
    D3DXVECTOR3 GetEye() const;

    virtual void OnBegin(int x, int y);
    virtual void OnMove(int x, int y);
    virtual void OnEnd();
    // Wheel notches: forward (positive) brings the eye nearer.
    void Zoom(float notches);

    D3DXMATRIX m_matView;
    D3DXVECTOR3 m_vCenter;
    D3DXVECTOR3 m_vPan;       // moves eye and centre together
    float m_fDistance = 1;
    float m_fLongitude = 0;   // degrees, the direction from the centre to the eye
    float m_fLatitude = 0;
    float m_fSurface = 0;
    int m_cxWindow = 1, m_cyWindow = 1;

private:
    float RadiansPerPixel() const;
    bool m_bDrag = false;
    int m_xLast = 0, m_yLast = 0;
};
