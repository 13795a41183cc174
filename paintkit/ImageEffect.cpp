/*
 * Applies picture effects by two routes. GetImageAttributes hands colour key, gamma, grey and
 * opacity to GDI+, which applies them while drawing; ProcessTileImage computes the inverse and
 * raised effects pixel by pixel through PixelPair. The computed result lies in a work bitmap that
 * the effect owns and reuses, so the tile handed back must not be deleted by the caller and holds
 * its picture only until the next tile is processed.
 */
#include "paintkit/ImageEffect.h"

#include "paintkit/Gdiplus.h"

#include <algorithm>
#include <cstdlib>

using namespace Gdiplus;

namespace {

// Locks the source for reading and the destination, with the source's
// rectangle, for writing; one lock in place when both are the same bitmap.
class PixelPair {
public:
    // Locks both bitmaps or neither. A null bitmap, an empty source or a failed lock leaves
    // Locked() false, and then In and Out must not be used.
    PixelPair(Bitmap* src, Bitmap* dst) : m_src(src), m_dst(dst)
    {
        if (!src || !dst || src->GetWidth() == 0)
            return;
        const Rect rect(0, 0, INT(src->GetWidth()), INT(src->GetHeight()));
        if (src == dst) {
            m_ok = src->LockBits(&rect, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB, &m_in) == Ok;
            // Both views share the one lock, so In and Out address the same memory; m_dstLocked
            // stays false so that the destructor unlocks once.
            m_out = m_in;
            m_dstLocked = false;
            return;
        }
        if (src->LockBits(&rect, ImageLockModeRead, PixelFormat32bppARGB, &m_in) != Ok)
            return;
        if (dst->LockBits(&rect, ImageLockModeWrite, PixelFormat32bppARGB, &m_out) != Ok) {
            // Released here because the destructor does nothing while m_ok is false.
            src->UnlockBits(&m_in);
            return;
        }
        m_dstLocked = true;
        m_ok = true;
    }
    ~PixelPair()
    {
        if (!m_ok)
            return;
        if (m_dstLocked)
            m_dst->UnlockBits(&m_out);
        m_src->UnlockBits(&m_in);
    }
    // A copy would unlock the same bits a second time.
    PixelPair(const PixelPair&) = delete;
    PixelPair& operator=(const PixelPair&) = delete;

    bool Locked() const { return m_ok; }
    int Width() const { return int(m_in.Width); }
    int Height() const { return int(m_in.Height); }
    // Stride is the byte distance between rows. With stride 400, pixel (3, 2) starts at byte 2 *
    // 400 + 3 * 4 = 812, in the order blue, green, red, alpha.
    const BYTE* In(int x, int y) const { return static_cast<const BYTE*>(m_in.Scan0) + y * m_in.Stride + x * 4; }
    BYTE* Out(int x, int y) const { return static_cast<BYTE*>(m_out.Scan0) + y * m_out.Stride + x * 4; }

private:
    Bitmap* m_src;
    Bitmap* m_dst;
    BitmapData m_in{};
    BitmapData m_out{};
    bool m_dstLocked = false;
    bool m_ok = false;
};

} // namespace

CImageEffect::CImageEffect() = default;

// The work bitmap is not copied; the copy makes its own when it needs one. A new setting has to be
// added here and in the assignment.
CImageEffect::CImageEffect(const CImageEffect& o)
    : m_bColorKey(o.m_bColorKey), m_colorKeyLow(o.m_colorKeyLow), m_colorKeyHigh(o.m_colorKeyHigh),
      m_bGamma(o.m_bGamma), m_fGamma(o.m_fGamma), m_bOpacity(o.m_bOpacity), m_nOpacity(o.m_nOpacity),
      m_bGrey(o.m_bGrey), m_bInverse(o.m_bInverse), m_bRaised(o.m_bRaised)
{
}

CImageEffect& CImageEffect::operator=(const CImageEffect& o)
{
    m_bColorKey = o.m_bColorKey;
    m_colorKeyLow = o.m_colorKeyLow;
    m_colorKeyHigh = o.m_colorKeyHigh;
    m_bGamma = o.m_bGamma;
    m_fGamma = o.m_fGamma;
    m_bOpacity = o.m_bOpacity;
    m_nOpacity = o.m_nOpacity;
    m_bGrey = o.m_bGrey;
    m_bInverse = o.m_bInverse;
    m_bRaised = o.m_bRaised;
    return *this;
}

CImageEffect::~CImageEffect() = default;

// The reading order must match the writing order exactly, with grey last. Opacity is not stored,
// so loading leaves the current opacity as it is.
void CImageEffect::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_bColorKey << DWORD(m_colorKeyLow.GetValue()) << DWORD(m_colorKeyHigh.GetValue()) << m_bGamma
           << m_fGamma << m_bInverse << m_bRaised << m_bGrey;
        return;
    }
    // Reads into locals first, so a read that throws leaves the effect unchanged.
    int key = 0, gammaOn = 0, inverse = 0, raised = 0, grey = 0;
    DWORD low = 0, high = 0;
    float gamma = 0;
    ar >> key >> low >> high >> gammaOn >> gamma >> inverse >> raised >> grey;
    m_bColorKey = key;
    m_colorKeyLow.SetValue(low);
    m_colorKeyHigh.SetValue(high);
    m_bGamma = gammaOn;
    m_fGamma = gamma;
    m_bInverse = inverse;
    m_bRaised = raised;
    m_bGrey = grey;
}

