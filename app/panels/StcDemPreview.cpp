/*
 * Turns a box of longitude and latitude into a grid of heights and a picture, both filled by one
 * loop so that grid cell (j, i) and pixel (i, j) describe the same sample. The lines come from
 * m_maker, and FillScreenPoints has to copy them before Render can show them, because Render reads
 * the screen points only. Painting goes through Render too, so the widget and a rendered image
 * look the same.
 */
#include "app/panels/StcDemPreview.h"

#include "terrainkit/SRTM.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cfloat>

CStcDemPreview::CStcDemPreview(QWidget* parent) : QWidget(parent) {}

CStcDemPreview::~CStcDemPreview() = default;

void CStcDemPreview::SetBound(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, int columnsWanted,
                              int rowsWanted)
{
    m_maker.Release();
    m_picture = QImage();
    const double width = br.x - lt.x, height = lt.y - br.y;
    columnsWanted = std::max(columnsWanted, 1);
    rowsWanted = std::max(rowsWanted, 1);
    // MIN_STEP caps the density: a box 0.01 wide with 100 columns wanted would need a step of
    // 0.0001, gets 1/1200 instead, and so ends with 12 columns.
    m_vStep.x = std::max(width / columnsWanted, MIN_STEP);
    m_vStep.y = std::max(height / rowsWanted, MIN_STEP);
    m_vOrigin = CVec2Temp<double>(lt.x, br.y);
    // The small addition keeps 1 / 0.005 from truncating to 199.
    const double cols = width / m_vStep.x + 1e-9, rows = height / m_vStep.y + 1e-9;
    // Written as a negation so that a NaN size is turned away along with an empty or inverted box.
    if (!(cols >= 1 && rows >= 1)) {
        update();
        return;
    }
    const int nCols = int(cols), nRows = int(rows);
    m_maker.Allocate(nCols, nRows);
    m_picture = QImage(nCols, nRows, QImage::Format_RGB32);
    float low = FLT_MAX, high = -FLT_MAX;
    // The clamp keeps the shift valid. Zoom 10 gives 152; from zoom 18 on the quotient is below 1
    // and max raises it to 1.
    const int resolution = std::max(1, int(40075016.68557849 / double(256LL << std::clamp(m_nZoom, 0, 30))));
    for (int j = 0; j < nRows; ++j) {
        auto* line = reinterpret_cast<QRgb*>(m_picture.scanLine(j));
        for (int i = 0; i < nCols; ++i) {
            // Row 0 is the northern edge of the picture, while m_vOrigin is the south-west corner,
            // so the row is flipped; GridToGeo has to use the same flip.
            CVec2Temp<double> pos(m_vOrigin.x + i * m_vStep.x, m_vOrigin.y + (nRows - j - 1) * m_vStep.y);
            float h = CSRTM::NO_DATA;
            if (theSrtm)
                theSrtm->GetAltitude(pos, h, resolution);
            const auto rgb = CSRTM::GetGMColor(h);
            line[i] = qRgb(rgb[0], rgb[1], rgb[2]);
            m_maker.Height(j, i) = h;
            m_maker.Position(j, i) = pos;
            // Holes do not widen the levels.
            if (h != CSRTM::NO_DATA) {
                low = std::min(low, h);
                high = std::max(high, h);
            }
        }
    }
    m_maker.m_fMinLevel = low;
    m_maker.m_fMaxLevel = high;
    m_maker.Smooth();
    update();
}

void CStcDemPreview::GridToGeo(CVec2Temp<double>& point) const
{
    point.x = m_vStep.x * point.x + m_vOrigin.x;
    point.y = (m_maker.m_nRows - point.y - 1) * m_vStep.y + m_vOrigin.y;
}

void CStcDemPreview::Select(int index)
{
    m_nSelected = index;
    update();
}

void CStcDemPreview::FillScreenPoints()
{
    for (auto& piece : m_maker.m_pieces) {
        // Cleared first so that a repeated call does not append the line twice.
        piece->screen.clear();
        for (const CVec2Temp<double>& p : piece->points)
            piece->screen.emplace_back(float(p.x), float(p.y));
    }
}

QImage CStcDemPreview::Render(const QSize& size) const
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(0, 0, 0, 255));
    QPainter painter(&image);
    if (!m_picture.isNull())
        painter.drawImage(0, 0, m_picture);
    for (int i = 0; i < m_maker.GetCount(); ++i) {
        const CContourPiece& piece = *m_maker.GetAt(i);
        QPolygonF line;
        for (const Gdiplus::PointF& p : piece.screen)
            line << QPointF(p.X, p.Y);
        painter.setPen(QPen(i == m_nSelected ? QColor(255, 0, 0) : QColor(255, 255, 255), 1));
        painter.drawPolyline(line);
    }
    return image;
}

void CStcDemPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(0, 0, Render(size()));
}
