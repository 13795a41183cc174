#pragma once
// CImageEffect: the display effects of map tiles and pictures. Colour key,
// gamma, grey output and opacity become GDI+ image attributes applied when
// the image is drawn; inversion and emboss are pixel operations applied to
// a tile before it is drawn.
//
// Stored form (32 bytes): int32 key switch, uint32 key low (ARGB), uint32 key
// high, int32 gamma switch, float32 gamma, int32 inversion, int32 emboss,
// int32 grey. The opacity is not stored: reading leaves it as it was.

#include "gdiplus/Gdiplus.h"
#include "win/Archive.h"

#include <memory>

class CImageEffect {
public:
    CImageEffect();
    // Copies the effect values; each value keeps its own work bitmap.
    CImageEffect(const CImageEffect& other);
    CImageEffect& operator=(const CImageEffect& other);
    virtual ~CImageEffect();

    virtual void Serialize(CArchive& ar);

    // Sets the attributes of every switch that is on; the others stay.
    void GetImageAttributes(Gdiplus::ImageAttributes& attributes) const;
    // Applies inversion and emboss. Afterwards tile may point to this
    // value's work bitmap, which the caller must not delete; it stays valid
    // until the next call or the value's end. The caller keeps its own tile.
    void ProcessTileImage(Gdiplus::Bitmap*& tile);

    // 255 − c on blue, green and red; alpha kept. src may be dst.
    static void InverseColor(Gdiplus::Bitmap* src, Gdiplus::Bitmap* dst);
    // Emboss: |s(x, y) − s(x + 1, y + 1) + 128| clamped to 67..255 on blue,
    // green and red, alpha kept; the last column and row repeat their
    // neighbours. src may be dst. Needs at least 2 × 2 pixels.
    static void Raised(Gdiplus::Bitmap* src, Gdiplus::Bitmap* dst);

    static constexpr BYTE kRaisedBase = 128;
    static constexpr BYTE kRaisedFloor = 67;

    int m_bColorKey = 0;
    Gdiplus::Color m_colorKeyLow{255, 200, 200, 200};
    Gdiplus::Color m_colorKeyHigh{255, 255, 255, 255};
    int m_bGamma = 0;
    float m_fGamma = 1.5f;
    int m_bOpacity = 0;
    BYTE m_nOpacity = 128;
    int m_bGrey = 0;
    int m_bInverse = 0;
    int m_bRaised = 0;

private:
    // A work bitmap of exactly the tile's size.
    Gdiplus::Bitmap* WorkBitmapFor(const Gdiplus::Bitmap* tile);

    std::unique_ptr<Gdiplus::Bitmap> m_pImageTileTemp;
};