void CImageEffect::GetImageAttributes(ImageAttributes& attributes) const
{
    // Once the grey channel or the opacity sets the bitmap category, GDI+
    // stops applying the default category to bitmaps; the key and the gamma
    // go into the bitmap category too so that they still act on pictures.
    const bool bitmapCategory = m_bGrey || m_bOpacity;
    if (m_bColorKey) {
        attributes.SetColorKey(m_colorKeyLow, m_colorKeyHigh, ColorAdjustTypeDefault);
        if (bitmapCategory)
            attributes.SetColorKey(m_colorKeyLow, m_colorKeyHigh, ColorAdjustTypeBitmap);
    }
    if (m_bGamma) {
        attributes.SetGamma(m_fGamma, ColorAdjustTypeDefault);
        if (bitmapCategory)
            attributes.SetGamma(m_fGamma, ColorAdjustTypeBitmap);
    }
    // Shows the black channel of the CMYK split as grey levels.
    if (m_bGrey)
        attributes.SetOutputChannel(ColorChannelFlagsK, ColorAdjustTypeBitmap);
    if (m_bOpacity) {
        // An identity matrix with only the alpha factor changed, so colours stay as they are.
        // Opacity 128 gives 128 / 255, about 0.5, and a pixel with alpha 200 is drawn with about
        // 100.
        ColorMatrix m{};
        for (int i = 0; i < 5; ++i)
            m.m[i][i] = 1.0f;
        m.m[3][3] = float(m_nOpacity) / 255.0f;
        attributes.SetColorMatrix(&m, ColorMatrixFlagsDefault, ColorAdjustTypeBitmap);
    }
}

// Makes a new bitmap only when the size differs, which ends the life of the one handed out before;
// otherwise the old pixels are still in it.
Bitmap* CImageEffect::WorkBitmapFor(const Bitmap* tile)
{
    if (!m_pImageTileTemp || m_pImageTileTemp->GetWidth() != tile->GetWidth() ||
        m_pImageTileTemp->GetHeight() != tile->GetHeight())
        m_pImageTileTemp.reset(CGdiplus::GetBitmap(int(tile->GetWidth()), int(tile->GetHeight()),
                                                   PixelFormat32bppARGB));
    return m_pImageTileTemp.get();
}

// Redirects the caller's pointer to the work bitmap when an effect is on and leaves the original
// tile's pixels alone. With both effects on, the raised one works on the inverted picture.
void CImageEffect::ProcessTileImage(Bitmap*& tile)
{
    if (!tile || tile->GetWidth() == 0 || tile->GetHeight() == 0)
        return;
    if (m_bInverse) {
        Bitmap* work = WorkBitmapFor(tile);
        InverseColor(tile, work);
        tile = work;
    }
    if (m_bRaised) {
        // After the inverse step the tile already is the work bitmap, so the raised effect runs in
        // place.
        if (tile == m_pImageTileTemp.get()) {
            Raised(tile, tile);
        } else {
            Bitmap* work = WorkBitmapFor(tile);
            Raised(tile, work);
            tile = work;
        }
    }
}

// Each pixel depends on itself alone, so src and dst may be the same bitmap. A value of 200
// becomes 55; alpha is kept, so transparent areas stay transparent.
void CImageEffect::InverseColor(Bitmap* src, Bitmap* dst)
{
    PixelPair px(src, dst);
    if (!px.Locked())
        return;
    for (int y = 0; y < px.Height(); ++y)
        for (int x = 0; x < px.Width(); ++x) {
            const BYTE* s = px.In(x, y);
            BYTE* d = px.Out(x, y);
            d[0] = BYTE(255 - s[0]);
            d[1] = BYTE(255 - s[1]);
            d[2] = BYTE(255 - s[2]);
            d[3] = s[3];
        }
}

// Sets each colour channel to its difference from the lower-right neighbour plus kRaisedBase, so
// even areas turn into one flat tone and edges stand out.
void CImageEffect::Raised(Bitmap* src, Bitmap* dst)
{
    // Below 2 pixels either way there is no lower-right neighbour to compare with.
    if (!src || src->GetWidth() < 2 || src->GetHeight() < 2)
        return;
    PixelPair px(src, dst);
    if (!px.Locked())
        return;
    const int w = px.Width();
    const int h = px.Height();
    for (int y = 0; y < h - 1; ++y) {
        for (int x = 0; x < w - 1; ++x) {
            // In place the lower-right neighbour is still unwritten here.
            const BYTE* s = px.In(x, y);
            const BYTE* n = px.In(x + 1, y + 1);
            BYTE out[4];
            for (int c = 0; c < 3; ++c) {
                const int v = std::abs(int(s[c]) - int(n[c]) + kRaisedBase);
                // Limited before the cast, because a BYTE would wrap: 300 would become 44.
                out[c] = BYTE(std::clamp(v, int(kRaisedFloor), 255));
            }
            out[3] = s[3];
            std::copy(out, out + 4, px.Out(x, y));
        }
        // The last column has no right neighbour and repeats the result beside it. In place this
        // is in order, as the row above has already read the old value.
        std::copy(px.Out(w - 2, y), px.Out(w - 2, y) + 4, px.Out(w - 1, y));
    }
    // Runs after all other rows, so the corner pixel also gets a finished value, from (w - 1, h -
    // 2).
    for (int x = 0; x < w; ++x)
        std::copy(px.Out(x, h - 2), px.Out(x, h - 2) + 4, px.Out(x, h - 1));
}
