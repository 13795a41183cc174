/*
 * Supplies the plain vocabulary that drawing code passes around: status and mode enumerations, a
 * packed colour, float and integer geometry, and the records used for bitmap access and image
 * metadata. All of it is header-only. The geometry types come in pairs, REAL and INT, with nearly
 * the same operations, and none of them owns memory. Rectangles are stored as origin plus size,
 * and their right and bottom edges are computed on demand, so a rectangle may hold a zero or
 * negative size; IsEmptyArea is the test for that, and Intersect and Union return its negation.
 */
#pragma once
// The GDI+ value types, enumerations and status codes, with GDI+'s names,
// numbers and layouts (a Color is one ARGB word; points, sizes and
// rectangles are plain floats or ints).

#include "win/Types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// Class ids are global names on Windows; the encoders are told apart by them.
struct GUID {
    // The fields add up to 4 + 2 + 2 + 8 = 16 bytes with no padding between them, which is what
    // lets the equality operator compare raw memory. A field added or resized so that padding
    // appears would make equal ids compare unequal.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    friend bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
};
using CLSID = GUID;

namespace Gdiplus {

using REAL = float;
using INT = int;
using UINT = ::UINT;
using ARGB = std::uint32_t;
using PROPID = ULONG;
using GraphicsState = UINT;
using GraphicsContainer = UINT;
using PixelFormat = INT;

// Ok is zero and the rest are failures, so a bare truth test on a Status reads backwards. Callers
// compare with Ok by name, as the arc and curve calls in Graphics do.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
};

// Graphics::SetPageUnit accepts only the world, display and pixel units, and the DrawImage
// overloads that take a unit accept only UnitPixel. Other values come back as NotImplemented.
enum Unit {
    UnitWorld = 0,
    UnitDisplay = 1,
    UnitPixel = 2,
    UnitPoint = 3,
    UnitInch = 4,
    UnitDocument = 5,
    UnitMillimeter = 6,
};

// The styles are bits: bold 1 and italic 2 combine to 3, which is FontStyleBoldItalic. Test a
// single style with a mask, not with equality.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};

enum StringAlignment {
    StringAlignmentNear = 0,
    StringAlignmentCenter = 1,
    StringAlignmentFar = 2,
};

// Each value is a separate bit, so flags are combined with a bitwise or. The enumeration is
// unscoped, so the combined value is an integer and needs a cast to become a StringFormatFlags
// again.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x0001,
    StringFormatFlagsDirectionVertical = 0x0002,
    StringFormatFlagsNoFitBlackBox = 0x0004,
    StringFormatFlagsDisplayFormatControl = 0x0020,
    StringFormatFlagsNoFontFallback = 0x0400,
    StringFormatFlagsMeasureTrailingSpaces = 0x0800,
    StringFormatFlagsNoWrap = 0x1000,
    StringFormatFlagsLineLimit = 0x2000,
    StringFormatFlagsNoClip = 0x4000,
};

enum StringTrimming {
    StringTrimmingNone = 0,
    StringTrimmingCharacter = 1,
    StringTrimmingWord = 2,
    StringTrimmingEllipsisCharacter = 3,
    StringTrimmingEllipsisWord = 4,
    StringTrimmingEllipsisPath = 5,
};

enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };

enum QualityMode { QualityModeInvalid = -1, QualityModeDefault = 0, QualityModeLow = 1, QualityModeHigh = 2 };

// SmoothingModeAntiAlias and SmoothingModeAntiAlias8x4 share the value 4, so code cannot tell them
// apart and a switch may name only one of them.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x4 = 4,
    SmoothingModeAntiAlias8x8 = 5,
};

// Graphics::SetInterpolationMode refuses the invalid value and stores bilinear in place of the
// default, then reduces the choice to smooth or not smooth for the painter.
enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};

enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};

enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };

enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};

enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};

// Order matters as soon as two transforms are combined: a prepended one acts on points before the
// existing transform, an appended one after it.
enum MatrixOrder { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };

// The current area is the left operand and the new one the right. Exclude keeps the current area
// minus the new one, and Complement keeps the new area minus the current one.
enum CombineMode {
    CombineModeReplace = 0,
    CombineModeIntersect = 1,
    CombineModeUnion = 2,
    CombineModeXor = 3,
    CombineModeExclude = 4,
    CombineModeComplement = 5,
};

enum DashStyle {
    DashStyleSolid = 0,
    DashStyleDash = 1,
    DashStyleDot = 2,
    DashStyleDashDot = 3,
    DashStyleDashDotDot = 4,
    DashStyleCustom = 5,
};

