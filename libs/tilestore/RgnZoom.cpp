#include "tilestore/RgnZoom.h"

#include "gdiplus/Gdiplus.h"
#include "planview/ChildView.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

CRgnZoom::CRgnZoom() = default;

void CRgnZoom::Create(CChildView* view)
{
    m_pView = view ? view : the2dMap;
    m_bHeld = 0;
}

CRect CRgnZoom::GetPlusRect() const
{
    return CRect(LEFT, TOP, LEFT + WIDTH, TOP + WIDTH);
}

CRect CRgnZoom::GetBarRect() const
{
    const int top = TOP + WIDTH + 4;
    return CRect(LEFT, top, LEFT + WIDTH, top + (MAX_LEVEL - MIN_LEVEL + 1) * STEP);
}

CRect CRgnZoom::GetMinusRect() const
{
    const CRect bar = GetBarRect();
    return CRect(LEFT, bar.bottom + 4, LEFT + WIDTH, bar.bottom + 4 + WIDTH);
}

int CRgnZoom::LevelAt(int y) const
{
    const CRect bar = GetBarRect();
    const int step = (y - bar.top) / STEP; // the top step is the highest level
    return std::clamp(MAX_LEVEL - step, MIN_LEVEL, MAX_LEVEL);
}

int CRgnZoom::PositionOf(double zoom) const
{
    const CRect bar = GetBarRect();
    const double level = std::clamp(zoom, double(MIN_LEVEL), double(MAX_LEVEL));
    return bar.top + int((MAX_LEVEL - level) * STEP) + STEP / 2;
}

int CRgnZoom::HitTest(const CPoint& p) const
{
    if (GetPlusRect().PtInRect(p))
        return 1;
    if (GetBarRect().PtInRect(p))
        return 2;
    if (GetMinusRect().PtInRect(p))
        return 3;
    return 0;
}

int CRgnZoom::OnHitTest(CPoint& point)
{
    return HitTest(point) != 0 ? 1 : 0;
}

void CRgnZoom::SetLevel(int level)
{
    if (!m_pView)
        return;
    const int now = int(std::floor(m_pView->GetViewCenter().z));
    if (level != now)
        m_pView->ZoomInt(level - now);
}

int CRgnZoom::OnLButtonDown(CPoint& point)
{
    switch (HitTest(point)) {
    case 1:
        if (m_pView)
            m_pView->ZoomInt(1);
        return 1;
    case 3:
        if (m_pView)
            m_pView->ZoomInt(-1);
        return 1;
    case 2:
        m_bHeld = 1;
        SetLevel(LevelAt(point.y));
        return 1;
    default:
        return 0;
    }
}

int CRgnZoom::OnMouseMove(UINT, CPoint& point)
{
    if (!m_bHeld)
        return 0;
    SetLevel(LevelAt(point.y));
    return 1;
}

void CRgnZoom::OnLButtonUp()
{
    m_bHeld = 0;
}

// The boxes, signs and ticks, without the thumb.
static void DrawFace(const CRgnZoom& zoom, Gdiplus::Graphics* g)
{
    using namespace Gdiplus;
    constexpr int LEFT = CRgnZoom::LEFT, WIDTH = CRgnZoom::WIDTH;
    constexpr int MIN_LEVEL = CRgnZoom::MIN_LEVEL, MAX_LEVEL = CRgnZoom::MAX_LEVEL;
    // Shapes of one pen or brush that do not touch go in one call: the map
    // paints the slider every frame, and each call is a path of its own.
    const CRect plus = zoom.GetPlusRect(), bar = zoom.GetBarRect(), minus = zoom.GetMinusRect();
    RectF boxes[3];
    int n = 0;
    for (const CRect& r : {plus, bar, minus})
        boxes[n++] = RectF(REAL(r.left), REAL(r.top), REAL(r.Width()), REAL(r.Height()));
    const SolidBrush back{Color(0xB0FFFFFF)};
    g->FillRectangles(&back, boxes, 3);
    const Pen frame(Color(0xFF505050), 1.0f);
    g->DrawRectangles(&frame, boxes, 3);
    const int mid = LEFT + WIDTH / 2;
    const Pen sign(Color(0xFF202020), 2.0f);
    GraphicsPath bars;
    bars.AddLine(mid - 5, plus.top + WIDTH / 2, mid + 5, plus.top + WIDTH / 2);
    bars.StartFigure();
    bars.AddLine(mid - 5, minus.top + WIDTH / 2, mid + 5, minus.top + WIDTH / 2);
    g->DrawPath(&sign, &bars);
    // The upright of "+" crosses its bar: drawn on its own, as it always was.
    g->DrawLine(&sign, mid, plus.top + 5, mid, plus.bottom - 5);
    GraphicsPath ticks;
    for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
        const int y = zoom.PositionOf(level);
        ticks.StartFigure();
        ticks.AddLine(LEFT + 6, y, LEFT + WIDTH - 6, y);
    }
    const Pen tick(Color(0xFF909090), 1.0f);
    g->DrawPath(&tick, &ticks);
}

void CRgnZoom::Draw(Gdiplus::Graphics* g)
{
    if (!g)
        return;
    using namespace Gdiplus;
    // All but the thumb is the same every frame and for every slider: drawn
    // once into a picture for each smoothing asked, that a frame only blends.
    // Painting happens on the GUI thread alone.
    static std::map<int, std::unique_ptr<Bitmap>> faces;
    const CRect plus = GetPlusRect(), minus = GetMinusRect();
    // The pens reach a pixel past the boxes; a margin of two keeps them whole.
    const int x0 = plus.left - 2, y0 = plus.top - 2;
    std::unique_ptr<Bitmap>& face = faces[int(g->GetSmoothingMode())];
    if (!face) {
        face = std::make_unique<Bitmap>(minus.right + 2 - x0, minus.bottom + 2 - y0, PixelFormat32bppPARGB);
        Graphics picture(face.get());
        picture.SetSmoothingMode(g->GetSmoothingMode());
        picture.TranslateTransform(REAL(-x0), REAL(-y0));
        DrawFace(*this, &picture);
    }
    g->DrawImage(face.get(), x0, y0);
    if (m_pView) {
        const int y = PositionOf(m_pView->GetViewCenter().z);
        SolidBrush thumb{Color(m_bHeld ? 0xFF2060C0 : 0xFF4080E0)};
        g->FillRectangle(&thumb, LEFT + 2, y - 3, WIDTH - 4, 6);
    }
}
