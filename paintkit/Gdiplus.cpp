/*
 * Keeps the shared text state and its cached fonts and brushes, draws and measures text with them,
 * and loads, encodes and tags images. InitGdiplus has to succeed before text is drawn, because it
 * makes the first font and brush; the setters then swap m_pFont and m_pBrush under m_lock, which
 * the drawing calls hold too. ShadowTextPicture works apart from that state: it turns text into a
 * path, the path into single outlines, and these into a bitmap that reuses earlier strokes and
 * pixels. The image loaders meet in LoadImageFromBuffer, and encoding goes from extension to MIME
 * type to encoder class id.
 */
#include "paintkit/Gdiplus.h"

#include "assetlib/ResMgr.h"
#include "basekit/Resource.h"
#include "basekit/Trace.h"

#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fstream>
#include <locale.h>

// Starts null; the object must be assigned, and InitGdiplus called on it, before the shared text
// state is of use.
CGdiplus* theGdiplus = nullptr;

namespace {

constexpr const char* kNoticeTag = "本图片仅作研究交流,请合法使用.";
constexpr const char* kMakerTag = "Kestsoft";
constexpr const char* kModelTag = "Orvanta";

struct LocaleDeleter {
    void operator()(locale_t l) const { freelocale(l); }
};
using LocalePtr = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// Wide printf with numbers in the C locale and %s read as UTF-8.
std::wstring FormatWide(const wchar_t* fmt, va_list args)
{
    // newlocale takes over the duplicated locale and changes its number category only, so a
    // decimal comma in the process locale does not reach the labels.
    LocalePtr loc(newlocale(LC_NUMERIC_MASK, "C", duplocale(LC_GLOBAL_LOCALE)));
    if (loc) {
        // On success newlocale has consumed the old handle, so it is released, not freed, before
        // the new one is stored. On failure the first handle stays valid and in use.
        if (locale_t withCtype = newlocale(LC_CTYPE_MASK, "C.UTF-8", loc.get()))
            (void)loc.release(), loc.reset(withCtype);
    }
    // uselocale changes the calling thread only. A null here means nothing was switched, and the
    // restore below is skipped.
    const locale_t previous = loc ? uselocale(loc.get()) : locale_t(nullptr);
    std::wstring out;
    // vswprintf reports a buffer that is too small only as a negative result, without the length
    // needed, so the size grows by four: 512, 2048 and so on up to 524288. The next step would
    // pass the limit of 1048576. When no size works the result is empty.
    for (size_t size = CGdiplus::kDrawTextChars; size <= (size_t(1) << 20); size *= 4) {
        std::vector<wchar_t> buf(size);
        va_list copy;
        // Each attempt uses up its argument list, so every pass formats from a fresh copy.
        va_copy(copy, args);
        const int n = std::vswprintf(buf.data(), size, fmt, copy);
        va_end(copy);
        if (n >= 0) {
            out.assign(buf.data(), size_t(n));
            break;
        }
    }
    if (previous)
        uselocale(previous);
    return out;
}

// The text cut to what a buffer of 512 bytes of code page 936 holds (511
// and the terminator), never inside a character.
std::string CutToCp936Bytes(const std::string& utf8, size_t maxBytes)
{
    // Counts code page 936 bytes while stepping through UTF-8. With maxBytes 511, 255 characters
    // of two bytes make 510; one ASCII letter still fits, but another two-byte character would
    // make 512 and ends the loop.
    size_t bytes = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        // The lead byte gives the length of the sequence. A stray continuation byte (0x80 to 0xBF)
        // counts as one, so the loop always moves forward.
        size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        // A sequence broken off at the end of the text is shortened, so i never passes the end.
        len = std::min(len, utf8.size() - i);
        const size_t gbk = len == 1 ? 1 : win::Utf8ToCp936(utf8.substr(i, len)).size();
        if (bytes + gbk > maxBytes)
            break;
        bytes += gbk;
        i += len;
    }
    return utf8.substr(0, i);
}

