#pragma once
// CGdiplus: the GDI+ runtime of the process and the shared text state (face,
// size, style, colour, with the font and brush made from them) that labels
// on maps and exported pictures are written with; also the GDI+ factories
// and image functions the other libraries call.
//
// Objects from the static factories and loaders belong to the caller. The
// font, brush, pen and logo handed out by theGdiplus belong to it and live as
// long as it: the text fonts and brushes are kept per value, so a pointer
// handed out stays valid when another thread changes the text state.

#include "gdiplus/Gdiplus.h"
#include "win/Afx.h"

#include <QPainterPath>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

class CGdiplus {
public:
    static constexpr int kDrawTextChars = 512; // DrawTextA/W buffer, with its terminator

    CGdiplus();
    virtual ~CGdiplus();
    CGdiplus(const CGdiplus&) = delete;
    CGdiplus& operator=(const CGdiplus&) = delete;

    // Starts GDI+ once; the text state becomes "Arial" 12 pt, opaque red.
    void InitGdiplus();

    void SetDrawTextFont(const char* face, int size, Gdiplus::Color color);
    void SetDrawTextColor(Gdiplus::Color color);
    void SetDrawTextStyle(Gdiplus::FontStyle style);
    void SetDrawTextFontSize(int size);

    Gdiplus::Font* GetDefaultFont();
    Gdiplus::Brush* GetDefaultBrush();
    Gdiplus::Pen* GetSelectedPen();
    // Made from theRes' logo icon on first use; null while there is none.
    Gdiplus::Bitmap* GetLogoImage();

    // printf-style text in the shared font and brush, top-left at (x, y),
    // cut to 511 characters (DrawTextA: 511 bytes of code page 936). The
    // wide format is standard C: %ls takes a wide string, %s UTF-8. Pass
    // outside text as an argument ("%s"), never as the format.
    void DrawTextW(Gdiplus::Graphics* g, int x, int y, const wchar_t* fmt, ...);
    void DrawTextA(Gdiplus::Graphics* g, int x, int y, const char* fmt, ...) __attribute__((format(printf, 5, 6)));
    Gdiplus::SizeF GetTextSize(Gdiplus::Graphics* g, const char* text);

    static Gdiplus::SizeF GetTextSize(Gdiplus::Graphics* g, const char* text, const char* face, int size);
    static void DrawShadowText(Gdiplus::Graphics* g, const wchar_t* text, Gdiplus::PointF& pos, Gdiplus::Color fill,
                               Gdiplus::Color outline, const wchar_t* face, float size);
    // DrawShadowText in two halves, for text drawn again and again: the
    // outline of the text once, then the outline and fill of that path.
    static std::unique_ptr<Gdiplus::GraphicsPath> MakeShadowTextPath(const wchar_t* text, const Gdiplus::PointF& pos,
                                                                     const wchar_t* face, float size);
    static void DrawShadowPath(Gdiplus::Graphics* g, const Gdiplus::GraphicsPath& path, Gdiplus::Color fill,
                               Gdiplus::Color outline, float size);

    // DrawShadowPath's picture of one text, premultiplied, for text drawn again
    // and again in a place (the map's ruler): Update draws only when the text,
    // its place, face, size or colours change, and then only from the first
    // pixel column that a changed glyph's outline reaches; the columns left of
    // it keep their pixels, which are the ones a whole new drawing gives. The
    // pen's outline of each glyph outline is kept by its exact coordinates:
    // a digit back in a place it stood is not stroked again.
    class ShadowTextPicture {
    public:
        ShadowTextPicture();
        ~ShadowTextPicture();
        // True when the picture had to be drawn again.
        bool Update(const std::wstring& text, const Gdiplus::PointF& pos, const wchar_t* face, float size,
                    Gdiplus::Color fill, Gdiplus::Color outline);
        Gdiplus::Bitmap* Image() const { return m_image.get(); }
        int X() const { return m_x0; } // where the picture's corner goes
        int Y() const { return m_y0; }
        int RedrawnFrom() const { return m_redrawnFrom; } // first column the last drawing drew

    private:
        struct Figure;
        std::wstring m_text, m_face;
        Gdiplus::PointF m_pos;
        float m_size = 0;
        ARGB m_fill = 0, m_outline = 0;
        std::unique_ptr<Gdiplus::Bitmap> m_image;
        int m_x0 = 0, m_y0 = 0, m_redrawnFrom = 0;
        std::vector<Figure> m_figures;
        std::unordered_map<std::string, QPainterPath> m_strokes; // pen outline of a figure, by its elements
    };

    static Gdiplus::Bitmap* GetBitmap(int width, int height, int format = Gdiplus::PixelFormat32bppARGB);
    static Gdiplus::Pen* GetPen(Gdiplus::Color color);
    static Gdiplus::Font* GetFont(const wchar_t* face, float size, int style = Gdiplus::FontStyleRegular,
                                  Gdiplus::Unit unit = Gdiplus::UnitPoint, Gdiplus::FontCollection* fonts = nullptr);
    static Gdiplus::Brush* GetSolidBrush(Gdiplus::Color color);

    static Gdiplus::Image* LoadImageUnlock(const char* path);
    static Gdiplus::Image* LoadImageFromBuffer(const BYTE* bytes, int size);
    // From the resource chain of the running program; icons (type 3) are
    // looked up through their group icon (type 14).
    static Gdiplus::Image* LoadImageFromResource(UINT id, const char* type);

    // The encoder's index, and its class id into clsid; -1 when none.
    static int GetEncoderCLSID(const wchar_t* mime, CLSID* clsid);
    // The encoder of a file extension (exact, without the dot); FALSE and
    // clsid unchanged for an extension not in the table.
    static BOOL GetImageCLSID(CString ext, CLSID& clsid);
    // Encodes the image in the format of the extension into data; 1 on
    // success, 0 (data empty) when the extension has no encoder or the
    // encoding fails.
    static int GetImageData(Gdiplus::Image* image, const char* ext, CByteArray& data);
    // Writes the notice, maker, model and time EXIF tags.
    static void AddTag(Gdiplus::Bitmap* bitmap);

private:
    void MakeTextFont();
    void SetDrawTextColorLocked(Gdiplus::Color color);

    std::uintptr_t m_token = 0;
    CString m_strFace;
    int m_nSize = 0;
    Gdiplus::Color m_color{255, 0, 0, 0};
    int m_nStyle = 0;
    Gdiplus::Font* m_pFont = nullptr;   // one of m_fonts
    Gdiplus::Brush* m_pBrush = nullptr; // one of m_brushes
    std::unique_ptr<Gdiplus::Pen> m_pSelectedPen;
    std::unique_ptr<Gdiplus::Bitmap> m_pLogo;
    std::map<std::tuple<std::string, int, int>, std::unique_ptr<Gdiplus::Font>> m_fonts;
    std::map<Gdiplus::ARGB, std::unique_ptr<Gdiplus::Brush>> m_brushes;
    CCriticalSection m_lock;
};

extern CGdiplus* theGdiplus;

Gdiplus::PointF operator*(Gdiplus::PointF p, float factor);
float PointFLength(const Gdiplus::PointF& a, const Gdiplus::PointF& b);
// Direction from a to b in radians, atan2(dy, dx).
float PointFAngle(const Gdiplus::PointF& a, const Gdiplus::PointF& b);
CRect RectCvt(const Gdiplus::Rect& r);