// The numbering skips 1, so these values cannot be used as consecutive indexes. Flat, round and
// triangle have the same numbers here as in LineCap.
enum DashCap { DashCapFlat = 0, DashCapRound = 2, DashCapTriangle = 3 };

enum LineCap {
    LineCapFlat = 0,
    LineCapSquare = 1,
    LineCapRound = 2,
    LineCapTriangle = 3,
    LineCapNoAnchor = 0x10,
    LineCapSquareAnchor = 0x11,
    LineCapRoundAnchor = 0x12,
    LineCapDiamondAnchor = 0x13,
    LineCapArrowAnchor = 0x14,
};

enum LineJoin { LineJoinMiter = 0, LineJoinBevel = 1, LineJoinRound = 2, LineJoinMiterClipped = 3 };

enum PenAlignment { PenAlignmentCenter = 0, PenAlignmentInset = 1 };

enum BrushType {
    BrushTypeSolidColor = 0,
    BrushTypeHatchFill = 1,
    BrushTypeTextureFill = 2,
    BrushTypePathGradient = 3,
    BrushTypeLinearGradient = 4,
};

// Only the first value is written out and the others count up from it to WrapModeClamp at 4, so
// inserting or reordering a name renumbers those after it.
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX, WrapModeTileFlipY, WrapModeTileFlipXY, WrapModeClamp };

enum LinearGradientMode {
    LinearGradientModeHorizontal = 0,
    LinearGradientModeVertical = 1,
    LinearGradientModeForwardDiagonal = 2,
    LinearGradientModeBackwardDiagonal = 3,
};

// The categories run from 0 to 4, which makes ColorAdjustTypeCount the right length for a table
// indexed by category. ColorAdjustTypeAny lies beyond such a table.
enum ColorAdjustType {
    ColorAdjustTypeDefault = 0,
    ColorAdjustTypeBitmap = 1,
    ColorAdjustTypeBrush = 2,
    ColorAdjustTypePen = 3,
    ColorAdjustTypeText = 4,
    ColorAdjustTypeCount = 5,
    ColorAdjustTypeAny = 6,
};

enum ColorMatrixFlags { ColorMatrixFlagsDefault = 0, ColorMatrixFlagsSkipGrays = 1, ColorMatrixFlagsAltGray = 2 };

enum ColorChannelFlags {
    ColorChannelFlagsC = 0,
    ColorChannelFlagsM = 1,
    ColorChannelFlagsY = 2,
    ColorChannelFlagsK = 3,
    ColorChannelFlagsLast = 4,
};

// These are bits: reading and writing together is 1 | 2 = 3, a value with no name of its own.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };

enum ImageType { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

// Eight distinct values cover the quarter turns with and without a mirror. The last two names are
// aliases, because a vertical flip equals a half turn plus a horizontal flip, and flipping both
// ways equals a half turn. A switch that lists an alias beside its twin does not compile.
enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
};

// Pixel formats with GDI+'s numbers; the ones the system uses are built.
constexpr PixelFormat PixelFormatUndefined = 0;
// The second lowest byte of each format number holds the bits per pixel, and GetPixelFormatSize
// depends on that.
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// Takes bits 8 to 15 of the format number. For 0x00021808 the shift gives 0x218 and the mask
// leaves 0x18, which is 24 bits per pixel. The result is in bits, so divide by 8 for bytes. An
// undefined format gives 0.
constexpr UINT GetPixelFormatSize(PixelFormat format) { return (UINT(format) >> 8) & 0xFF; }

// Hatch styles, numbered as GDI+ numbers them.
enum HatchStyle {
    // The numbers have gaps, and HatchStyleLargeGrid is the same value as HatchStyleCross. Being
    // between HatchStyleMin and HatchStyleMax therefore does not prove that a number has a name
    // here.
    HatchStyleHorizontal = 0,
    HatchStyleVertical = 1,
    HatchStyleForwardDiagonal = 2,
    HatchStyleBackwardDiagonal = 3,
    HatchStyleCross = 4,
    HatchStyleDiagonalCross = 5,
    HatchStyle05Percent = 6,
    HatchStyle10Percent = 7,
    HatchStyle20Percent = 8,
    HatchStyle25Percent = 9,
    HatchStyle30Percent = 10,
    HatchStyle40Percent = 11,
    HatchStyle50Percent = 12,
    HatchStyle60Percent = 13,
    HatchStyle70Percent = 14,
    HatchStyle75Percent = 15,
    HatchStyle80Percent = 16,
    HatchStyle90Percent = 17,
    HatchStyleDottedGrid = 43,
    HatchStyleDottedDiamond = 44,
    HatchStyleSmallCheckerBoard = 49,
    HatchStyleLargeCheckerBoard = 50,
    HatchStyleSolidDiamond = 52,
    HatchStyleLargeGrid = 4,
    HatchStyleMin = 0,
    HatchStyleMax = 52,
};

