/*
 * Stores map tiles as single files under one folder, in one fixed picture format or in each tile's
 * own. The constructor normalises folder and extension, and the other methods rely on that form.
 * Write recognises the bytes by their signature, re-encodes them through Qt only when their format
 * differs from the folder's, then makes the directory and hands the result to the atomic file
 * writer. The methods after construction are const and change no member.
 */
#include "tilestore/TileFolderWriter.h"

#include "basekit/AtomicFile.h"
#include "basekit/FileUtil.h"
#include "tilestore/DownloadItem.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace {

// The length is tested first, so memcmp never reads past a buffer shorter than the signature.
bool StartsWith(const unsigned char* p, size_t size, const char* magic, size_t n)
{
    return size >= n && std::memcmp(p, magic, n) == 0;
}

} // namespace

CTileFolderWriter::CTileFolderWriter(const char* folder, const char* ext, int jpegQuality)
    : m_strFolder(folder ? folder : ""), m_strExt(ext ? ext : ""), m_nQuality(std::clamp(jpegQuality, 1, 100))
{
    // TilePath appends the level directly, so "out" must become "out/". An empty folder stays
    // empty, which lets Prepare refuse it instead of writing to "/".
    if (!m_strFolder.IsEmpty() && m_strFolder.Right(1) != "/")
        m_strFolder += "/";
    // Write compares this with SniffFormat's lower-case names, so "JPEG" has to end up as "jpg" or
    // matching tiles would be encoded again.
    m_strExt.MakeLower();
    if (m_strExt == "jpeg")
        m_strExt = "jpg";
}

BOOL CTileFolderWriter::Prepare(CString& why) const
{
    if (m_strFolder.IsEmpty()) {
        why = "未指定输出目录";
        return FALSE;
    }
    if (!m_strExt.IsEmpty() && m_strExt != "png" && m_strExt != "jpg") {
        why = CString("不支持的瓦片格式: ") + m_strExt;
        return FALSE;
    }
    if (!CreatePath(m_strFolder)) {
        why = CString("无法创建目录: ") + m_strFolder;
        return FALSE;
    }
    return TRUE;
}

CString CTileFolderWriter::TilePath(int z, long x, long y, const char* ext) const
{
    // Numbers only below the folder: a tile never lands outside it.
    CString path;
    // With folder "out", level 3, x 6 and y 2 this gives "out/3/6/2.png" for a png folder.
    path.Format("%s%d/%ld/%ld.%s", m_strFolder.GetString(), z, x, y,
                ext ? ext : (m_strExt.IsEmpty() ? "png" : m_strExt.GetString()));
    return path;
}

BOOL CTileFolderWriter::Exists(int z, long x, long y) const
{
    std::error_code ec;
    if (!m_strExt.IsEmpty())
        return std::filesystem::exists(TilePath(z, x, y).GetString(), ec);
    // Without a fixed extension the name depends on bytes not at hand here, so each one
    // SniffFormat can return is tried; a format added there belongs in this list too.
    for (const char* ext : {"png", "jpg", "gif", "bmp", "webp"})
        if (std::filesystem::exists(TilePath(z, x, y, ext).GetString(), ec))
            return TRUE;
    return FALSE;
}

const char* CTileFolderWriter::SniffFormat(const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
    if (!p)
        return nullptr;
    if (StartsWith(p, size, "\x89PNG\r\n\x1a\n", 8))
        return "png";
    if (StartsWith(p, size, "\xff\xd8\xff", 3))
        return "jpg";
    if (StartsWith(p, size, "GIF87a", 6) || StartsWith(p, size, "GIF89a", 6))
        return "gif";
    if (StartsWith(p, size, "BM", 2))
        return "bmp";
    // Bytes 4 to 7 of a RIFF file hold its length, so the "WEBP" tag sits at offset 8 and 12 bytes
    // are needed.
    if (size >= 12 && StartsWith(p, size, "RIFF", 4) && std::memcmp(p + 8, "WEBP", 4) == 0)
        return "webp";
    return nullptr;
}

BOOL CTileFolderWriter::Write(int z, long x, long y, const void* data, size_t size, CString* error) const
{
    const char* format = SniffFormat(data, size);
    if (!format) {
        if (error)
            *error = "瓦片数据不是图片";
        return FALSE;
    }
    // Declared outside the block below because data may point into it until the file is written.
    QByteArray encoded;
    const char* ext = m_strExt.IsEmpty() ? format : m_strExt.GetString();
    if (std::strcmp(format, ext) != 0) {
        // fromRawData does not copy, so the caller's buffer must stay valid while the reader uses
        // it.
        QByteArray source = QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size));
        QBuffer in(&source);
        in.open(QIODevice::ReadOnly);
        QImageReader reader(&in);
        const QSize dim = reader.size();
        QImage image;
        // A tile that claims more pixels than a tile has is refused unread.
        if (!dim.isValid() || dim.width() > CMapImage::MAX_TILE_SIZE || dim.height() > CMapImage::MAX_TILE_SIZE ||
            !reader.read(&image)) {
            if (error)
                *error = "瓦片数据无法解码";
            return FALSE;
        }
        if (std::strcmp(ext, "jpg") == 0 && image.hasAlphaChannel()) {
            // JPEG has no transparency: what is see-through becomes white.
            QImage flat(image.size(), QImage::Format_RGB32);
            flat.fill(Qt::white);
            QPainter painter(&flat);
            painter.drawImage(0, 0, image);
            painter.end();
            image = flat;
        }
        QBuffer out(&encoded);
        out.open(QIODevice::WriteOnly);
        // The quality setting applies to JPEG only; -1 leaves PNG at Qt's default.
        if (!image.save(&out, std::strcmp(ext, "jpg") == 0 ? "JPG" : "PNG", std::strcmp(ext, "jpg") == 0 ? m_nQuality : -1)) {
            if (error)
                *error = "瓦片无法编码";
            return FALSE;
        }
        data = encoded.constData();
        size = size_t(encoded.size());
    }
    // ext is passed explicitly: in per-tile mode TilePath would otherwise name a gif tile ".png".
    const CString path = TilePath(z, x, y, ext);
    if (!CreatePath(path)) {
        if (error)
            *error = CString("无法创建目录: ") + path;
        return FALSE;
    }
    return FileBufferWriteAtomic(path, data, size, error);
}
