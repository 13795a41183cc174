#include "tilestore/DownloadItem.h"

#include "gdiplus/Gdiplus.h"
#include "tilestore/DownloadQueue.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <climits>
#include <mutex>
#include <vector>

namespace {

QByteArray FormatOf(const QByteArray& bytes)
{
    if (bytes.startsWith("\x89PNG"))
        return "png";
    if (bytes.startsWith("\xFF\xD8\xFF"))
        return "jpeg";
    return {};
}

// The pixels of tiles that went, for the next tiles to decode into. The
// memory cache lets tiles go as fast as views ask for new ones, and fresh
// memory costs more than the decoding (a fault on every page of it, the
// threads queueing for the process's memory map).
class CTileBuffers {
public:
    void Give(QImage&& image)
    {
        if (image.isNull() || !image.isDetached() || image.depth() != 32)
            return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_kept.size() < MAX_KEPT)
            m_kept.push_back(std::move(image));
    }
    // A kept picture of that size, now of that 32-bit format; null if none.
    QImage Take(QSize size, QImage::Format format)
    {
        QImage image;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_kept.rbegin(); it != m_kept.rend(); ++it)
                if (it->size() == size) {
                    image = std::move(*it);
                    m_kept.erase(std::next(it).base());
                    break;
                }
        }
        if (!image.isNull() && !image.reinterpretAsFormat(format))
            image = QImage();
        return image;
    }

private:
    static constexpr size_t MAX_KEPT = 64; // 16 MB of 256-pixel tiles
    std::mutex m_mutex;
    std::vector<QImage> m_kept;
};

CTileBuffers& TileBuffers()
{
    static CTileBuffers buffers;
    return buffers;
}

const char* const STATUS_NAMES[] = {"DS_UNLOAD", "DS_UNDOWN", "DS_LOADING", "DS_DOWNING", "DS_LOADED", "DS_FAILED",
                                    "DS_NOT_EXIST", "DS_OFFLINE", "DS_LIMIT", "DS_TIMEOUT", "DS_SCRAP"};
}

const char* GetStatusName(int status)
{
    return status >= 0 && status <= DS_SCRAP ? STATUS_NAMES[status] : nullptr;
}

CDownloadItem::CDownloadItem(unsigned __int64 key, MAPSERVER_PTR server) : m_key(key), m_pServer(std::move(server)) {}

CDownloadItem::~CDownloadItem() = default;

void CDownloadItem::PutStatus(int status)
{
    m_nStatus = status;
    if (std::shared_ptr<CDownloadQueue> queue = m_queue.lock())
        queue->StatusChanged();
}

void CDownloadItem::SetStatus(int status)
{
    PutStatus(status);
    if (status != DS_UNDOWN)
        return;
    if (std::shared_ptr<CDownloadQueue> queue = m_queue.lock()) {
        m_nAttempts = 0;
        m_nFailTime = 0;
        queue->PushFront(shared_from_this());
    }
}

void CDownloadItem::UpdateNetStatus()
{
    SetStatus(DS_FAILED);
}

CMapImage::CMapImage(unsigned __int64 key, MAPSERVER_PTR server) : CDownloadItem(key, std::move(server)) {}

CMapImage::~CMapImage()
{
    if (m_pImage)
        TileBuffers().Give(std::move(m_pImage->Pixels()));
}

BOOL CMapImage::SetImageData(const BYTE* data, size_t size)
{
    if (!data || size == 0)
        return FALSE;
    if (size > size_t(INT_MAX))
        return FALSE;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Named from the first bytes, so that no other decoder is asked first.
    QImageReader reader(&buffer, FormatOf(bytes));
    // The header's size, read before any pixel memory is taken.
    const QSize claimed = reader.size();
    if (!claimed.isValid() || claimed.width() > MAX_TILE_SIZE || claimed.height() > MAX_TILE_SIZE)
        return FALSE;
    // The decoders write every pixel of a picture of their own size and
    // format, so a kept one serves.
    QImage decoded;
    const QImage::Format format = reader.imageFormat();
    if (format == QImage::Format_ARGB32 || format == QImage::Format_RGB32)
        decoded = TileBuffers().Take(claimed, format);
    if (!reader.read(&decoded) || decoded.isNull() || decoded.width() > MAX_TILE_SIZE ||
        decoded.height() > MAX_TILE_SIZE)
        return FALSE;
    // Premultiplied, as the map draws it: converted once here, in place, not
    // at each draw.
    decoded.convertTo(QImage::Format_ARGB32_Premultiplied);
    auto bitmap = std::make_unique<Gdiplus::Bitmap>(decoded, Gdiplus::PixelFormat32bppPARGB);
    CSingleLock lock(&m_lock, TRUE);
    m_pImage = std::move(bitmap);
    return TRUE;
}

void CMapImage::SetImage(std::unique_ptr<Gdiplus::Bitmap> image)
{
    CSingleLock lock(&m_lock, TRUE);
    m_pImage = std::move(image);
}

BOOL CMapImage::SaveImage(const char* path, const GUID* encoder)
{
    CSingleLock lock(&m_lock, TRUE);
    if (!m_pImage || !path)
        return FALSE;
    if (encoder) {
        const std::wstring wide = QString::fromUtf8(path).toStdWString();
        return m_pImage->Save(wide.c_str(), encoder) == Gdiplus::Ok ? TRUE : FALSE;
    }
    return m_pImage->ToQImage().save(QString::fromUtf8(path)) ? TRUE : FALSE;
}