// A null text counts as empty.
std::wstring Wide(const char* utf8) { return win::Utf8ToWide(utf8 ? utf8 : ""); }

// Gives (0, 0) without a surface or font, or when measuring fails, so callers get no error to
// check.
Gdiplus::SizeF Measure(Gdiplus::Graphics* g, const std::wstring& text, const Gdiplus::Font* font)
{
    if (!g || !font)
        return Gdiplus::SizeF();
    Gdiplus::RectF box;
    // The empty layout rectangle sets no limit in GDI+, so long text is measured without wrapping.
    if (g->MeasureString(text.c_str(), -1, font, Gdiplus::RectF(0, 0, 0, 0), nullptr, &box) != Gdiplus::Ok)
        return Gdiplus::SizeF();
    return Gdiplus::SizeF(box.Width, box.Height);
}

void SetAsciiTag(Gdiplus::Bitmap* bitmap, Gdiplus::PROPID id, const std::string& bytes)
{
    std::vector<char> value(bytes.begin(), bytes.end());
    value.push_back('\0'); // the length counts the terminator
    Gdiplus::PropertyItem item{id, ULONG(value.size()), Gdiplus::PropertyTagTypeASCII, value.data()};
    bitmap->SetPropertyItem(&item);
}

} // namespace

CGdiplus::CGdiplus() = default;

// Frees the GDI+ objects by hand, because they must be gone before GdiplusShutdown and the members
// would otherwise be destroyed only after this body.
CGdiplus::~CGdiplus()
{
    m_pFont = nullptr;
    m_pBrush = nullptr;
    m_fonts.clear();
    m_brushes.clear();
    m_pSelectedPen.reset();
    m_pLogo.reset();
    if (m_token)
        Gdiplus::GdiplusShutdown(m_token);
    AfxTraceTime("gdiplus exit");
}

// A second call returns at once. When startup fails m_token stays 0, so no font is made and a
// later call tries again.
void CGdiplus::InitGdiplus()
{
    if (m_token)
        return;
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok)
        return;
    m_token = token;
    m_nStyle = Gdiplus::FontStyleRegular;
    // Comes after startup because it creates the first font and brush; m_pFont is still null here,
    // which forces the font to be made.
    SetDrawTextFont("Arial", 12, Gdiplus::Color(255, 255, 0, 0));
}

// Points m_pFont at the font for the current face, size and style; the caller holds m_lock.
// Entries are not dropped before the destructor, so going from size 12 to 14 and back finds the
// first font again.
void CGdiplus::MakeTextFont()
{
    auto key = std::make_tuple(m_strFace.str(), m_nSize, m_nStyle);
    auto& font = m_fonts[key];
    if (!font)
        font = std::make_unique<Gdiplus::Font>(Wide(m_strFace).c_str(), Gdiplus::REAL(m_nSize), m_nStyle,
                                               Gdiplus::UnitPoint);
    m_pFont = font.get();
}

// The caller holds m_lock; the public setters take it and then come here.
void CGdiplus::SetDrawTextColorLocked(Gdiplus::Color color)
{
    // The brush is tested as well as the colour: m_color starts as opaque black, so a first
    // request for opaque black would otherwise return without making a brush.
    if (m_pBrush && color.GetValue() == m_color.GetValue())
        return;
    m_color = color;
    auto& brush = m_brushes[color.GetValue()];
    if (!brush)
        brush.reset(GetSolidBrush(color));
    m_pBrush = brush.get();
}

void CGdiplus::SetDrawTextFont(const char* face, int size, Gdiplus::Color color)
{
    std::lock_guard lock(m_lock);
    const CString newFace(face ? face : "");
    // A colour change alone skips the font lookup. The test of m_pFont covers the first call, when
    // face and size could already match.
    if (!(newFace == m_strFace) || size != m_nSize || !m_pFont) {
        m_strFace = newFace;
        m_nSize = size;
        MakeTextFont();
    }
    SetDrawTextColorLocked(color);
}

