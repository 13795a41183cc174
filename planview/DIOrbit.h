#pragma once
// CDIOrbit: a satellite's ground track over one period and its current
// position with its picture and a tooltip (kind 0). Only the program makes
// it, from its satellite list; its record is the base record alone.

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"
#include "orbitrack/TLE.h"

#include <ctime>
#include <memory>
#include <vector>

class CDIOrbit : public CDI_Base {
public:
    static constexpr int kTrackPoints = 360;
    static constexpr int kStepsBefore = 120; // a third of a revolution before now
    static constexpr double kSplitDegrees = 100;
    static constexpr int kImageSide = 32;
    static constexpr int kNoImageSide = 10;

    // The UTC clock of the track; tests fix "now".
    using UtcClock = std::time_t (*)();
    static UtcClock SetUtcClock(UtcClock clock);
    // "Now" of that clock; the 3D views' satellites keep to it too.
    static std::time_t UtcNow();

    CDIOrbit();
    CDIOrbit(const CDIOrbit& other);
    CDIOrbit& operator=(const CDIOrbit& other);
    ~CDIOrbit() override;

    int Type() const override { return DI_ORBIT; }
    int IsTipEnable() override { return 1; }
    CString GetTipText() override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int IsPicked(CPoint& point) override;
    void Draw(Gdiplus::Graphics* g) override;

    // Computes the track around now and loads the satellite's picture.
    void LoadLines();
    // The indexes where the track jumps across the date line.
    void CalcSplits();

    CTLE m_tle;
    std::vector<CVec2Temp<double>> m_track; // 360 points once LoadLines ran
    CVec2Temp<double> m_vPos{0, 0};
    float m_fAltitude = 0;      // km
    uint32_t m_nTimeOfDay = 0;  // seconds since 00:00 UTC
    Gdiplus::PointF m_ptScreen;
    std::unique_ptr<Gdiplus::Image> m_pImage;
    std::vector<Gdiplus::PointF> m_trackScreen;
    std::vector<int> m_splits;
};
