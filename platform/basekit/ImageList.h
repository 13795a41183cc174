#pragma once
// CImageList: a row of equally sized images, as list and tree controls and
// tool bars take them. Images are kept as ARGB pixmaps; the mask colour of a
// bitmap strip becomes transparency when the strip is added.

#include "basekit/Handles.h"
#include "win/Types.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QSize>

#include <vector>

class QPainter;

constexpr UINT ILC_MASK = 0x0001;
constexpr UINT ILC_COLOR24 = 0x0018;
constexpr UINT ILC_COLOR32 = 0x0020;
constexpr UINT ILD_NORMAL = 0x0000;
constexpr UINT ILD_TRANSPARENT = 0x0001;

class CImageList {
public:
    CImageList() = default;
    virtual ~CImageList() = default;
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;

    // An empty list of cx x cy images.
    BOOL Create(int cx, int cy, UINT flags, int initial, int grow);
    // The images of a bitmap strip found along the resource chain by id.
    BOOL Create(UINT bitmapId, int cx, int grow, COLORREF mask);
    // The images of a strip (height = image height, cx wide each).
    BOOL Create(const QImage& strip, int cx, int grow, COLORREF mask);
    // A copy of another list.
    BOOL Create(const CImageList* source);
    BOOL DeleteImageList();

    // Non-null once created; a handle of the list's identity for the callers
    // that test GetSafeHandle().
    const void* GetSafeHandle() const { return m_created ? this : nullptr; }
    bool IsCreated() const { return m_created; }

    // Adds every image of the strip; returns the index of the first, -1 on error.
    int Add(const QImage& bitmap, COLORREF mask);
    int Add(const HICON& icon);
    BOOL Replace(int index, const HICON& icon);
    BOOL Remove(int index);

    BOOL Draw(QPainter* dc, int index, QPoint pt, UINT style) const;
    int GetImageCount() const { return int(m_images.size()); }
    // Grows with empty (transparent) images or drops the last ones.
    BOOL SetImageCount(UINT count);
    QSize GetImageSize() const { return m_size; }
    int GetGrowth() const { return m_grow; }

    QPixmap GetPixmap(int index) const;
    HICON ExtractIcon(int index) const;

private:
    static QImage MaskedImage(const QImage& image, COLORREF mask);

    bool m_created = false;
    QSize m_size;
    int m_grow = 0;
    std::vector<QPixmap> m_images;
};
