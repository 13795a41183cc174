/*
 * Keeps a layer's grid image at the right size and puts it on the window. UpdateImage readies the
 * bitmap, CMapMgr::DrawImage fills its cells in tile pixels, and DrawLayer scales the whole
 * picture by m_dScale at the layout origin plus the drag. The effects in m_state decide between a
 * plain draw and one through image attributes.
 */
#include "tilestore/MapLayer.h"

#include "gdiplus/Gdiplus.h"
#include "layerhub/MapServer.h"

CMapLayer::CMapLayer(MAPSERVER_PTR server, CImageFile* file) : m_pServer(std::move(server)), m_pImageFile(file) {}

CMapLayer::~CMapLayer()
{
    delete m_pImage;
}

void CMapLayer::UpdateImage()
{
    const int w = m_nCols * m_szCell.cx, h = m_nRows * m_szCell.cy;
    // An empty grid keeps the old bitmap and leaves m_bNewGrid set, so a pending clear happens
    // once there is a size.
    if (w <= 0 || h <= 0)
        return;
    if (!m_pImage || int(m_pImage->GetWidth()) != w || int(m_pImage->GetHeight()) != h) {
        delete m_pImage;
        // Premultiplied: the window draws it every frame, and a premultiplied
        // picture is blended several times faster than a straight one. One
        // that holds the ground is opaque: without alpha, it is copied.
        m_pImage = new Gdiplus::Bitmap(w, h, m_ground ? Gdiplus::PixelFormat32bppRGB : Gdiplus::PixelFormat32bppPARGB);
        // A new bitmap counts as already clear, so a fill stays due just for a ground colour.
        m_bNewGrid = m_ground != 0;
    }
    if (m_bNewGrid) {
        m_pImage->Pixels().fill(m_ground ? QColor::fromRgba(m_ground) : QColor(Qt::transparent));
        m_bNewGrid = FALSE;
    }
}

bool CMapLayer::HasWindowEffects() const
{
    return m_state.m_bColorKey || m_state.m_bGamma || m_state.m_bGrey || m_state.m_bOpacity;
}

bool CMapLayer::CoversWindow(int width, int height) const
{
    // A translucent ground or a window effect could let lower drawing show through.
    if (qAlpha(m_ground) != 255 || !m_pImage || HasWindowEffects())
        return false;
    // For an 800-pixel window at scale 1, a 1024-pixel image at x = -100 ends at 924, past the 801
    // needed.
    const double x = m_dOriginX + m_ptDrag.x, y = m_dOriginY + m_ptDrag.y;
    return x <= -1 && y <= -1 && x + m_pImage->GetWidth() * m_dScale >= width + 1 &&
           y + m_pImage->GetHeight() * m_dScale >= height + 1;
}

void CMapLayer::DrawLayer(Gdiplus::Graphics* g, int width, int height)
{
    if (!g || !m_pImage || width <= 0 || height <= 0)
        return;
    g->SetInterpolationMode(m_nQuality || m_state.m_nValue2 ? Gdiplus::InterpolationModeHighQualityBilinear
                                                            : Gdiplus::InterpolationModeNearestNeighbor);
    // Four 256-pixel columns at scale 1.5 span 1536 window pixels.
    const Gdiplus::RectF dest(Gdiplus::REAL(m_dOriginX + m_ptDrag.x), Gdiplus::REAL(m_dOriginY + m_ptDrag.y),
                              Gdiplus::REAL(m_pImage->GetWidth() * m_dScale),
                              Gdiplus::REAL(m_pImage->GetHeight() * m_dScale));
    if (!HasWindowEffects()) {
        g->DrawImage(m_pImage, dest);
        return;
    }
    Gdiplus::ImageAttributes attributes;
    m_state.GetImageAttributes(attributes);
    g->DrawImage(m_pImage, dest, 0, 0, Gdiplus::REAL(m_pImage->GetWidth()), Gdiplus::REAL(m_pImage->GetHeight()),
                 Gdiplus::UnitPixel, &attributes);
}

void CMapLayer::PrintInfo(Gdiplus::Graphics* g, int x, int y)
{
    if (!g || !m_pServer)
        return;
    CString text;
    text.Format("%s L%d %dx%d (%ld,%ld) x%.3f", m_pServer->name.GetString(), m_nTileLevel, m_nCols, m_nRows,
                m_nFirstX, m_nFirstY, m_dScale);
    const std::wstring wide = QString::fromUtf8(text.GetString()).toStdWString();
    Gdiplus::Font font(L"Arial", 12.0f, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush{Gdiplus::Color(0xFFFF0000)};
    g->DrawString(wide.c_str(), Gdiplus::INT(wide.size()), &font, Gdiplus::PointF(Gdiplus::REAL(x + 12), Gdiplus::REAL(y + 12)),
                  &brush);
}
