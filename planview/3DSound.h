#pragma once
// C3DSound: a point that plays a WAV file in a loop (kind 40027). Its record
// has no base record: position, then the file's path; its name is not kept.
// A point whose sound cannot be had (a missing, damaged or stereo file, no
// sound engine) stays silent and still draws, saves and loads.

#include "planview/DI_Base.h"

#include "gdiplus/Gdiplus.h"

#include <memory>

class CSoundBuffer;

class C3DSound : public CDI_Base {
public:
    static constexpr const char* kIconFile = "images/sound.ico";
    static constexpr int kIconOffsetX = 14;
    static constexpr int kIconOffsetY = 31;
    // GetDetailInfo writes at most this many bytes, its terminator included.
    static constexpr int kDetailBytes = 256;

    C3DSound();
    C3DSound(const C3DSound&) = default; // the copy shares the sound
    C3DSound& operator=(const C3DSound&) = default;
    ~C3DSound() override;

    int Type() const override { return DI_3DSOUND; }
    void Serialize(CArchive& ar) override;
    void GetDetailInfo(char* out) override;
    void UpdatePoints(CVec3Temp<double>& centre, CSize& size, double (**pair)(double, int)) override;
    void Draw(Gdiplus::Graphics* g) override;
    void CalcBound() override;
    void GetTrackerRect(CRect& out) override;
    // The 2D map's drawing tool places a new point where it was clicked.
    void SetCoord(CVec2Temp<double>& point) override;
    void SetCoord(Gdiplus::PointF& p);

    // Makes the looping sound of the file and starts it.
    void LoadWave();
    // The sound, null while silent.
    CSoundBuffer* GetSound() const { return m_pBuffer.get(); }
    // The icon all sound points share; null when it cannot be read.
    static Gdiplus::Image* GetIcon();

    CVec2Temp<double> m_vPos{0, 0};
    CString m_strWave;
    Gdiplus::PointF m_ptScreen;

private:
    std::shared_ptr<CSoundBuffer> m_pBuffer;
};