void CGdiplus::SetDrawTextColor(Gdiplus::Color color)
{
    std::lock_guard lock(m_lock);
    SetDrawTextColorLocked(color);
}

// Changes the style for the current face and size; the same style again leaves the font as it is.
void CGdiplus::SetDrawTextStyle(Gdiplus::FontStyle style)
{
    std::lock_guard lock(m_lock);
    if (int(style) == m_nStyle)
        return;
    m_nStyle = style;
    MakeTextFont();
}

void CGdiplus::SetDrawTextFontSize(int size)
{
    std::lock_guard lock(m_lock);
    if (size == m_nSize)
        return;
    m_nSize = size;
    MakeTextFont();
}

Gdiplus::Font* CGdiplus::GetDefaultFont()
{
    std::lock_guard lock(m_lock);
    return m_pFont;
}

Gdiplus::Brush* CGdiplus::GetDefaultBrush()
{
    std::lock_guard lock(m_lock);
    return m_pBrush;
}

// Makes an opaque yellow pen on first use. Its width of 1 is in world units, so it scales with the
// transform of the surface. Callers share the one object, so a change made to it shows everywhere.
Gdiplus::Pen* CGdiplus::GetSelectedPen()
{
    std::lock_guard lock(m_lock);
    if (!m_pSelectedPen)
        m_pSelectedPen.reset(new Gdiplus::Pen(Gdiplus::Color(255, 255, 255, 0), 1.0f, Gdiplus::UnitWorld));
    return m_pSelectedPen.get();
}

// Once made, the bitmap is kept, so a later change of the icon does not show. Without an icon the
// next call looks again.
Gdiplus::Bitmap* CGdiplus::GetLogoImage()
{
    // Made once the application has set the logo icon.
    if (!m_pLogo && theRes && !theRes->m_hLogoIcon.isNull())
        m_pLogo.reset(Gdiplus::Bitmap::FromHICON(theRes->m_hLogoIcon));
    return m_pLogo.get();
}

void CGdiplus::DrawTextW(Gdiplus::Graphics* g, int x, int y, const wchar_t* fmt, ...)
{
    if (!g || !fmt)
        return;
    // Held through formatting and drawing, so that the font and brush used belong to one text
    // state.
    std::lock_guard lock(m_lock);
    va_list args;
    va_start(args, fmt);
    std::wstring text = FormatWide(fmt, args);
    va_end(args);
    // The cut counts wchar_t units, leaving room for the terminator in kDrawTextChars.
    if (text.size() > size_t(kDrawTextChars - 1))
        text.resize(size_t(kDrawTextChars - 1));
    g->DrawString(text.c_str(), -1, m_pFont, Gdiplus::RectF(Gdiplus::REAL(x), Gdiplus::REAL(y), 0, 0), nullptr, m_pBrush);
}

void CGdiplus::DrawTextA(Gdiplus::Graphics* g, int x, int y, const char* fmt, ...)
{
    if (!g || !fmt)
        return;
    std::lock_guard lock(m_lock);
    va_list args;
    va_start(args, fmt);
    // The cut comes before the conversion to wide text because the limit counts code page 936
    // bytes, which can no longer be counted by length afterwards.
    const std::string text = CutToCp936Bytes(FormatCLocale(fmt, args), size_t(kDrawTextChars - 1));
    va_end(args);
    g->DrawString(Wide(text.c_str()).c_str(), -1, m_pFont,
                  Gdiplus::RectF(Gdiplus::REAL(x), Gdiplus::REAL(y), 0, 0), nullptr, m_pBrush);
}

Gdiplus::SizeF CGdiplus::GetTextSize(Gdiplus::Graphics* g, const char* text)
{
    std::lock_guard lock(m_lock);
    return Measure(g, Wide(text), m_pFont);
}

