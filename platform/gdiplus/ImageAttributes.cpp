/*
 * Stores colour adjustments in one slot per category and runs pixels through them. The setters and
 * clearers find their slot through For and only change stored values, so no pixel is touched until
 * Apply is called. Reading goes through Effective, which falls back to the default slot. Both
 * forms of Apply build the gamma table first and pass it to ApplyTo, which does the work for one
 * pixel.
 */
#include "gdiplus/ImageAttributes.h"

#include <algorithm>
#include <cmath>

namespace Gdiplus {

namespace {

// Rounds before clamping, with halves going away from zero: 127.5 gives 128, 260 gives 255 and -3
// gives 0.
BYTE Clamp255(double v) { return BYTE(std::clamp(std::lround(v), 0L, 255L)); }

bool InRange(BYTE v, BYTE lo, BYTE hi) { return v >= lo && v <= hi; }

} // namespace

ImageAttributes::Settings* ImageAttributes::For(ColorAdjustType type)
{
    if (type < ColorAdjustTypeDefault || type >= ColorAdjustTypeCount)
        return nullptr;
    return &m_settings[size_t(type)];
}

// Unlike For, this cannot fail: the default type and types out of range read slot 0. Since the
// choice rests on Any, clearing the last setting of a category puts it back on the default's
// settings.
const ImageAttributes::Settings& ImageAttributes::Effective(ColorAdjustType type) const
{
    const size_t i = (type > ColorAdjustTypeDefault && type < ColorAdjustTypeCount) ? size_t(type) : 0;
    return m_settings[i].Any() ? m_settings[i] : m_settings[0];
}

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    s->keyOn = true;
    s->keyLow = low;
    s->keyHigh = high;
    return Ok;
}

Status ImageAttributes::ClearColorKey(ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    // Only the switch goes off. The key colours stay stored but are not read until SetColorKey
    // writes new ones.
    s->keyOn = false;
    return Ok;
}

Status ImageAttributes::SetColorMatrix(const ColorMatrix* matrix, ColorMatrixFlags flags, ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s || !matrix)
        return InvalidParameter;
    s->matrixOn = true;
    s->matrix = *matrix;
    s->matrixFlags = flags;
    return Ok;
}

Status ImageAttributes::ClearColorMatrix(ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    s->matrixOn = false;
    return Ok;
}

Status ImageAttributes::SetGamma(REAL gamma, ColorAdjustType type)
{
    Settings* s = For(type);
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!s || !(gamma > 0))
        return InvalidParameter;
    s->gammaOn = true;
    s->gamma = gamma;
    return Ok;
}

Status ImageAttributes::ClearGamma(ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    s->gammaOn = false;
    return Ok;
}

Status ImageAttributes::SetOutputChannel(ColorChannelFlags channel, ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s || channel < ColorChannelFlagsC || channel >= ColorChannelFlagsLast)
        return InvalidParameter;
    s->channelOn = true;
    s->channel = channel;
    return Ok;
}

Status ImageAttributes::ClearOutputChannel(ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    s->channelOn = false;
    return Ok;
}

Status ImageAttributes::SetWrapMode(WrapMode, const Color&, BOOL) { return Ok; }

Status ImageAttributes::Reset(ColorAdjustType type)
{
    Settings* s = For(type);
    if (!s)
        return InvalidParameter;
    *s = Settings();
    return Ok;
}

bool ImageAttributes::IsIdentity(ColorAdjustType type) const { return !Effective(type).Any(); }

namespace {

// One entry per byte value, so an image needs 256 pow calls however many pixels it has. With gamma
// 2, entry 128 becomes 64. The initial gamma of 1 gives each value back unchanged.
std::array<BYTE, 256> GammaTable(REAL gamma)
{
    std::array<BYTE, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = Clamp255(255.0 * std::pow(c / 255.0, double(gamma)));
    return table;
}

} // namespace

ARGB ImageAttributes::Apply(ARGB pixel, ColorAdjustType type) const
{
    const Settings& s = Effective(type);
    const std::array<BYTE, 256> gamma = GammaTable(s.gamma);
    return ApplyTo(pixel, s, gamma.data());
}

ARGB ImageAttributes::ApplyTo(ARGB pixel, const Settings& s, const BYTE* gammaTable)
{
    BYTE a = BYTE(pixel >> 24), r = BYTE(pixel >> 16), g = BYTE(pixel >> 8), b = BYTE(pixel);

    // Both bounds count as inside and alpha is not tested. A channel whose low is above its high
    // matches nothing. Returning here keeps the offsets of the matrix from making a keyed pixel
    // visible again.
    if (s.keyOn && InRange(r, s.keyLow.GetR(), s.keyHigh.GetR()) && InRange(g, s.keyLow.GetG(), s.keyHigh.GetG()) &&
        InRange(b, s.keyLow.GetB(), s.keyHigh.GetB()))
        return 0;

    if (s.matrixOn && !(s.matrixFlags == ColorMatrixFlagsSkipGrays && r == g && g == b)) {
        const double in[5] = {r / 255.0, g / 255.0, b / 255.0, a / 255.0, 1.0};
        // Sums go into a separate array so that each output channel reads the original inputs. Row
        // 4 of the matrix meets the constant 1 and acts as an offset: 0.2 in m[4][0] adds 51 to
        // red. The fifth column is not read.
        double out[4] = {};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 5; ++i)
                out[j] += in[i] * s.matrix.m[i][j];
        r = Clamp255(out[0] * 255.0);
        g = Clamp255(out[1] * 255.0);
        b = Clamp255(out[2] * 255.0);
        a = Clamp255(out[3] * 255.0);
    }

    if (s.gammaOn) {
        r = gammaTable[r];
        g = gammaTable[g];
        b = gammaTable[b];
    }

    if (s.channelOn) {
        const int k = 255 - std::max({r, g, b});
        int value = k;
        // For r, g, b = 200, 100, 50, k is 55. Magenta starts as 155, loses k, and is scaled to
        // 100 * 255 / 200 = 127.5, rounded to 128, so the pixel is drawn as grey 127.
        if (s.channel != ColorChannelFlagsK) {
            const int c = s.channel == ColorChannelFlagsC ? 255 - r : s.channel == ColorChannelFlagsM ? 255 - g : 255 - b;
            // Pure black has k = 255, which would divide by zero. Its ink is all in K, so the
            // colour channels get 0 and draw as white.
            value = k == 255 ? 0 : int(std::lround((c - k) * 255.0 / (255 - k)));
        }
        r = g = b = BYTE(255 - value);
    }
    return Color::MakeARGB(a, r, g, b);
}

QImage ImageAttributes::Apply(const QImage& image, ColorAdjustType type) const
{
    // ApplyTo needs straight alpha in 32-bit ARGB values, which this format gives whatever the
    // input was. The result may share its data with the caller's image until the first scanLine
    // call detaches it, so the source keeps its pixels.
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    if (IsIdentity(type))
        return out;
    const Settings& s = Effective(type);
    const std::array<BYTE, 256> gamma = GammaTable(s.gamma);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<ARGB*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            row[x] = ApplyTo(row[x], s, gamma.data());
    }
    return out;
}

} // namespace Gdiplus
