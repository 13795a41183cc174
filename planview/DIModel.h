#pragma once
// CDIModel: the placemark of a 3D model, drawn as a fixed 32 x 32 icon
// (kind 40031). Its record is the base record alone: a model read from the
// item database takes the centre of the bound the row gave it; from an item
// file it comes back at (0, 0).

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"

#include <memory>

class CDIModel : public CDI_Base {
public:
    static constexpr int kIconSide = 32;
    static constexpr const char* kIconFile = "images/3d.png";

    CDIModel();
    CDIModel(const CDIModel& other);
    CDIModel& operator=(const CDIModel& other);
    ~CDIModel() override;

    int Type() const override { return DI_MODEL; }
    void Serialize(CArchive& ar) override;
    int operator==(CDI_Base* other) override;
    void SetCoord(CVec2Temp<double>& point) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;

    Gdiplus::Image* GetImage() { return m_pIcon.get(); }

    CVec2Temp<double> m_vPos{0, 0};
    Gdiplus::PointF m_ptScreen;
    std::unique_ptr<Gdiplus::Image> m_pIcon;
};
