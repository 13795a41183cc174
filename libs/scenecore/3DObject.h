#pragma once
// The scene objects' bases: an object with a name and a world matrix, drawn
// and advanced by the view that holds it; a bound box; the visible object
// that has both.

#include "d3d/D3DXMath.h"
#include "win/String.h"

namespace DirectX {

// 1, 3, 6, 8, 9 and 10 are the system's own objects; scenecore's classes take
// values from 100 up.
enum E3D_TYPE : int {
    E3D_ORBIT = 1,
    E3D_LINE = 3,
    E3D_TERRAIN = 6,
    E3D_PARTICLEWATER = 8,
    E3D_MESHGRIDCOLOR = 9,
    E3D_WATERDEPTH = 10,
    E3D_OBJECT = 100,
    E3D_VISIBLE = 101,
    E3D_MESH = 102,
    E3D_TEXTURE = 103,
    E3D_2DIMAGE = 104,
};

class C3DObject {
public:
    C3DObject();
    C3DObject(const C3DObject&) = default;
    C3DObject& operator=(const C3DObject&) = default;
    virtual ~C3DObject();
    virtual E3D_TYPE Type();
    virtual void Render();
    // One step of the object's own motion; nothing by default.
    virtual void Run();

    CString m_strName;
    D3DXMATRIX m_matWorld;
};

// The bound: corners, centre, and the one length read two ways, kept both
// true: the size (the full diagonal) and the radius (half of it).
class CBoundBox {
public:
    CBoundBox() = default;
    CBoundBox(const CBoundBox&) = default;
    CBoundBox& operator=(const CBoundBox&) = default;
    virtual ~CBoundBox();
    // Takes the corners and derives the centre, the size and the radius.
    void UpdateBB(const D3DXVECTOR3& vMin, const D3DXVECTOR3& vMax);
    // Nothing bound: corners and centre at the origin, size and radius 0.
    void EmptyBB();
    bool IsEmptyBB() const { return m_bEmpty; }
    // Grows the box to hold the point.
    virtual void ExpandBoundBox(const D3DXVECTOR3& point);

    D3DXVECTOR3 m_vMin, m_vMax, m_vCenter;
    float m_fSize = 0;
    float m_fRadius = 0;

private:
    bool m_bEmpty = true;
};

class C3DVisible : public C3DObject, public CBoundBox {
public:
    C3DVisible() = default;
    E3D_TYPE Type() override;
};

} // namespace DirectX
