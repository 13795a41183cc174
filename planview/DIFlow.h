#pragma once
// CDIFlow: a flowing line: a dashed line whose dashes creep along it and a
// row of small arrows travelling along it, placed from the time elapsed since
// construction (not from the number of steps). Not picked, no KML form.
//
// Record: base, vertices, line colour, line width, arrow colour, arrow
// thickness, width, length, spacing, angle. The speed is not stored.

#include "planview/DI_Base.h"

#include "gdiplus/GdiplusTypes.h"

#include <cstdint>
#include <vector>

class CDIFlow : public CDI_Base {
public:
    struct ARROW {
        float x;
        float y;
        float angle; // radians
    };

    CDIFlow();
    CDIFlow(const CDIFlow&) = default;
    CDIFlow& operator=(const CDIFlow&) = default;
    ~CDIFlow() override;

    int Type() const override { return DI_FLOW; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    int IsValid() override { return m_vCoords.size() >= 3 ? 1 : 0; }
    void GetDetailInfo(char* out) override;
    void SetCoord(CVec2Temp<double>& point) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int Run() override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;

    void DrawArrow(Gdiplus::Graphics*, Gdiplus::PointF&) {}
    // The animation step at a tick count (ms).
    int RunAt(std::uint32_t now);
    // The tick count of the animation, ms.
    static std::uint32_t TickCount();

    std::vector<CVec2Temp<double>> m_vCoords;
    Gdiplus::Color m_clrLine{0xff00ff00};
    int m_nLineWidth = 8;
    int m_nSpeed = 8; // pixels per second
    Gdiplus::Color m_clrArrow{0xffff0000};
    int m_nArrowThick = 2;
    int m_nArrowWidth = 8;
    int m_nArrowLength = 10;
    int m_nArrowAngle = 30;
    int m_nArrowSpacing = 15;
    std::vector<Gdiplus::PointF> m_vPoints;
    std::uint32_t m_nStartTime = 0;
    float m_fDash[4] = {0, 0, 0, 0}; // in line widths
    std::vector<ARROW> m_vArrows;
    std::vector<float> m_vLengths;
    float m_fTotal = 0;
};