// Uses a font of its own and no shared state, so it needs no lock and leaves the text font alone.
// The font is built anew on each call.
Gdiplus::SizeF CGdiplus::GetTextSize(Gdiplus::Graphics* g, const char* text, const char* face, int size)
{
    const Gdiplus::Font font(Wide(face).c_str(), Gdiplus::REAL(size), Gdiplus::FontStyleRegular, Gdiplus::UnitPoint);
    return Measure(g, Wide(text), &font);
}

void CGdiplus::DrawShadowText(Gdiplus::Graphics* g, const wchar_t* text, Gdiplus::PointF& pos, Gdiplus::Color fill,
                              Gdiplus::Color outline, const wchar_t* face, float size)
{
    if (!g || !text || !face)
        return;
    DrawShadowPath(g, *MakeShadowTextPath(text, pos, face, size), fill, outline, size);
}

// Returns an empty path, not null, for a null text or face, so the result can be dereferenced
// without a test. The size is the em size in world units, unlike the point sizes of the text
// fonts.
std::unique_ptr<Gdiplus::GraphicsPath> CGdiplus::MakeShadowTextPath(const wchar_t* text, const Gdiplus::PointF& pos,
                                                                    const wchar_t* face, float size)
{
    auto path = std::make_unique<Gdiplus::GraphicsPath>(Gdiplus::FillModeAlternate);
    if (!text || !face)
        return path;
    const Gdiplus::FontFamily family(face);
    path->AddString(text, -1, &family, Gdiplus::FontStyleRegular, size, Gdiplus::RectF(pos.X, pos.Y, 0, 0), nullptr);
    return path;
}

// Strokes first and fills second. With size 16 the pen is 4 wide, 2 on either side of the outline;
// the fill then covers the inner half and the letters keep their shape. In the other order the pen
// would eat into them. The two modes set here stay on g after the call.
void CGdiplus::DrawShadowPath(Gdiplus::Graphics* g, const Gdiplus::GraphicsPath& path, Gdiplus::Color fill,
                              Gdiplus::Color outline, float size)
{
    if (!g)
        return;
    g->SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g->SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
    const Gdiplus::Pen pen(outline, size * 0.25f);
    g->DrawPath(&pen, &path);
    const Gdiplus::SolidBrush brush(fill);
    g->FillPath(&brush, &path);
}

// One closed outline of the text's path, its pen's outline, and the columns
// they reach.
struct CGdiplus::ShadowTextPicture::Figure {
    QPainterPath path, stroke;
    // In the coordinates of the text, not the picture; Update widens them by 2 on either side.
    qreal left = 0, right = 0;
};

// Defined here, where Figure is complete, because the vector of figures cannot be destroyed with
// only the declaration in the header.
CGdiplus::ShadowTextPicture::ShadowTextPicture() = default;
CGdiplus::ShadowTextPicture::~ShadowTextPicture() = default;

namespace {

// Compares without tolerance, since even a tiny shift changes the antialiased edge pixels that
// Update wants to keep.
bool SameFigure(const QPainterPath& a, const QPainterPath& b)
{
    if (a.elementCount() != b.elementCount())
        return false;
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element p = a.elementAt(i), q = b.elementAt(i);
        if (p.type != q.type || p.x != q.x || p.y != q.y)
            return false;
    }
    return true;
}

// The figure's elements as bytes: equal keys, equal figures to the bit.
std::string FigureKey(const QPainterPath& path)
{
    std::string key;
    key.reserve(size_t(path.elementCount()) * (sizeof(int) + 2 * sizeof(qreal)));
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        const int type = e.type;
        // Type and coordinates are added one by one, so padding inside Element cannot make equal
        // figures differ. With a 4-byte int and 8-byte qreal an element takes 20 bytes, a closed
        // square of 5 elements 100.
        key.append(reinterpret_cast<const char*>(&type), sizeof type);
        key.append(reinterpret_cast<const char*>(&e.x), sizeof e.x);
        key.append(reinterpret_cast<const char*>(&e.y), sizeof e.y);
    }
    return key;
}

