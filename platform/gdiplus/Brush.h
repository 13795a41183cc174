/*
 * Describes how an area is filled, apart from the painting itself: callers set up a brush through
 * GDI+ style calls, and the painting side asks any of them for a QBrush through the virtual
 * ToQBrush. The base class holds the kind of brush and the last error, which the derived classes
 * record through SetStatus and callers collect with GetLastStatus.
 */
#pragma once
// GDI+ brushes over QBrush: solid, hatch, linear gradient and texture.

#include "gdiplus/GdiplusTypes.h"

#include <QBrush>

namespace Gdiplus {

class Image;

class Brush {
public:
    virtual ~Brush() = default;
    // Returns a new object that the caller owns and may delete through Brush, whose destructor is
    // virtual. The copy takes over the recorded status as well.
    virtual Brush* Clone() const = 0;
    BrushType GetType() const { return m_type; }
    // Reading clears the error: after a failure the first call returns it and the next returns Ok.
    Status GetLastStatus() const
    {
        Status s = m_lastStatus;
        m_lastStatus = Ok;
        return s;
    }
    // The Qt brush that paints as this brush does.
    virtual QBrush ToQBrush() const = 0;

protected:
    explicit Brush(BrushType type) : m_type(type) {}
    // Copying is protected so that outside code cannot slice a derived brush by copying it as a
    // plain Brush; Clone keeps the full type.
    Brush(const Brush&) = default;
    Brush& operator=(const Brush&) = default;
    // Passes the status through, so that a method can record and return it in one statement. Ok
    // does not wipe out an earlier error, which waits for GetLastStatus.
    Status SetStatus(Status s) const
    {
        if (s != Ok)
            m_lastStatus = s;
        return s;
    }

    BrushType m_type;
    // Mutable because const methods such as GetColor record errors and GetLastStatus resets them.
    mutable Status m_lastStatus = Ok;
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : Brush(BrushTypeSolidColor), m_color(color) {}
    Brush* Clone() const override { return new SolidBrush(*this); }
    Status GetColor(Color* color) const
    {
        if (!color)
            return SetStatus(InvalidParameter);
        *color = m_color;
        return Ok;
    }
    Status SetColor(const Color& color)
    {
        m_color = color;
        return Ok;
    }
    QBrush ToQBrush() const override;

private:
    Color m_color;
};

class HatchBrush : public Brush {
public:
    HatchBrush(HatchStyle style, const Color& fore, const Color& back = Color())
        : Brush(BrushTypeHatchFill), m_style(style), m_fore(fore), m_back(back)
    {
    }
    Brush* Clone() const override { return new HatchBrush(*this); }
    HatchStyle GetHatchStyle() const { return m_style; }
    Status GetForegroundColor(Color* c) const
    {
        *c = m_fore;
        return Ok;
    }
    Status GetBackgroundColor(Color* c) const
    {
        *c = m_back;
        return Ok;
    }
    QBrush ToQBrush() const override;

private:
    HatchStyle m_style;
    Color m_fore, m_back;
};

class LinearGradientBrush : public Brush {
public:
    LinearGradientBrush(const PointF& p1, const PointF& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const Point& p1, const Point& p2, const Color& c1, const Color& c2);
    LinearGradientBrush(const RectF& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    LinearGradientBrush(const Rect& rect, const Color& c1, const Color& c2, LinearGradientMode mode);
    Brush* Clone() const override { return new LinearGradientBrush(*this); }
    Status SetLinearColors(const Color& c1, const Color& c2)
    {
        m_c1 = c1;
        m_c2 = c2;
        return Ok;
    }
    // The array must have room for two colours, the start colour first.
    Status GetLinearColors(Color* colors) const
    {
        colors[0] = m_c1;
        colors[1] = m_c2;
        return Ok;
    }
    Status SetWrapMode(WrapMode mode)
    {
        m_wrap = mode;
        return Ok;
    }
    QBrush ToQBrush() const override;

private:
    PointF m_p1, m_p2;
    Color m_c1, m_c2;
    // Tile is the starting mode, so a gradient repeats beyond its end points until SetWrapMode is
    // called.
    WrapMode m_wrap = WrapModeTile;
};

class TextureBrush : public Brush {
public:
    explicit TextureBrush(Image* image, WrapMode mode = WrapModeTile);
    Brush* Clone() const override { return new TextureBrush(*this); }
    QBrush ToQBrush() const override;

private:
    // Filled by the constructor; the Image pointer itself is not kept.
    QBrush m_brush;
};

} // namespace Gdiplus
