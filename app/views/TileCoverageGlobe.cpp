/*
 * Paints the tiles of one level onto a fresh copy of the world image and shows it flat or as the
 * texture of a globe. ShowLevel turns each key into longitudes and latitudes through the tile
 * scheme and fills the matching rectangle of m_image. In 3D it also hands the picture to the
 * globe. m_nScheme has to fit the keys before ShowLevel runs, and paintGL then picks the device or
 * a plain QPainter by m_b3D.
 */
#include "app/views/TileCoverageGlobe.h"

#include "gdiplus/Image.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/DXApp.h"
#include "spherend/TileScheme.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using namespace DirectX;

CTileCoverageGlobe::CTileCoverageGlobe(QWidget* parent) : C3DXStatic(parent)
{
    m_b3D = theRegFile ? int(theRegFile->GetLong("layerstat_3d", 0)) : 0;
}

CTileCoverageGlobe::~CTileCoverageGlobe() = default;

void CTileCoverageGlobe::PreSubclassWindow()
{
    C3DXStatic::PreSubclassWindow();
    const CString world = theOption ? theOption->m_strExePath + C3DEarth::WORLD_IMAGE : CString(C3DEarth::WORLD_IMAGE);
    m_earth.CreateEarth(72, 36, world.GetString());
    m_arcBall.ResetMatrix(D3DXVECTOR3(0, 0, 0), GLOBE_DISTANCE, D3DXVECTOR3(0, 0, 0));
}

double CTileCoverageGlobe::MinimumSize(int controlWidth)
{
    // Gives about three screen pixels at any width: a control 512 wide gets 6 image pixels, and
    // the 1024 wide image is drawn at half size. The max avoids a division by zero.
    return 3072.0 / std::max(1, controlWidth);
}

void CTileCoverageGlobe::ShowLevel(const std::vector<unsigned __int64>& keys)
{
    const CString world = theOption ? theOption->m_strExePath + C3DEarth::WORLD_IMAGE : CString(C3DEarth::WORLD_IMAGE);
    // Loaded anew each time, so the squares of a level shown before do not remain.
    m_image = QImage(QString::fromUtf8(world.GetString())).convertToFormat(QImage::Format_ARGB32);
    if (m_image.isNull()) {
        m_image = QImage(1024, 512, QImage::Format_ARGB32);
        m_image.fill(QColor(128, 128, 128));
    }
    if (!keys.empty()) {
        // The first key's level sets the opacity only; each tile is placed by its own level.
        const int z = KeyLevel(keys.front());
        const double m = MinimumSize(width());
        const QColor colour(255, 0, 0, z < OPAQUE_LEVEL ? 128 : 255);
        // The image's own scale: the shipped one is 1024 x 512.
        const double sx = m_image.width() / 1024.0, sy = m_image.height() / 512.0;
        const TILE_SCHEME& fn = GetTileScheme(m_nScheme);
        QPainter p(&m_image);
        for (unsigned __int64 key : keys) {
            long x = 0, y = 0;
            int level = 0;
            TileOfKey(key, m_nScheme, x, y, level);
            const double lon0 = fn.pxToLon(x * 256.0, level), lon1 = fn.pxToLon((x + 1) * 256.0, level);
            const double latA = fn.pxToLat(y * 256.0, level), latB = fn.pxToLat((y + 1) * 256.0, level);
            // Baidu's rows count northward: its first edge is the southern one.
            const double north = std::max(latA, latB), south = std::min(latA, latB);
            // Positions are worked out for a 1024 x 512 picture and scaled by sx and sy when
            // filled. A tile from longitude 0 to 90 has left 512 and width 256.
            const double left = (lon0 + 180) * PIXELS_A_DEGREE, top = (90 - north) * PIXELS_A_DEGREE;
            // A tile smaller than m grows to the right and downward, as its left and top edges
            // stay.
            const double w = std::max(m, (lon1 + 180) * PIXELS_A_DEGREE - left);
            const double h = std::max(m, (90 - south) * PIXELS_A_DEGREE - top);
            p.fillRect(QRectF(left * sx, top * sy, w * sx, h * sy), colour);
        }
    }
    if (m_b3D && p3dDevice) {
        Gdiplus::Bitmap bitmap(m_image);
        m_earth.SetImageTexture(&bitmap);
    }
    update();
}

void CTileCoverageGlobe::Render()
{
    if (!p3dDevice)
        return;
    p3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    p3dDevice->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_earth.Render();
}

void CTileCoverageGlobe::paintGL()
{
    if (m_b3D) {
        // Without a device the code takes the same error path as a failed render.
        const HRESULT hr = p3dDevice ? OnRender(this) : D3DERR_NOTAVAILABLE;
        if (!FAILED(hr) && hr == D3D_OK)
            return;
        // A text already set is kept, as it tells more than this general one.
        if (m_strError.IsEmpty())
            m_strError = "no Direct3D device";
        // The error is painted once: painting again would only fail again.
        ++m_nFailedPaints;
        QPainter p(this);
        p.fillRect(rect(), QColor(200, 200, 200));
        p.setPen(Qt::black);
        p.drawText(rect().adjusted(4, 4, -4, -4), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromUtf8(m_strError.GetString()) +
                       QString::asprintf("%x", static_cast<unsigned>(hr)));
        return;
    }
    if (p3dDevice)
        p3dDevice->LeaveOpenGLDefaults();
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!m_image.isNull())
        p.drawImage(rect(), m_image);
}

void CTileCoverageGlobe::OnMouseMove(UINT flags, CPoint point)
{
    C3DXStatic::OnMouseMove(flags, point);
}

void CTileCoverageGlobe::mouseMoveEvent(QMouseEvent* event)
{
    // A flat picture has nothing to turn, so the base sees mouse moves in 3D only.
    if (m_b3D)
        C3DXStatic::mouseMoveEvent(event);
}
