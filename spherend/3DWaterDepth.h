#pragma once
// DirectX::C3DWaterDepth: a water-depth collection as an animated surface on
// the globe: the collection's grid over the middle half of a box, lifted by
// the ground's height, its vertices coloured by the set of the moment.

#include "d3d/D3DXMesh.h"
#include "numerix/Vec.h"
#include "scenecore/3DObject.h"
#include "spherend/SurfacePlacement.h"
#include "transfile/WaterDepth.h"

namespace DirectX {

class C3DWaterDepth : public C3DObject, public CWaterDepth {
public:
    C3DWaterDepth();
    C3DWaterDepth(const C3DWaterDepth&) = delete;
    C3DWaterDepth& operator=(const C3DWaterDepth&) = delete;
    ~C3DWaterDepth() override;

    E3D_TYPE Type() override;
    // The surface of the loaded collection over the box (lt = west, north;
    // rb = east, south). A grid of fewer than 2 columns or rows gets none.
    void Create(CVec2Temp<double> lt, CVec2Temp<double> rb);
    // Shows the set of the present moment; nothing before Create.
    void Run() override;
    void Render() override;

    // The set shown at a time since the start: the sets follow each other
    // for their intervals, round after round; with no time at all in them,
    // the first.
    DEPTH_SET* SetAt(DWORD elapsed) const;
    // Replaces the clock and starts the animation again from it.
    void SetClock(TICK_CLOCK clock);

    ID3DXMesh* m_pMesh = nullptr;
    DWORD m_dwStart = 0;
    int m_nTotal = 0;
    DEPTH_SET* m_pShown = nullptr;

private:
    void ReleaseMesh();
    TICK_CLOCK m_clock;
};

} // namespace DirectX
