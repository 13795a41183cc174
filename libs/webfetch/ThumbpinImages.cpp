#include "webfetch/ThumbpinImages.h"

#include "basekit/FileUtil.h"

#include <QFile>

namespace {

CString PinURL(int index)
{
    CString url;
    url.Format("images/pin%d.png", index);
    return url;
}

std::unique_ptr<Gdiplus::Image> ReadPicture(const char* path)
{
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    if (bytes.isEmpty())
        return nullptr;
    std::unique_ptr<Gdiplus::Image> image(
        Gdiplus::Image::FromMemory(reinterpret_cast<const BYTE*>(bytes.constData()), size_t(bytes.size())));
    if (!image || image->GetLastStatus() != Gdiplus::Ok || image->GetWidth() == 0)
        return nullptr;
    return image;
}

CThumbpinImages s_library;

} // namespace

CThumbpinImages* theThumbpinImages = &s_library;

CThumbpinImages::CThumbpinImages()
{
    m_images.resize(kFirstLocal);
    for (int i = 0; i < kFirstLocal; ++i)
        m_images[size_t(i)].url = PinURL(i);
}

CThumbpinImages::~CThumbpinImages() = default;

CThumbpinImages::Entry& CThumbpinImages::PinEntry(int index)
{
    Entry& entry = m_images[size_t(index)];
    if (!entry.image && index < kFirstLocal)
        entry.image = ReadPicture(GetProgramFolder() + entry.url);
    return entry;
}

Gdiplus::Image* CThumbpinImages::GetImage(int index)
{
    std::lock_guard<std::mutex> hold(m_lock);
    if (index < 0 || index >= int(m_images.size()))
        return nullptr;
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
    for (size_t i = kFirstLocal; i < m_images.size(); ++i) {
        if (m_images[i].url == ref)
            return int(i);
    }
    for (int i = 0; i < kFirstLocal; ++i) {
        const CString& url = m_images[size_t(i)].url;
        if (ref == url)
            return i;
        // "…/pin3.png" in a longer path or URL; "…/xpin3.png" is not it.
        const CString name = url.Mid(url.ReverseFind('/'));
        if (ref.GetLength() > name.GetLength() && ref.Right(name.GetLength()) == name)
            return i;
    }
    return kDefaultPin;
}

int CThumbpinImages::GetLocalImage(const char* file)
{
    const CString path(file ? file : "");
    if (path.IsEmpty())
        return -1;
    {
        std::lock_guard<std::mutex> hold(m_lock);
        for (size_t i = kFirstLocal; i < m_images.size(); ++i) {
            if (m_images[i].url == path)
                return int(i);
        }
    }
    std::unique_ptr<Gdiplus::Image> image = ReadPicture(path);
    if (!image)
        return -1;
    std::lock_guard<std::mutex> hold(m_lock);
    for (size_t i = kFirstLocal; i < m_images.size(); ++i) {
        if (m_images[i].url == path)
            return int(i); // another thread added it meanwhile
    }
    m_images.push_back({path, std::move(image)});
    return int(m_images.size()) - 1;
}

int CThumbpinImages::GetImageCount()
{
    std::lock_guard<std::mutex> hold(m_lock);
    return int(m_images.size());
}