// The path's outlines one by one, each a path of its own with the same elements.
std::vector<QPainterPath> SplitFigures(const QPainterPath& path)
{
    std::vector<QPainterPath> figures;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        // Each move starts a new figure, so a ring gives two, its outer and its inner edge. The
        // empty test opens a figure even if the path does not begin with a move.
        if (e.type == QPainterPath::MoveToElement || figures.empty()) {
            figures.emplace_back();
            figures.back().setFillRule(path.fillRule());
            figures.back().moveTo(e.x, e.y);
        } else if (e.type == QPainterPath::LineToElement) {
            figures.back().lineTo(e.x, e.y);
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount()) {
            // Qt stores a cubic curve as three elements: the first control point, the second, then
            // the end point. The two extra ones are read here and skipped below.
            const QPainterPath::Element c2 = path.elementAt(i + 1), end = path.elementAt(i + 2);
            figures.back().cubicTo(e.x, e.y, c2.x, c2.y, end.x, end.y);
            i += 2;
        }
    }
    return figures;
}

} // namespace

// Rebuilds the picture when something changed and returns true; returns false for a null face or
// an unchanged request. The new state is compared with the m_ fields of the last drawing, which
// are replaced only at the end.
bool CGdiplus::ShadowTextPicture::Update(const std::wstring& text, const Gdiplus::PointF& pos, const wchar_t* face,
                                         float size, Gdiplus::Color fill, Gdiplus::Color outline)
{
    if (!face)
        return false;
    // Includes the test of m_image, so the first call never counts as the same style.
    const bool sameStyle = m_image && m_face == face && m_size == size && m_fill == fill.GetValue() &&
                           m_outline == outline.GetValue() && m_pos.X == pos.X && m_pos.Y == pos.Y;
    if (sameStyle && m_text == text)
        return false;
    // Place and fill are left out: the place is part of each figure's coordinates and so of its
    // key, and the fill does not touch the pen outline.
    const bool samePen = m_face == face && m_size == size && m_outline == outline.GetValue();
    // Moving text adds new keys at each place, so the map is emptied once it has passed 2048. The
    // test runs before this text's figures go in.
    if (!samePen || m_strokes.size() > 2048)
        m_strokes.clear();
    const auto path = MakeShadowTextPath(text.c_str(), pos, face, size);
    Gdiplus::RectF bounds;
    path->GetBounds(&bounds);
    // Whole pixels around the outline and its pen, so that the picture lands
    // on the pixels the path would.
    const int x0 = int(std::floor(bounds.X)) - 4, y0 = int(std::floor(bounds.Y)) - 4;
    // Bounds from 10.3 to 30.8 give x0 = 10 - 4 = 6 and w = 31 + 4 - 6 = 29.
    const int w = std::max(int(std::ceil(bounds.X + bounds.Width)) + 4 - x0, 1);
    const int h = std::max(int(std::ceil(bounds.Y + bounds.Height)) + 4 - y0, 1);
    const QPen pen = Gdiplus::Pen(outline, size * 0.25f).ToQPen();
    const QPainterPath whole = path->ToQPainterPath();
    // A glyph at the same place has the same outlines to the bit, and so the
    // same pen outline: the painter strokes each outline on its own, so the
    // outline of the whole is theirs together. The outlines the last text
    // shared from its start keep the columns they reach; a raster pixel takes
    // only the outlines whose columns reach it (a closed outline wholly to its
    // left adds nothing), so the columns left of every changed outline keep
    // their pixels.
    std::vector<Figure> figures;
    // Number of leading figures equal to the last drawing's. It stops at the first difference:
    // with A, B, C before and A, X, C now it is 1, and C goes through m_strokes instead.
    size_t shared = 0;
    {
        std::vector<QPainterPath> split = SplitFigures(whole);
        figures.reserve(split.size());
        for (QPainterPath& f : split) {
            const size_t i = figures.size();
            if (sameStyle && shared == i && i < m_figures.size() && SameFigure(f, m_figures[i].path)) {
                // Takes path, stroke and columns over as they are, without building a key.
                figures.push_back(m_figures[i]);
                ++shared;
                continue;
            }
            std::string key = FigureKey(f);
            auto it = m_strokes.find(key);
            if (it == m_strokes.end()) {
                QPainterPathStroker stroker(pen);
                // The key moves into the map only when the stroke is new; a hit saves the
                // stroking, which is the costly step.
                it = m_strokes.emplace(std::move(key), stroker.createStroke(f)).first;
            }
            // Where the stroke reaches (its miters too), with a pixel to spare.
            const QRectF reach = it->second.controlPointRect() | f.controlPointRect();
            // A curve stays within its control points, so their rectangle may be too wide but not
            // too narrow. A reach of 10.5 to 18.25 is kept as 8.5 to 20.25.
            figures.push_back({std::move(f), it->second, reach.left() - 2, reach.right() + 2});
        }
    }
    int from = 0;
    // Old pixels can be reused only when column and row numbers mean the same place in both
    // pictures, hence equal corner and height. The width may differ.
    if (sameStyle && x0 == m_x0 && y0 == m_y0 && h == int(m_image->GetHeight())) {
        // Starts at the right edge of the narrower picture, as there are no columns to copy beyond
        // it; this also keeps from within both widths.
        qreal changed = x0 + std::min(w, int(m_image->GetWidth()));
        for (size_t i = shared; i < figures.size(); ++i)
            changed = std::min(changed, figures[i].left);
        // Old figures count too, because a glyph that is gone must have its pixels cleared.
        for (size_t i = shared; i < m_figures.size(); ++i)
            changed = std::min(changed, m_figures[i].left);
        // Rounds down so that a partly touched column is drawn again: changed = 41.3 with x0 = 6
        // gives from = 35, and columns 0 to 34 are copied. If no outline changed, from can equal w
        // and the whole picture is copied.
        from = std::max(0, int(std::floor(changed)) - x0);
    }
    std::unique_ptr<Gdiplus::Bitmap> image(GetBitmap(w, h, Gdiplus::PixelFormat32bppPARGB));
    if (from > 0) {
        const QImage& before = m_image->ToQImage();
        QImage& now = image->Pixels();
        // Both pictures have 4 bytes per pixel in the same premultiplied format, so rows can be
        // copied as bytes.
        for (int y = 0; y < h; ++y)
            std::memcpy(now.scanLine(y), before.constScanLine(y), size_t(from) * 4);
    }
    if (from < w) {
        Gdiplus::Graphics picture(image.get());
        // Set before the translation, so the rectangle counts in picture columns. It keeps the
        // drawing off the copied columns, whose half-transparent edges would otherwise be blended
        // twice.
        if (from > 0)
            picture.SetClip(Gdiplus::Rect(from, 0, w - from, h));
        // Moves the text's x0, y0 to the picture's corner.
        picture.TranslateTransform(Gdiplus::REAL(-x0), Gdiplus::REAL(-y0));
        // The outlines that reach the columns drawn, as DrawShadowPath draws
        // the whole path: the pen's outline, then the fill.
        QPainterPath outlines, part;
        // Strokes of neighbouring glyphs can overlap; the winding rule keeps the overlap filled,
        // and one path paints it once even with a half-transparent colour. The text itself keeps
        // its own rule, so the holes in letters stay open.
        outlines.setFillRule(Qt::WindingFill);
        part.setFillRule(whole.fillRule());
        // Unchanged figures are drawn again too when they extend into the redrawn columns; the
        // clip cuts off the part already copied.
        for (const Figure& f : figures)
            if (f.right >= x0 + from) {
                outlines.addPath(f.stroke);
                part.addPath(f.path);
            }
        picture.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        picture.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        QPainter* painter = picture.Painter();
        painter->fillPath(outlines, pen.brush());
        painter->fillPath(part, Gdiplus::SolidBrush(fill).ToQBrush());
    }
    // Stored last, since the steps above still read the old image and figures.
    m_image = std::move(image);
    m_figures = std::move(figures);
    m_text = text;
    m_face = face;
    m_pos = pos;
    m_size = size;
    m_fill = fill.GetValue();
    m_outline = outline.GetValue();
    m_x0 = x0;
    m_y0 = y0;
    m_redrawnFrom = from;
    return true;
}

