/*
 * Holds a table in which the position is the pin index: the program's own pins come first, and
 * local pictures are appended after them and never removed, so an index once given stays valid.
 * GetImage decodes through PinEntry at first need, while GetLocalImage only checks the header and
 * stores the file's bytes. One mutex guards the table and the map from file to index.
 */
#include "webfetch/ThumbpinImages.h"

#include "basekit/FileUtil.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace {

CString PinURL(int index)
{
    CString url;
    url.Format("images/pin%d.png", index);
    return url;
}

std::unique_ptr<Gdiplus::Image> DecodePicture(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<Gdiplus::Image> image(
        Gdiplus::Image::FromMemory(reinterpret_cast<const BYTE*>(bytes.constData()), size_t(bytes.size())));
    // An entry therefore holds either a usable picture or null, never one that failed to decode.
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0)
        return nullptr;
    return image;
}

// A missing file and an empty one both give an empty array, which DecodePicture and
// LooksLikePicture reject.
QByteArray ReadFile(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Whether the bytes begin as a picture format Qt reads does: the header
// only, nothing decoded.
bool LooksLikePicture(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return !bytes.isEmpty() && !QImageReader::imageFormat(&buffer).isEmpty();
}

CThumbpinImages s_library;

} // namespace

CThumbpinImages* theThumbpinImages = &s_library;

CThumbpinImages::CThumbpinImages()
{
    // Only the references are set here; no picture file is opened until it is asked for.
    m_images.resize(kFirstLocal);
    for (int i = 0; i < kFirstLocal; ++i)
        m_images[size_t(i)].url = PinURL(i);
}

CThumbpinImages::~CThumbpinImages() = default;

// The caller holds m_lock and has checked the index.
CThumbpinImages::Entry& CThumbpinImages::PinEntry(int index)
{
    Entry& entry = m_images[size_t(index)];
    // A failed read leaves the image null, so a pin whose file turns up later is found at the next
    // call.
    if (!entry.image && index < kFirstLocal)
        entry.image = DecodePicture(ReadFile(GetProgramFolder() + entry.url));
    if (!entry.image && !entry.bytes.empty()) {
        // A local picture at its first use; one that does not decode is not
        // tried again at every draw.
        entry.image = DecodePicture(QByteArray::fromRawData(entry.bytes.data(), qsizetype(entry.bytes.size())));
        // Only after the decoding, because fromRawData shares this memory instead of copying it.
        // The swap releases the storage too, which clear() need not do.
        std::string().swap(entry.bytes);
    }
    return entry;
}

Gdiplus::Image* CThumbpinImages::GetImage(int index)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index >= int(m_images.size()))
        return nullptr;
    // The pointer stays good after the lock is gone: when the table grows, the unique_ptr moves
    // but the picture it owns does not.
    return PinEntry(index).image.get();
}

CString CThumbpinImages::GetImageURL(int index)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index >= int(m_images.size()))
        return CString();
    return m_images[size_t(index)].url;
}

int CThumbpinImages::GetImageIdx(const char* reference)
{
    const CString ref(reference ? reference : "");
    if (ref.IsEmpty())
        return kDefaultPin;
    std::lock_guard<std::mutex> hold(m_lock);
    // Added files go first, so a local file whose path ends in "/pin3.png" gets its own index and
    // not 3.
    if (const auto found = m_localIndex.find(ref.str()); found != m_localIndex.end())
        return found->second;
    for (int i = 0; i < kFirstLocal; ++i) {
        const CString& url = m_images[size_t(i)].url;
        if (ref == url)
            return i;
        // "…/pin3.png" in a longer path or URL; "…/xpin3.png" is not it.
        const CString name = url.Mid(url.ReverseFind('/'));
        // The name keeps its slash, "/pin3.png" for pin 3, and something must stand before it:
        // "a/pin3.png" gives 3.
        if (ref.GetLength() > name.GetLength() && ref.Right(name.GetLength()) == name)
            return i;
    }
    return kDefaultPin;
}

int CThumbpinImages::GetLocalImage(const char* file)
{
    const std::string path(file ? file : "");
    if (path.empty())
        return -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        if (const auto found = m_localIndex.find(path); found != m_localIndex.end())
            return found->second;
    }
    // Read without the lock, so that a slow disk does not stop other threads from drawing; the
    // file is therefore looked up again below.
    const QByteArray bytes = ReadFile(path.c_str());
    if (!LooksLikePicture(bytes))
        return -1;
    std::lock_guard<std::mutex> hold(m_lock);
    // The size before push_back is the index the new entry will have, 14 for the first local
    // picture. If the file is already there, try_emplace changes nothing and yields its index.
    const auto [found, added] = m_localIndex.try_emplace(path, int(m_images.size()));
    if (added) // else another thread added it meanwhile
        m_images.push_back({CString(path.c_str()), nullptr, bytes.toStdString()});
    return found->second;
}

int CThumbpinImages::GetImageCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_images.size());
}
