#pragma once
// GDI+ image attributes: colour key, colour matrix, gamma and output channel
// per adjustment category. As in GDI+, a category with any setting of its
// own uses only its own settings; the others use the default category's.
//
// Pixel rules (on straight, not premultiplied, ARGB), in this order:
//   colour key      a pixel whose red, green and blue each lie in [low, high]
//                   becomes fully transparent (0x00000000)
//   colour matrix   [r g b a 1] / 255 × M, then ×255, rounded, clamped to
//                   0..255 (SkipGrays leaves pixels with r = g = b alone)
//   gamma           c' = 255 · (c / 255)^gamma on red, green and blue
//   output channel  the CMYK separation of the pixel (K = 255 − max(r, g, b),
//                   C, M, Y with K taken out) drawn as grey 255 − channel
// Alpha is kept by the gamma and the output channel.

#include "gdiplus/GdiplusTypes.h"

#include <QImage>
#include <array>

namespace Gdiplus {

class ImageAttributes {
public:
    ImageAttributes() = default;
    ImageAttributes* Clone() const { return new ImageAttributes(*this); }

    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags = ColorMatrixFlagsDefault,
                          ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorMatrix(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetGamma(REAL gamma, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearGamma(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetOutputChannel(ColorChannelFlags channel, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearOutputChannel(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetWrapMode(WrapMode mode, const Color& color = Color(), BOOL clamp = FALSE);
    Status Reset(ColorAdjustType type = ColorAdjustTypeDefault);
    Status GetLastStatus() const { return Ok; }

    // Whether anything would change pixels of the category.
    bool IsIdentity(ColorAdjustType type = ColorAdjustTypeBitmap) const;
    // One pixel through the category's settings.
    ARGB Apply(ARGB pixel, ColorAdjustType type = ColorAdjustTypeBitmap) const;
    // The image (any format) through the category's settings, as 32bppARGB.
    QImage Apply(const QImage& image, ColorAdjustType type = ColorAdjustTypeBitmap) const;

private:
    struct Settings {
        bool keyOn = false;
        Color keyLow, keyHigh;
        bool matrixOn = false;
        ColorMatrix matrix{};
        ColorMatrixFlags matrixFlags = ColorMatrixFlagsDefault;
        bool gammaOn = false;
        REAL gamma = 1.0f;
        bool channelOn = false;
        ColorChannelFlags channel = ColorChannelFlagsK;
        bool Any() const { return keyOn || matrixOn || gammaOn || channelOn; }
    };
    static ARGB ApplyTo(ARGB pixel, const Settings& s, const BYTE* gammaTable);
    Settings* For(ColorAdjustType type);
    const Settings& Effective(ColorAdjustType type) const;

    std::array<Settings, ColorAdjustTypeCount> m_settings{};
};

} // namespace Gdiplus
