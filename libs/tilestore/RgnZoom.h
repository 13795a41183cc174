#pragma once
// The zoom slider drawn over the 2D map: a "+" box, a bar with one step a
// level and a "-" box, at the top left of the window.

#include "win/Rect.h"
#include "win/Types.h"

namespace Gdiplus {
class Graphics;
}
class CChildView;

class CRgnZoom {
public:
    CRgnZoom();
    // The view whose zoom the slider shows and sets (default: the2dMap).
    void Create(CChildView* view = nullptr);
    void Draw(Gdiplus::Graphics* g);
    // 1 the "+" box, 2 the bar, 3 the "-" box, 0 elsewhere.
    int HitTest(const CPoint& point) const;
    // Non-zero when the point is on the slider (the window then takes no other hit test).
    int OnHitTest(CPoint& point);
    // Non-zero when the slider takes the click: "+" and "-" zoom by a level,
    // the bar jumps to its level and holds the thumb.
    int OnLButtonDown(CPoint& point);
    // While held, the thumb follows the mouse; non-zero when taken.
    int OnMouseMove(UINT flags, CPoint& point);
    void OnLButtonUp();

    int m_bHeld = 0;

    // Layout of the slider in window pixels.
    static constexpr int LEFT = 20, TOP = 20, WIDTH = 20, STEP = 8;
    static constexpr int MIN_LEVEL = 2, MAX_LEVEL = 22;
    CRect GetPlusRect() const;
    CRect GetBarRect() const;
    CRect GetMinusRect() const;
    // The level at a bar position, and the bar position of a zoom.
    int LevelAt(int y) const;
    int PositionOf(double zoom) const;

private:
    void SetLevel(int level);
    CChildView* m_pView = nullptr;
};
