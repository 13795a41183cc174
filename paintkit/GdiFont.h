#pragma once
// CGdiFont: a font value (face, size, colour, alignment, line alignment,
// format flags, style) that makes its own GDI+ font, brush and string
// format in CreateFontA. Stored form: the face as an archive string, then
// int32 alignment, uint32 colour, int32 format flags, int32 size. Text form:
// "alignment,colour,flags,size,face" (colour as a signed decimal). Style and
// line alignment are in neither form; files written by the system rely on
// that layout, so it stays.

#include "gdiplus/Bstr.h"
#include "gdiplus/Gdiplus.h"
#include "win/Archive.h"

#include <memory>

class CGdiFont {
public:
    static constexpr int kMaxFaceBytes = 99; // face bytes SetData keeps

    CGdiFont(const char* face = "黑体", int size = 12, Gdiplus::Color color = Gdiplus::Color(255, 200, 0, 0));
    // Copies the value except the line alignment; the copy makes its own
    // GDI+ objects in CreateFontA.
    CGdiFont(const CGdiFont& other);
    // Copies the value except the line alignment; the target keeps its GDI+
    // objects until its owner calls CreateFontA.
    CGdiFont& operator=(const CGdiFont& other);
    virtual ~CGdiFont();

    // 1 when face, size, colour, alignment, flags or style differ.
    int operator!=(const CGdiFont& other) const;

    void CreateFontA();
    Gdiplus::Font* GetFont() const { return m_pFont.get(); }
    Gdiplus::Brush* GetBrush() const { return m_pBrush.get(); }
    Gdiplus::StringFormat* GetFormat() { return &m_format; }

    // The text's bounding box in this font on a screen surface; (0, 0)
    // before CreateFontA.
    Gdiplus::SizeF GetTextSize(const char* text) const;

    void Serialize(CArchive& ar);
    CString GetData() const;
    // Takes the value only when all five fields parse; the face ends at the
    // first blank and keeps at most 99 bytes (whole characters).
    void SetData(const char* text);

    _bstr_t m_strFace;
    int m_nSize;
    Gdiplus::Color m_color;
    int m_nAlignment = 0;
    int m_nLineAlignment = 0;
    int m_nFormatFlags = 0;
    int m_nStyle = 0;

private:
    std::unique_ptr<Gdiplus::Font> m_pFont;
    std::unique_ptr<Gdiplus::Brush> m_pBrush;
    Gdiplus::StringFormat m_format;
};
