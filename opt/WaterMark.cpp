/*
 * Puts an image, a text or both in the middle of a picture and, in mode 2, scatters further copies
 * over it. COption::WriteWaterMark copies the settings under the option lock and passes them to
 * DrawWaterMark, which gets the number of copies from GetWaterMarkCopies and each position from
 * GetWaterMarkPlace. The one random function handed down supplies every position, so the order of
 * drawing is part of the result: image copies come first, then text copies. Changing that order
 * moves the copies even with the same generator.
 */
#include "opt/WaterMark.h"

#include "assetlib/ResMgr.h"
#include "gdiplus/Graphics.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <random>

namespace {

constexpr int TILE_PIXELS = 256;
constexpr Gdiplus::REAL ALPHA_SCALE = 0.003921569f; // 1 / 255

// The user's image, or the program's logo when it does not load.
std::unique_ptr<Gdiplus::Bitmap> LoadWaterMarkImage(const CString& path)
{
    std::unique_ptr<Gdiplus::Bitmap> image;
    if (!path.IsEmpty())
        image = std::make_unique<Gdiplus::Bitmap>(path.ToWide().c_str(), FALSE);
    // A bitmap made from an unreadable file is still an object; the failure shows only in its
    // status or in a zero size. An empty path leaves the pointer null and also falls through to
    // the logo.
    if (image && image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0 && image->GetHeight() > 0)
        return image;
    if (!theRes || theRes->m_hLogoIcon.isNull())
        return nullptr;
    // FromHICON gives a new bitmap that the caller must delete; reset takes it over and frees the
    // user's failed image at the same time.
    image.reset(Gdiplus::Bitmap::FromHICON(theRes->m_hLogoIcon));
    if (!image || image->GetWidth() == 0 || image->GetHeight() == 0)
        return nullptr;
    return image;
}

void DrawImageAt(Gdiplus::Graphics& g, Gdiplus::Bitmap* image, int x, int y, const Gdiplus::ImageAttributes* attributes)
{
    const Gdiplus::INT w = Gdiplus::INT(image->GetWidth());
    const Gdiplus::INT h = Gdiplus::INT(image->GetHeight());
    // Source and target have the same pixel size, so the resolution stored in an image file does
    // not scale the drawing.
    g.DrawImage(image, Gdiplus::Rect(x, y, w, h), 0, 0, w, h, Gdiplus::UnitPixel, attributes);
}

} // namespace

int GetWaterMarkCopies(int W, int H)
{
    // In 64 bits: a mosaic of more than 46341 pixels a side would overflow.
    const long long n = (long long)W * (long long)H / WATER_MARK_PIXELS_PER_COPY;
    // A picture of 2560 x 1280 gets 4 copies; one of 256 x 256 divides to 0 and is raised to 1.
    // The upper bound is half the int range because the text loop doubles the number.
    return int(std::clamp(n, 1LL, (long long)INT32_MAX / 2));
}

std::optional<CPoint> GetWaterMarkPlace(int rangeX, int rangeY, const WaterMarkRandom& random)
{
    // Also keeps the remainders below from dividing by zero. No random number is used up in this
    // case.
    if (rangeX <= 0 || rangeY <= 0)
        return std::nullopt;
    // Two statements fix the order of the draws; as arguments of one call they could be evaluated
    // in either order.
    const int x = int(random() % unsigned(rangeX));
    const int y = int(random() % unsigned(rangeY));
    return CPoint(x, y);
}

