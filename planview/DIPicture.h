#pragma once
// CDIPicture: a picture on the map (kind 40026), stretched over a geographic
// rectangle (a ground overlay) or kept at a fixed pixel size with its hot
// spot on a position. Several frames with frame delays play as an animation.
// Drawing effects: transparency, grey, relief and inversion.
//
// Record after the base record: path (CString), position, size, hot spot
// (CVec2Temp<double> each), fixed-size flag (int32), alpha (uint8),
// transparency, grey, relief, inverse flags (int32 each). The picture itself
// is not stored: loading reads the path again.

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"
#include "win/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <vector>

class CDIPicture : public CDI_Base {
public:
    static constexpr ARGB kNoPictureColor = 0xff7d7d7d;

    // Tests put a clock (milliseconds) and a random source in place.
    using TickSource = uint32_t (*)();
    using RandomSource = int (*)();
    static TickSource SetTickSource(TickSource source);
    static RandomSource SetRandomSource(RandomSource source);

    CDIPicture();
    ~CDIPicture() override;
    CDIPicture(const CDIPicture&) = delete;
    CDIPicture& operator=(const CDIPicture&) = delete;

    int Type() const override { return DI_PICTURE; }
    void Serialize(CArchive& ar) override;
    void SetCoord(CVec2Temp<double>& point) override { m_vPos = point; }
    void SetBound(CVec2Temp<double>& lt, CVec2Temp<double>& br, CSize& size) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    int IsPicked(CPoint& point) override;
    int Run() override;
    int IsDynamic() override;
    CDI_Base* Clone() override;
    void ExportKml(FILE* file) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;

    // Non-zero when the file gave at least one frame.
    int Load(const char* path);
    void Reload();
    // The current frame, null without frames. The caller holds m_lock while
    // it uses it.
    Gdiplus::Image* GetImage();
    int GetFrameCount();
    int GetCurrentFrame();

    CString m_strPath;
    CVec2Temp<double> m_vPos{0, 0};
    CVec2Temp<double> m_vSize{0, 0};
    CVec2Temp<double> m_vHot{0, 0};
    int m_bFixedSize = 1;
    int m_bTransparent = 0;
    BYTE m_nAlpha = 128;
    int m_bGrey = 0;
    int m_bRelief = 0;
    int m_bInverse = 0;
    Gdiplus::RectF m_rcScreen;
    float m_fImageWidth = 0;
    float m_fImageHeight = 0;
    CCriticalSection m_lock; // frames, current frame, delays

protected:
    void LoadDefault();
    void ReleaseFrames();
    static uint32_t Now();

    std::vector<std::unique_ptr<Gdiplus::Bitmap>> m_frames;
    std::vector<uint32_t> m_delays; // hundredths of a second a frame; empty: no animation
    int m_nCurrent = 0;
    uint32_t m_nLastTick = 0;
};
