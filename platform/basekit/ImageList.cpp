/*
 * Keeps a list of equally sized pictures as separate pixmaps, addressed by index. A strip is made
 * transparent where it has the mask colour, then cut into cells from left to right. One of the
 * Create forms must succeed before pictures can be added; until then m_images is empty, so the
 * index checks alone turn away calls on a list that was not created.
 */
#include "basekit/ImageList.h"

#include "basekit/Resource.h"

#include <QPainter>

QImage CImageList::MaskedImage(const QImage& image, COLORREF mask)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    // The mask is rebuilt in Qt's channel order. The comparison leaves alpha out, so a pixel of
    // that colour turns fully transparent whatever its alpha was.
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    for (int y = 0; y < out.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFFu) == (key & 0xFFFFFFu))
                line[x] = 0;
    }
    return out;
}

BOOL CImageList::Create(int cx, int cy, UINT, int initial, int grow)
{
    if (cx <= 0 || cy <= 0)
        return FALSE;
    // Creating again drops the earlier pictures, so indices start at 0.
    DeleteImageList();
    m_size = QSize(cx, cy);
    m_grow = grow;
    m_images.reserve(size_t(initial > 0 ? initial : 0));
    m_created = true;
    return TRUE;
}

BOOL CImageList::Create(UINT bitmapId, int cx, int grow, COLORREF mask)
{
    const QString path = AfxFindResourcePath("bitmap", bitmapId);
    if (path.isEmpty())
        return FALSE;
    return Create(QImage(path), cx, grow, mask);
}

BOOL CImageList::Create(const QImage& strip, int cx, int grow, COLORREF mask)
{
    if (strip.isNull() || cx <= 0 || strip.width() < cx)
        return FALSE;
    // The strip's height becomes the cell height. A strip 70 wide with cx 16 gives 4 pictures, and
    // the last 6 columns are left out.
    if (!Create(cx, strip.height(), ILC_COLOR32 | ILC_MASK, strip.width() / cx, grow))
        return FALSE;
    return Add(strip, mask) >= 0;
}

BOOL CImageList::Create(const CImageList* source)
{
    if (!source || !source->m_created)
        return FALSE;
    // Copying from itself must stop here, since the clear below would empty the source.
    if (source == this)
        return TRUE;
    m_created = true;
    m_size = source->m_size;
    m_grow = source->m_grow;
    m_images.clear();
    for (const QPixmap& p : source->m_images)
        m_images.push_back(p.copy());
    return TRUE;
}

BOOL CImageList::DeleteImageList()
{
    const bool had = m_created;
    m_images.clear();
    m_created = false;
    m_size = QSize();
    return had;
}

// Returns the index of the first new picture; the others of the strip follow it in order. -1 means
// nothing was added.
int CImageList::Add(const QImage& bitmap, COLORREF mask)
{
    if (!m_created || bitmap.isNull() || bitmap.width() < m_size.width())
        return -1;
    const QImage masked = MaskedImage(bitmap, mask);
    const int first = GetImageCount();
    for (int x = 0; x + m_size.width() <= masked.width(); x += m_size.width()) {
        QImage one(m_size, QImage::Format_ARGB32);
        // Cleared first because a new QImage holds undefined pixels, and a bitmap lower than the
        // cell leaves the bottom rows unpainted.
        one.fill(Qt::transparent);
        QPainter p(&one);
        p.drawImage(QPoint(0, 0), masked, QRect(x, 0, m_size.width(), m_size.height()));
        p.end();
        m_images.push_back(QPixmap::fromImage(one));
    }
    return first;
}

int CImageList::Add(const HICON& icon)
{
    if (!m_created || icon.isNull())
        return -1;
    m_images.push_back(icon.pixmap(m_size));
    return GetImageCount() - 1;
}

BOOL CImageList::Replace(int index, const HICON& icon)
{
    if (index < 0 || index >= GetImageCount() || icon.isNull())
        return FALSE;
    m_images[size_t(index)] = icon.pixmap(m_size);
    return TRUE;
}

BOOL CImageList::Remove(int index)
{
    // -1 empties the list but keeps its size and created state, so Add still works, unlike after
    // DeleteImageList.
    if (index == -1) {
        m_images.clear();
        return m_created;
    }
    if (index < 0 || index >= GetImageCount())
        return FALSE;
    // Later pictures move down by one: after removing 1, the former 2 is 1. Indices held elsewhere
    // must follow.
    m_images.erase(m_images.begin() + index);
    return TRUE;
}

BOOL CImageList::Draw(QPainter* dc, int index, QPoint pt, UINT) const
{
    if (!dc || index < 0 || index >= GetImageCount())
        return FALSE;
    // The images carry their transparency, so ILD_NORMAL and ILD_TRANSPARENT
    // draw the same.
    dc->drawPixmap(pt, m_images[size_t(index)]);
    return TRUE;
}

BOOL CImageList::SetImageCount(UINT count)
{
    if (!m_created)
        return FALSE;
    while (m_images.size() > count)
        m_images.pop_back();
    // New places get transparent pictures of the list's size, which Replace can fill later.
    while (m_images.size() < count) {
        QPixmap empty(m_size);
        empty.fill(Qt::transparent);
        m_images.push_back(empty);
    }
    return TRUE;
}

QPixmap CImageList::GetPixmap(int index) const
{
    // A bad index gives a null pixmap, so callers can test isNull.
    if (index < 0 || index >= GetImageCount())
        return {};
    return m_images[size_t(index)];
}

HICON CImageList::ExtractIcon(int index) const
{
    if (index < 0 || index >= GetImageCount())
        return {};
    return QIcon(m_images[size_t(index)]);
}
