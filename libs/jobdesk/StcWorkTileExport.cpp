#include "jobdesk/StcWorkTileExport.h"

#include "geodex/Coordinate.h"
#include "gdiplus/Image.h"
#include "planview/ChildView.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/MapMgr.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int TILE = 256;

// A cached tile as a picture; one that claims more pixels than a tile can
// have is refused before it is decoded.
bool DecodeTile(const std::vector<BYTE>& bytes, QImage& out)
{
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > CMapImage::MAX_TILE_SIZE || size.height() > CMapImage::MAX_TILE_SIZE)
        return false;
    return reader.read(&out);
}

} // namespace

CStcWorkTileExport::CStcWorkTileExport() : m_pImages(theImageMgr)
{
    if (!the2dMap)
        return;
    m_nLevel = int(the2dMap->m_vCenter.z);
    if (auto* map = dynamic_cast<CMapMgr*>(the2dMap)) {
        CSingleLock lock(&map->m_lockLayers, TRUE);
        if (!map->m_layers.empty())
            m_pServer = map->m_layers.front()->m_pServer;
    }
}

CStcWorkTileExport::CStcWorkTileExport(MAPSERVER_PTR server, int level, CImageMgr* images)
    : m_pServer(std::move(server)), m_nLevel(level), m_pImages(images)
{
}

bool CStcWorkTileExport::Supports(const MAPSERVER& server)
{
    // Web Mercator, the flat Earth plate and Tianditu: square tiles counted
    // east and south from the north-west corner of the world.
    return server.coord == 1 || server.coord == 3 || server.coord == 5;
}

Gdiplus::Bitmap* CStcWorkTileExport::MakerTexture(CVec2Temp<double> lt, CVec2Temp<double> rb, CSize size)
{
    if (!m_pServer || !Supports(*m_pServer) || m_nLevel < 0 || m_nLevel > 22)
        return nullptr;
    CPoint a, b;
    GetPixelFromCoord(lt, a, m_pServer->coord, m_nLevel);
    GetPixelFromCoord(rb, b, m_pServer->coord, m_nLevel);
    return Mosaic(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y), m_nLevel, size);
}

Gdiplus::Bitmap* CStcWorkTileExport::MakeEarthImage(int level)
{
    if (!m_pServer || !Supports(*m_pServer) || level < 0 || level > 22)
        return nullptr;
    const long side = long(TILE) << level;
    const int out = int(std::min<long>(side, MAX_MOSAIC));
    return Mosaic(0, 0, side, side, level, CSize(out, out));
}

Gdiplus::Bitmap* CStcWorkTileExport::Mosaic(long x0, long y0, long x1, long y1, int level, CSize size)
{
    if (!m_pImages || x1 <= x0 || y1 <= y0 || size.cx <= 0 || size.cy <= 0)
        return nullptr;
    CImageFile* file = m_pImages->GetImageFile(m_pServer.get());
    if (!file)
        return nullptr;
    // Drawn at most MAX_MOSAIC a side: a wider box is drawn smaller first.
    const double scale = std::min(1.0, double(MAX_MOSAIC) / double(std::max(x1 - x0, y1 - y0)));
    QImage mosaic(std::max(1, int(std::ceil((x1 - x0) * scale))), std::max(1, int(std::ceil((y1 - y0) * scale))),
                  QImage::Format_ARGB32);
    mosaic.fill(QColor(128, 128, 128));
    QPainter painter(&mosaic);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const long count = 1L << level;
    int found = 0;
    std::vector<BYTE> bytes;
    auto tileOf = [](long pixel) { return long(std::floor(double(pixel) / TILE)); };
    for (long ty = std::max(0L, tileOf(y0)); ty <= std::min(count - 1, tileOf(y1 - 1)); ++ty)
        for (long tx = tileOf(x0); tx <= tileOf(x1 - 1); ++tx) {
            const long wrapped = ((tx % count) + count) % count;
            const unsigned __int64 key = m_pServer->TileKey(wrapped, ty, level);
            if (!key || !file->GetImageData(key, bytes))
                continue;
            QImage tile;
            if (!DecodeTile(bytes, tile))
                continue;
            const QRectF target((tx * TILE - x0) * scale, (ty * TILE - y0) * scale, TILE * scale, TILE * scale);
            painter.drawImage(target, tile);
            ++found;
        }
    painter.end();
    if (!found)
        return nullptr;
    const QImage scaled = mosaic.size() == QSize(size.cx, size.cy)
                              ? mosaic
                              : mosaic.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return new Gdiplus::Bitmap(scaled);
}