Gdiplus::Bitmap* CGdiplus::GetBitmap(int width, int height, int format)
{
    return new Gdiplus::Bitmap(width, height, format);
}

// Reads the whole file and closes it before decoding, so the file is not held open while the image
// lives.
Gdiplus::Image* CGdiplus::LoadImageUnlock(const char* path)
{
    if (!path)
        return nullptr;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return nullptr;
    // The extra parentheres around the first iterator matter: without them the line would declare
    // a function.
    const std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    // The upper limit keeps the cast to int below from overflowing.
    if (bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return nullptr;
    return LoadImageFromBuffer(bytes.data(), int(bytes.size()));
}

Gdiplus::Image* CGdiplus::LoadImageFromBuffer(const BYTE* bytes, int size)
{
    if (!bytes || size <= 0)
        return nullptr;
    std::unique_ptr<Gdiplus::Image> image(Gdiplus::Image::FromMemory(bytes, size_t(size)));
    // A decode can hand back an object that carries an error status or no width; the smart pointer
    // frees it on this return.
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0)
        return nullptr;
    return image.release(); // the caller owns it
}

Gdiplus::Image* CGdiplus::LoadImageFromResource(UINT id, const char* type)
{
    // Numeric types as MFC passes them (MAKEINTRESOURCE): 1 cursor, 2 bitmap,
    // 3 icon (read through its group icon, 14); named types are folders.
    QString kind;
    // By the Windows convention a pointer value below 0x10000 is a number, not a string, and must
    // not be dereferenced. A null type becomes 0 and ends in the default case.
    const auto number = reinterpret_cast<std::uintptr_t>(type);
    if (number < 0x10000) {
        switch (number) {
        case 1: kind = QStringLiteral("cursor"); break;
        case 2: kind = QStringLiteral("bitmap"); break;
        case 3:
        case 14: kind = QStringLiteral("icon"); break;
        default: return nullptr;
        }
    } else {
        // Folder names are matched in lower case, so "PNG" and "png" lead to the same place.
        kind = QString::fromUtf8(type).toLower();
    }
    const QString path = AfxFindResourcePath(kind.toUtf8().constData(), id);
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    return LoadImageFromBuffer(reinterpret_cast<const BYTE*>(bytes.constData()), int(bytes.size()));
}