void DrawWaterMark(const COption::WATER_MARK& mark, Gdiplus::Graphics& g, CSize tiles, const WaterMarkRandom& random)
{
    const int W = tiles.cx * TILE_PIXELS;
    const int H = tiles.cy * TILE_PIXELS;
    Gdiplus::ImageAttributes withAlpha; // A
    Gdiplus::ImageAttributes plain;     // B

    // Image part.
    std::unique_ptr<Gdiplus::Bitmap> image;
    // Without an image these stay at the centre and h stays 0, so the text then starts at the
    // middle line.
    int x0 = W / 2;
    int y0 = H / 2;
    int w = 0;
    int h = 0;
    if (mark.m_bImage)
        image = LoadWaterMarkImage(mark.m_strImage);
    if (image) {
        w = int(image->GetWidth());
        h = int(image->GetHeight());
        // The image has no opacity setting of its own: it takes the alpha of the text colour.
        const BYTE a = mark.m_font.m_color.GetA();
        if (a != 255) {
            Gdiplus::ColorMatrix matrix{};
            for (int i = 0; i < 5; ++i)
                matrix.m[i][i] = 1.0f;
            // The identity matrix keeps the colours and this element scales the alpha: 128 gives
            // about 0.502.
            matrix.m[3][3] = Gdiplus::REAL(a) * ALPHA_SCALE;
            withAlpha.SetColorMatrix(&matrix, Gdiplus::ColorMatrixFlagsDefault, Gdiplus::ColorAdjustTypeBitmap);
        }
        x0 = W / 2 - w / 2;
        y0 = H / 2 - h / 2;
        // In mode 2 the centre image keeps its own opacity and only the scattered copies are
        // faded.
        DrawImageAt(g, image.get(), x0, y0, mark.m_nMode == 2 ? &plain : &withAlpha);
    }

    // Text part.
    CGdiFont font(mark.m_font);
    const std::wstring text = mark.m_strText.ToWide();
    Gdiplus::REAL tw = 0;
    Gdiplus::REAL th = 0;
    if (mark.m_bText) {
        font.CreateFontA();
        Gdiplus::RectF box;
        g.MeasureString(text.c_str(), Gdiplus::INT(text.size()), font.GetFont(), Gdiplus::PointF(0, 0), &box);
        tw = box.Width;
        th = box.Height;
        // Centred across, with its top at the image's lower edge: a text 301 wide on 1024 starts
        // at 361.
        const Gdiplus::PointF at(std::trunc((Gdiplus::REAL(W) - tw) * 0.5f), Gdiplus::REAL(y0 + h));
        g.DrawString(text.c_str(), Gdiplus::INT(text.size()), font.GetFont(), at, font.GetFormat(), font.GetBrush());
    }

    // Random copies. The shared text style is left as it was: the copies are
    // written in the watermark's own font, and every later label would turn
    // italic otherwise.
    if (mark.m_nMode != 2)
        return;
    const int n = GetWaterMarkCopies(W, H);
    if (image) {
        for (int i = 0; i < n; ++i) {
            // The ranges are the same on each pass, so a first refusal holds for the rest and ends
            // the loop.
            const auto place = GetWaterMarkPlace(W - w, H - h, random);
            if (!place)
                break;
            DrawImageAt(g, image.get(), place->x, place->y, &withAlpha);
        }
    }
    if (mark.m_bText) {
        const int rangeX = int(std::trunc(Gdiplus::REAL(W) - tw));
        const int rangeY = int(std::trunc(Gdiplus::REAL(H) - th));
        for (int i = 0; i < std::max(1, 2 * n); ++i) {
            const auto place = GetWaterMarkPlace(rangeX, rangeY, random);
            if (!place)
                break;
            g.DrawString(text.c_str(), Gdiplus::INT(text.size()), font.GetFont(),
                         Gdiplus::PointF(Gdiplus::REAL(place->x), Gdiplus::REAL(place->y)), font.GetFormat(),
                         font.GetBrush());
        }
    }
}

void COption::WriteWaterMark(Gdiplus::Graphics& graphics, CSize size)
{
    // A generator of its own: the program-wide one is not reseeded.
    std::mt19937 generator(static_cast<std::mt19937::result_type>(std::time(nullptr) * 10));
    WriteWaterMark(graphics, size, [&generator] { return unsigned(generator()); });
}

void COption::WriteWaterMark(Gdiplus::Graphics& graphics, CSize size, const std::function<unsigned()>& random)
{
    // The mosaic export draws on its worker: take a copy under the lock and
    // draw from it.
    WATER_MARK mark;
    {
        // The inner block gives the lock back before the drawing starts.
        CSingleLock lock(&m_lock, TRUE);
        mark = m_WaterMark;
    }
    DrawWaterMark(mark, graphics, size, random);
}
