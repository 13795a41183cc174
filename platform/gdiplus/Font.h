#pragma once
// GDI+ fonts over QFont. Windows faces resolve to installed fonts: Chinese
// faces to WenQuanYi Micro Hei, the Windows sans faces to Liberation Sans.
// A face that resolves to no installed family gives a family and font with
// the status FontFamilyNotFound, which draw and measure nothing.

#include "gdiplus/GdiplusTypes.h"

#include <QFont>
#include <QString>
#include <string>

namespace Gdiplus {

using LANGID = WORD;
constexpr LANGID LANG_NEUTRAL = 0;
constexpr int LF_FACESIZE = 32;

// Installs the face substitutions into Qt (QFont::insertSubstitutions) once
// per process, so that widgets asking for "黑体" or "Arial" get the mapped font.
void InstallFontSubstitutions();

// The installed family a face stands for, or an empty text when none.
QString ResolveFontFamily(const QString& face);

class FontCollection {
public:
    FontCollection() = default;
    virtual ~FontCollection() = default;
};

class FontFamily {
public:
    FontFamily();
    explicit FontFamily(const WCHAR* name, const FontCollection* collection = nullptr);
    FontFamily* Clone() const { return new FontFamily(*this); }

    Status GetFamilyName(WCHAR name[LF_FACESIZE], LANGID language = LANG_NEUTRAL) const;
    BOOL IsAvailable() const { return m_status == Ok; }
    BOOL IsStyleAvailable(INT) const { return IsAvailable(); }
    Status GetLastStatus() const { return m_status; }

    static const FontFamily* GenericSansSerif();
    static const FontFamily* GenericSerif();
    static const FontFamily* GenericMonospace();

    // Name as given and the installed family it maps to.
    const std::wstring& Name() const { return m_name; }
    const QString& ResolvedFamily() const { return m_resolved; }

private:
    std::wstring m_name;
    QString m_resolved;
    Status m_status = FontFamilyNotFound;
};

class Graphics;

class Font {
public:
    Font(const WCHAR* face, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint,
         const FontCollection* collection = nullptr);
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font* Clone() const { return new Font(*this); }

    Status GetFamily(FontFamily* family) const;
    REAL GetSize() const { return m_size; }
    INT GetStyle() const { return m_style; }
    Unit GetUnit() const { return m_unit; }
    // Line spacing in the font's unit converted to pixels at the given dpi.
    REAL GetHeight(REAL dpi) const;
    REAL GetHeight(const Graphics* graphics) const;
    BOOL IsAvailable() const { return m_status == Ok; }
    Status GetLastStatus() const { return m_status; }

    // The em size in pixels on a surface of the given dpi (GDI+ bitmaps and
    // screens here are 96 dpi).
    REAL EmPixels(REAL dpi = 96.0f) const;
    // The Qt font of this font at the given em size in pixels.
    QFont ToQFont(REAL emPixels) const;
    const FontFamily& Family() const { return m_family; }

private:
    FontFamily m_family;
    REAL m_size;
    INT m_style;
    Unit m_unit;
    Status m_status;
    // The last Qt font made, by its pixel size: text drawn again and again
    // in one font resolves it once.
    mutable QFont m_qfont;
    mutable int m_nQFontPixels = -1;
};

class StringFormat {
public:
    explicit StringFormat(INT flags = 0, LANGID language = LANG_NEUTRAL) : m_flags(flags), m_language(language) {}
    StringFormat(const StringFormat& other) = default;
    StringFormat& operator=(const StringFormat& other) = default;
    StringFormat* Clone() const { return new StringFormat(*this); }

    Status SetAlignment(StringAlignment a)
    {
        m_align = a;
        return Ok;
    }
    StringAlignment GetAlignment() const { return m_align; }
    Status SetLineAlignment(StringAlignment a)
    {
        m_lineAlign = a;
        return Ok;
    }
    StringAlignment GetLineAlignment() const { return m_lineAlign; }
    Status SetFormatFlags(INT flags)
    {
        m_flags = flags;
        return Ok;
    }
    INT GetFormatFlags() const { return m_flags; }
    Status SetTrimming(StringTrimming t)
    {
        m_trimming = t;
        return Ok;
    }
    StringTrimming GetTrimming() const { return m_trimming; }
    LANGID GetLanguage() const { return m_language; }
    Status GetLastStatus() const { return Ok; }

    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();

private:
    INT m_flags;
    LANGID m_language;
    StringAlignment m_align = StringAlignmentNear;
    StringAlignment m_lineAlign = StringAlignmentNear;
    StringTrimming m_trimming = StringTrimmingCharacter;
};

} // namespace Gdiplus