// Asks for the number of encoders first, then fetches them and compares MIME types exactly. clsid
// is written only on a match.
int CGdiplus::GetEncoderCLSID(const wchar_t* mime, CLSID* clsid)
{
    if (!mime || !clsid)
        return -1;
    UINT count = 0;
    UINT size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || count == 0)
        return -1;
    std::vector<Gdiplus::ImageCodecInfo> codecs(count);
    if (Gdiplus::GetImageEncoders(count, size, codecs.data()) != Gdiplus::Ok)
        return -1;
    for (UINT i = 0; i < count; ++i) {
        if (std::wcscmp(codecs[i].MimeType, mime) == 0) {
            *clsid = codecs[i].Clsid;
            // The first encoder has index 0, so callers must test for >= 0 and not for truth.
            return int(i);
        }
    }
    return -1;
}

// Extensions of map and model files get the JPEG encoder, so a picture saved under them holds JPEG
// data. The match is exact: "jpg" is found, "jpeg" is not.
BOOL CGdiplus::GetImageCLSID(CString ext, CLSID& clsid)
{
    static constexpr struct {
        const char* ext;
        const wchar_t* mime;
    } kTable[] = {
        {"bmp", L"image/bmp"},   {"jpg", L"image/jpeg"}, {"gif", L"image/gif"},   {"tif", L"image/tiff"},
        {"png", L"image/png"},   {"omc2", L"image/jpeg"}, {"ozi", L"image/jpeg"}, {"ozf", L"image/jpeg"},
        {"x", L"image/jpeg"},    {"dxf", L"image/jpeg"},  {"3ds", L"image/jpeg"}, {"kvp", L"image/jpeg"},
        {"kml", L"image/jpeg"},
    };
    for (const auto& row : kTable)
        if (ext == row.ext)
            return GetEncoderCLSID(row.mime, &clsid) >= 0;
    return FALSE;
}

