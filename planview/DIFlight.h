#pragma once
// CDIFlight: one aircraft of the live flight feed, an airport-style icon
// turned to its heading (kind -1, the base value; the base record only).

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"

class CDIFlight : public CDI_Base {
public:
    static constexpr int kIconSide = 32;
    static constexpr const char* kIconFile = "images/airports.png";

    CDIFlight() = default;
    CDIFlight(const CDIFlight&) = default;
    CDIFlight& operator=(const CDIFlight&) = default;
    ~CDIFlight() override;

    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    void Draw(Gdiplus::Graphics* g) override;

    // (longitude, latitude, heading in degrees clockwise).
    void SetFlightData(CVec3Temp<double>& data);

    CVec2Temp<double> m_vPos{0, 0};
    float m_fHeading = 0;
    Gdiplus::PointF m_ptScreen;
    Gdiplus::Image* m_pImage = nullptr; // lent by the icon library
};
