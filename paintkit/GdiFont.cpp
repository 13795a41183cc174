/*
 * Keeps a font as plain values and builds the GDI+ brush, font and string format from them on
 * request. Loading, SetData and assignment change the values only, so CreateFontA must run
 * afterwards before the drawing objects match them. The values travel in two forms, a binary
 * archive and a comma-separated text.
 */
#include "paintkit/GdiFont.h"

#include "paintkit/GdiArchive.h"
#include "paintkit/Gdiplus.h"

#include "win/Codepage.h"

#include <cstdio>
#include <cstring>

namespace {

// Drops a character cut short at the end of a byte-limited UTF-8 text.
std::string WholeCharacters(std::string s)
{
    // Steps back over trailing continuation bytes to the lead byte, then compares the length it
    // announces with the bytes present. A text ending in E5 AE has one continuation byte where E5
    // needs two, so both bytes go; E5 AE 8B is complete and stays.
    size_t i = s.size();
    size_t back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0)
        return s;
    const unsigned char lead = static_cast<unsigned char>(s[i - 1]);
    size_t need = 1;
    if (lead >= 0xF0)
        need = 4;
    else if (lead >= 0xE0)
        need = 3;
    else if (lead >= 0xC0)
        need = 2;
    if (lead >= 0xC0 && back + 1 < need)
        s.resize(i - 1);
    return s;
}

} // namespace

namespace {

// The face most fonts have: one shared text instead of one made per font.
_bstr_t FaceText(const char* face)
{
    static const char* const kDefault = "黑体";
    static const _bstr_t shared(kDefault);
    return face && std::strcmp(face, kDefault) == 0 ? shared : _bstr_t(face);
}

} // namespace

CGdiFont::CGdiFont(const char* face, int size, Gdiplus::Color color)
    : m_strFace(FaceText(face)), m_nSize(size), m_color(color), m_format(0, Gdiplus::LANG_NEUTRAL)
{
}

// The source's brush and font are not taken over: the copy measures as empty until its own
// CreateFontA runs.
CGdiFont::CGdiFont(const CGdiFont& o)
    : m_strFace(o.m_strFace), m_nSize(o.m_nSize), m_color(o.m_color), m_nAlignment(o.m_nAlignment),
      m_nLineAlignment(0), m_nFormatFlags(o.m_nFormatFlags), m_nStyle(o.m_nStyle), m_format(0, Gdiplus::LANG_NEUTRAL)
{
}

CGdiFont& CGdiFont::operator=(const CGdiFont& o)
{
    m_strFace = o.m_strFace;
    m_nSize = o.m_nSize;
    m_color = o.m_color;
    m_nAlignment = o.m_nAlignment;
    m_nFormatFlags = o.m_nFormatFlags;
    m_nStyle = o.m_nStyle;
    return *this;
}

CGdiFont::~CGdiFont() = default;

// Compares the six values that assignment copies; the built brush and font play no part.
int CGdiFont::operator!=(const CGdiFont& o) const
{
    return (m_strFace != o.m_strFace || m_nSize != o.m_nSize || m_color.GetValue() != o.m_color.GetValue() ||
            m_nAlignment != o.m_nAlignment || m_nFormatFlags != o.m_nFormatFlags || m_nStyle != o.m_nStyle)
               ? 1
               : 0;
}

void CGdiFont::CreateFontA()
{
    m_pBrush.reset(CGdiplus::GetSolidBrush(m_color));
    m_pFont.reset(CGdiplus::GetFont(m_strFace, float(m_nSize), m_nStyle, Gdiplus::UnitPoint, nullptr));
    // The alignments come from files: one that names no alignment is near.
    auto alignment = [](int value) {
        // For example, 2 is far and is kept, while 7 or -1 becomes near.
        return value >= Gdiplus::StringAlignmentNear && value <= Gdiplus::StringAlignmentFar
                   ? Gdiplus::StringAlignment(value)
                   : Gdiplus::StringAlignmentNear;
    };
    m_format.SetAlignment(alignment(m_nAlignment));
    m_format.SetLineAlignment(alignment(m_nLineAlignment));
    m_format.SetFormatFlags(m_nFormatFlags);
}

// Both branches must keep the order face, alignment, colour, flags, size. The style is not stored,
// so loading leaves it as it was.
void CGdiFont::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strFace << m_nAlignment << DWORD(m_color.GetValue()) << m_nFormatFlags << m_nSize;
        return;
    }
    // Read into locals first, so that an archive that ends early and throws leaves the font
    // unchanged.
    _bstr_t face;
    int alignment = 0;
    DWORD color = 0;
    int flags = 0;
    int size = 0;
    ar >> face >> alignment >> color >> flags >> size;
    m_strFace = face;
    m_nAlignment = alignment;
    m_color.SetValue(color);
    m_nFormatFlags = flags;
    m_nSize = size;
}

CString CGdiFont::GetData() const
{
    CString s;
    // The colour is written as a signed number: opaque black, FF000000, becomes -16777216, and
    // SetData casts it back to the same bits.
    s.Format("%d,%d,%d,%d,%s", m_nAlignment, int(m_color.GetValue()), m_nFormatFlags, m_nSize,
             static_cast<const char*>(m_strFace));
    return s;
}

void CGdiFont::SetData(const char* text)
{
    if (!text)
        return;
    int alignment = 0;
    int color = 0;
    int flags = 0;
    int size = 0;
    char face[kMaxFaceBytes + 1] = {};
    // Integers only: %d reads the same in every locale.
    if (std::sscanf(text, "%d,%d,%d,%d,%99s", &alignment, &color, &flags, &size, face) != 5)
        return;
    m_nAlignment = alignment;
    m_color.SetValue(Gdiplus::ARGB(color));
    m_nFormatFlags = flags;
    m_nSize = size;
    // The width limit in the scan counts bytes and can cut a long name inside a character.
    m_strFace = _bstr_t(WholeCharacters(face));
}

Gdiplus::SizeF CGdiFont::GetTextSize(const char* text) const
{
    if (!m_pFont || !text)
        return Gdiplus::SizeF();
    // The screen stands in as a 96-dpi surface, which every surface here is.
    Gdiplus::Bitmap screen(1, 1, Gdiplus::PixelFormat32bppARGB);
    Gdiplus::Graphics g(&screen);
    const std::wstring wide = win::Utf8ToWide(text);
    Gdiplus::RectF box;
    // The empty layout box means no wrapping, and -1 means the text runs to its terminator. No
    // string format is passed, so the alignment and the vertical flag do not affect the size.
    if (g.MeasureString(wide.c_str(), -1, m_pFont.get(), Gdiplus::RectF(0, 0, 0, 0), nullptr, &box) != Gdiplus::Ok)
        return Gdiplus::SizeF();
    return Gdiplus::SizeF(box.Width, box.Height);
}