int CGdiplus::GetImageData(Gdiplus::Image* image, const char* ext, CByteArray& data)
{
    // Emptied first, so that every failing return leaves no old bytes behind.
    data.RemoveAll();
    CLSID clsid{};
    if (!image || !ext || !GetImageCLSID(CString(ext), clsid))
        return 0;
    std::vector<BYTE> bytes;
    if (image->Save(bytes, &clsid) != Gdiplus::Ok || bytes.empty() || bytes.size() > size_t(INT32_MAX))
        return 0;
    data.SetSize(int(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), data.GetData());
    return 1;
}

// Sets the tags on the bitmap in memory, so it has to run before the bitmap is encoded.
void CGdiplus::AddTag(Gdiplus::Bitmap* bitmap)
{
    if (!bitmap)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    CString when;
    // EXIF wants this form, 19 characters and a terminator. tm counts years from 1900 and months
    // from 0, so 100 and 0 become "2000:01".
    when.Format("%04d:%02d:%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                t.tm_sec);
    // The notice is converted from UTF-8 to code page 936; the other tags are plain ASCII and need
    // no conversion.
    SetAsciiTag(bitmap, Gdiplus::PropertyTagCopyright, win::Utf8ToCp936(kNoticeTag));
    SetAsciiTag(bitmap, Gdiplus::PropertyTagEquipMake, kMakerTag);
    SetAsciiTag(bitmap, Gdiplus::PropertyTagEquipModel, kModelTag);
    SetAsciiTag(bitmap, Gdiplus::PropertyTagExifDTOrig, when.str());
}

// The width is in world units, so the line grows with the transform of the surface.
Gdiplus::Pen* CGdiplus::GetPen(Gdiplus::Color color) { return new Gdiplus::Pen(color, 1.0f, Gdiplus::UnitWorld); }

Gdiplus::Font* CGdiplus::GetFont(const wchar_t* face, float size, int style, Gdiplus::Unit unit,
                                 Gdiplus::FontCollection* fonts)
{
    return new Gdiplus::Font(face, size, style, unit, fonts);
}

Gdiplus::Brush* CGdiplus::GetSolidBrush(Gdiplus::Color color) { return new Gdiplus::SolidBrush(color); }

Gdiplus::PointF operator*(Gdiplus::PointF p, float factor) { return Gdiplus::PointF(p.X * factor, p.Y * factor); }

float PointFLength(const Gdiplus::PointF& a, const Gdiplus::PointF& b) { return std::hypot(b.X - a.X, b.Y - a.Y); }

// With y growing downwards a positive angle turns clockwise on screen: from (0, 0) to (0, 5) gives
// pi/2, straight down. Equal points give 0.
float PointFAngle(const Gdiplus::PointF& a, const Gdiplus::PointF& b) { return std::atan2(b.Y - a.Y, b.X - a.X); }

// CRect stores edges instead of a size: X 10 with Width 5 gives left 10 and right 15, and the
// right edge lies just outside.
CRect RectCvt(const Gdiplus::Rect& r) { return CRect(r.X, r.Y, r.X + r.Width, r.Y + r.Height); }