using ::CLSID;
using ::GUID;

// One 32-bit word holds the whole colour, with alpha in the top byte, then red, green and blue.
// Colours are not premultiplied by this class: the channels are kept just as they are given.
class Color {
public:
    enum : ARGB {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Lime = 0xFF00FF00,
        Blue = 0xFF0000FF,
        Yellow = 0xFFFFFF00,
        Cyan = 0xFF00FFFF,
        Magenta = 0xFFFF00FF,
        Gray = 0xFF808080,
        // Alpha is zero but the colour channels are full, so this is not equal to a Color built
        // from the word 0, although both have no opacity.
        Transparent = 0x00FFFFFF,
    };
    enum { AlphaShift = 24, RedShift = 16, GreenShift = 8, BlueShift = 0 };

    // A default colour is opaque black, not transparent.
    Color() : Argb(Black) {}
    Color(BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : Argb(MakeARGB(a, r, g, b)) {}
    // Not explicit, so a raw ARGB word or one of the named constants converts to a Color where one
    // is expected. The word must carry its own alpha: 0x00FF0000 is a red with no opacity.
    Color(ARGB argb) : Argb(argb) {}

    // Shifting brings the wanted channel down to the low eight bits and the cast to BYTE drops
    // everything above them. The other channel getters work the same way.
    BYTE GetA() const { return BYTE(Argb >> AlphaShift); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetR() const { return BYTE(Argb >> RedShift); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetG() const { return BYTE(Argb >> GreenShift); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetB() const { return BYTE(Argb >> BlueShift); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return Argb; }
    void SetValue(ARGB argb) { Argb = argb; }
    // A COLORREF keeps red in its low byte and has no alpha, so the channels are repacked and the
    // result is made opaque: 0x000000FF becomes 0xFFFF0000.
    void SetFromCOLORREF(COLORREF rgb) { Argb = MakeARGB(255, GetRValue(rgb), GetGValue(rgb), GetBValue(rgb)); }
    // Alpha is lost here, so going through COLORREF and back turns a translucent colour opaque.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }

    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each channel is widened to ARGB before the shift. A BYTE would otherwise be promoted to
        // a signed int, and 255 shifted left by 24 does not fit in one. For example 255, 0, 128, 0
        // packs to 0xFF008000, the value of Green.
        return (ARGB(a) << AlphaShift) | (ARGB(r) << RedShift) | (ARGB(g) << GreenShift) | (ARGB(b) << BlueShift);
    }

    friend bool operator==(const Color& a, const Color& b) { return a.Argb == b.Argb; }

protected:
    ARGB Argb;
};

class SizeF {
public:
    SizeF() : Width(0), Height(0) {}
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
    SizeF operator+(const SizeF& s) const { return SizeF(Width + s.Width, Height + s.Height); }
    SizeF operator-(const SizeF& s) const { return SizeF(Width - s.Width, Height - s.Height); }
    // Compares the floats exactly, without a tolerance, so sizes that reach the same value by
    // different arithmetic may differ in the last bit. PointF and RectF compare the same way.
    BOOL Equals(const SizeF& s) const { return Width == s.Width && Height == s.Height; }
    // Both sides must be zero: a size of 0 by 5 is not empty here, while a rectangle of that size
    // does count as empty in IsEmptyArea.
    BOOL Empty() const { return Width == 0 && Height == 0; }
    friend bool operator==(const SizeF& a, const SizeF& b) { return a.Equals(b); }
    REAL Width, Height;
};

class Size {
public:
    Size() : Width(0), Height(0) {}
    Size(INT w, INT h) : Width(w), Height(h) {}
    Size operator+(const Size& s) const { return Size(Width + s.Width, Height + s.Height); }
    Size operator-(const Size& s) const { return Size(Width - s.Width, Height - s.Height); }
    BOOL Equals(const Size& s) const { return Width == s.Width && Height == s.Height; }
    BOOL Empty() const { return Width == 0 && Height == 0; }
    friend bool operator==(const Size& a, const Size& b) { return a.Equals(b); }
    INT Width, Height;
};

class PointF {
public:
    PointF() : X(0), Y(0) {}
    PointF(REAL x, REAL y) : X(x), Y(y) {}
    // Explicit, so a size is never taken for a position by accident in a call that expects a
    // point.
    explicit PointF(const SizeF& s) : X(s.Width), Y(s.Height) {}
    PointF operator+(const PointF& p) const { return PointF(X + p.X, Y + p.Y); }
    PointF operator-(const PointF& p) const { return PointF(X - p.X, Y - p.Y); }
    BOOL Equals(const PointF& p) const { return X == p.X && Y == p.Y; }
    friend bool operator==(const PointF& a, const PointF& b) { return a.Equals(b); }
    REAL X, Y;
};

class Point {
public:
    Point() : X(0), Y(0) {}
    Point(INT x, INT y) : X(x), Y(y) {}
    explicit Point(const Size& s) : X(s.Width), Y(s.Height) {}
    Point operator+(const Point& p) const { return Point(X + p.X, Y + p.Y); }
    Point operator-(const Point& p) const { return Point(X - p.X, Y - p.Y); }
    BOOL Equals(const Point& p) const { return X == p.X && Y == p.Y; }
    friend bool operator==(const Point& a, const Point& b) { return a.Equals(b); }
    INT X, Y;
};

class RectF {
public:
    RectF() : X(0), Y(0), Width(0), Height(0) {}
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    RectF(const PointF& p, const SizeF& s) : X(p.X), Y(p.Y), Width(s.Width), Height(s.Height) {}

    // Returns a new heap object that the caller owns and must delete.
    RectF* Clone() const { return new RectF(*this); }
    void GetLocation(PointF* p) const { *p = PointF(X, Y); }
    void GetSize(SizeF* s) const { *s = SizeF(Width, Height); }
    void GetBounds(RectF* r) const { *r = *this; }
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    BOOL Equals(const RectF& r) const { return X == r.X && Y == r.Y && Width == r.Width && Height == r.Height; }
    // The left and top edges are inside, the right and bottom edges outside. A rectangle at 0, 0
    // of size 10 by 10 contains 0, 0 but not 10, 10, so adjoining rectangles do not both claim a
    // shared edge.
    BOOL Contains(REAL x, REAL y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    BOOL Contains(const PointF& p) const { return Contains(p.X, p.Y); }
    BOOL Contains(const RectF& r) const
    {
        // Edges may coincide here, so a rectangle contains itself, unlike the point test where the
        // far edges are excluded.
        return X <= r.X && r.GetRight() <= GetRight() && Y <= r.Y && r.GetBottom() <= GetBottom();
    }
    // Moves each side outward by the given amount, so the size grows by twice that and the centre
    // stays put. Negative amounts shrink: a width of 10 inflated by -6 becomes -2, which
    // IsEmptyArea reports as empty.
    void Inflate(REAL dx, REAL dy)
    {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Inflate(const PointF& p) { Inflate(p.X, p.Y); }
    void Offset(REAL dx, REAL dy)
    {
        X += dx;
        Y += dy;
    }
    void Offset(const PointF& p) { Offset(p.X, p.Y); }
    BOOL Intersect(const RectF& r) { return Intersect(*this, *this, r); }
    static BOOL Intersect(RectF& c, const RectF& a, const RectF& b)
    {
        // All four edges are computed before c is written, because the member overload passes the
        // same rectangle as both c and a.
        const REAL right = std::min(a.GetRight(), b.GetRight());
        const REAL bottom = std::min(a.GetBottom(), b.GetBottom());
        const REAL left = std::max(a.GetLeft(), b.GetLeft());
        const REAL top = std::max(a.GetTop(), b.GetTop());
        // The result is stored even when the rectangles do not meet. Spans 0 to 10 and 20 to 30
        // give left 20 and width -10, and the function returns false, so check the return value
        // before using c.
        c = RectF(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    BOOL IntersectsWith(const RectF& r) const
    {
        // The comparisons are strict, so rectangles that merely touch along an edge do not
        // intersect.
        return GetLeft() < r.GetRight() && GetTop() < r.GetBottom() && GetRight() > r.GetLeft() && GetBottom() > r.GetTop();
    }
    static BOOL Union(RectF& c, const RectF& a, const RectF& b)
    {
        // Builds the smallest rectangle around both inputs, which also covers any gap between
        // them. An empty input is not skipped: its position still stretches the result.
        const REAL right = std::max(a.GetRight(), b.GetRight());
        const REAL bottom = std::max(a.GetBottom(), b.GetBottom());
        const REAL left = std::min(a.GetLeft(), b.GetLeft());
        const REAL top = std::min(a.GetTop(), b.GetTop());
        c = RectF(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    friend bool operator==(const RectF& a, const RectF& b) { return a.Equals(b); }

    REAL X, Y, Width, Height;
};

class Rect {
public:
    Rect() : X(0), Y(0), Width(0), Height(0) {}
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    Rect(const Point& p, const Size& s) : X(p.X), Y(p.Y), Width(s.Width), Height(s.Height) {}

    Rect* Clone() const { return new Rect(*this); }
    void GetLocation(Point* p) const { *p = Point(X, Y); }
    void GetSize(Size* s) const { *s = Size(Width, Height); }
    void GetBounds(Rect* r) const { *r = *this; }
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    // The sum is done in INT, so position plus size must stay within the range of INT; the
    // containment, intersection and union code rests on these edges.
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
    BOOL IsEmptyArea() const { return Width <= 0 || Height <= 0; }
    BOOL Equals(const Rect& r) const { return X == r.X && Y == r.Y && Width == r.Width && Height == r.Height; }
    BOOL Contains(INT x, INT y) const { return x >= X && x < X + Width && y >= Y && y < Y + Height; }
    BOOL Contains(const Point& p) const { return Contains(p.X, p.Y); }
    BOOL Contains(const Rect& r) const
    {
        return X <= r.X && r.GetRight() <= GetRight() && Y <= r.Y && r.GetBottom() <= GetBottom();
    }
    void Inflate(INT dx, INT dy)
    {
        X -= dx;
        Y -= dy;
        Width += 2 * dx;
        Height += 2 * dy;
    }
    void Offset(INT dx, INT dy)
    {
        X += dx;
        Y += dy;
    }
    void Offset(const Point& p) { Offset(p.X, p.Y); }
    BOOL Intersect(const Rect& r) { return Intersect(*this, *this, r); }
    static BOOL Intersect(Rect& c, const Rect& a, const Rect& b)
    {
        // As in RectF, the edges are taken first so that c may be the same object as a or b.
        const INT right = std::min(a.GetRight(), b.GetRight());
        const INT bottom = std::min(a.GetBottom(), b.GetBottom());
        const INT left = std::max(a.GetLeft(), b.GetLeft());
        const INT top = std::max(a.GetTop(), b.GetTop());
        c = Rect(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    BOOL IntersectsWith(const Rect& r) const
    {
        return GetLeft() < r.GetRight() && GetTop() < r.GetBottom() && GetRight() > r.GetLeft() && GetBottom() > r.GetTop();
    }
    static BOOL Union(Rect& c, const Rect& a, const Rect& b)
    {
        const INT right = std::max(a.GetRight(), b.GetRight());
        const INT bottom = std::max(a.GetBottom(), b.GetBottom());
        const INT left = std::min(a.GetLeft(), b.GetLeft());
        const INT top = std::min(a.GetTop(), b.GetTop());
        c = Rect(left, top, right - left, bottom - top);
        return !c.IsEmptyArea();
    }
    friend bool operator==(const Rect& a, const Rect& b) { return a.Equals(b); }

    INT X, Y, Width, Height;
};

// A plain aggregate: a local one declared without an initialiser holds indeterminate numbers, so
// fill all 25 entries before use.
struct ColorMatrix {
    REAL m[5][5];
};

struct BitmapData {
    // GDI+ names the member after its type.
    UINT Width;
    UINT Height;
    // Distance in bytes from one row to the next. It can exceed the width times the pixel size
    // because of padding, and GDI+ lets it be negative for bottom-up images, so step through rows
    // with it rather than with a computed width.
    INT Stride;
    // The type is qualified because the member has the same name and hides it inside the struct.
    Gdiplus::PixelFormat PixelFormat;
    void* Scan0;
    std::uintptr_t Reserved;
};

// A GDI+ property item (EXIF tag): the value points to length bytes.
struct PropertyItem {
    // The struct neither allocates nor frees what value points to. Copying an item copies the
    // pointer, so both copies refer to the same bytes.
    PROPID id;
    ULONG length;
    WORD type;
    void* value;
};

// The type number tells a reader how to interpret the bytes behind PropertyItem::value; the length
// there counts bytes, not elements.
constexpr WORD PropertyTagTypeByte = 1;
constexpr WORD PropertyTagTypeASCII = 2;
constexpr WORD PropertyTagTypeShort = 3;
constexpr WORD PropertyTagTypeLong = 4;
constexpr WORD PropertyTagTypeRational = 5;
constexpr WORD PropertyTagTypeUndefined = 7;

constexpr PROPID PropertyTagEquipMake = 0x010F;
constexpr PROPID PropertyTagEquipModel = 0x0110;
constexpr PROPID PropertyTagDateTime = 0x0132;
constexpr PROPID PropertyTagCopyright = 0x8298;
constexpr PROPID PropertyTagExifDTOrig = 0x9003;
constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr PROPID PropertyTagLoopCount = 0x5101;

} // namespace Gdiplus
