/*
 * Keeps a list of map pictures with their corners and a common opacity, and turns them into one
 * transparent view for the painting side. The edits made here raise m_nVersion; LoadLayerImage
 * compares that with the version it drew last and, when it or the view differs, draws a new
 * m_display and raises m_nRenderCount. GetDispImage in turn compares that count with the one it
 * copied last, so both sides skip work when nothing is new. The lock m_cs guards the list, the
 * counters and the finished display between the two sides.
 */
#include "layerhub/LayerImage.h"

#include "basekit/AtomicFile.h"
#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "win/Archive.h"
#include "win/Exception.h"
#include "win/File.h"

#include <QFileInfo>
#include <QInputDialog>
#include <QPainter>

CLayerImage* theImageLayer = nullptr;

CLayerImage::CLayerImage() = default;
CLayerImage::~CLayerImage() = default;

int CLayerImage::OptionSet(QWidget* parent)
{
    bool ok = false;
    const int value = QInputDialog::getInt(parent, QString::fromUtf8("图像图层"), QString::fromUtf8("不透明度(%):"),
                                           m_nOpacity, 0, 100, 5, &ok);
    if (!ok)
        return 0;
    // Taken only after the dialog has closed, so the worker can go on rendering while the user
    // decides.
    CSingleLock lock(&m_cs, TRUE);
    m_nOpacity = value;
    ++m_nVersion;
    return 1;
}

// For entries changed from outside this class: without the new version LoadLayerImage would take
// the old render as current.
void CLayerImage::SetModified()
{
    CSingleLock lock(&m_cs, TRUE);
    ++m_nVersion;
}

BOOL CLayerImage::AddImage(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br)
{
    // Decoded before the lock is taken, so a large file does not hold up the renderer.
    auto image = std::make_shared<QImage>(QString::fromUtf8(path));
    if (image->isNull())
        return FALSE;
    LAYER_IMAGE entry;
    entry.path = path;
    entry.name = CString(QFileInfo(QString::fromUtf8(path)).fileName().toUtf8().constData());
    entry.lt = lt;
    entry.br = br;
    entry.image = image;
    CSingleLock lock(&m_cs, TRUE);
    m_entries.push_back(entry);
    ++m_nVersion;
    return TRUE;
}

int CLayerImage::GetCount() const
{
    CSingleLock lock(&m_cs, TRUE);
    return int(m_entries.size());
}

CString CLayerImage::GetName(int i) const
{
    CSingleLock lock(&m_cs, TRUE);
    return i >= 0 && i < int(m_entries.size()) ? m_entries[size_t(i)].name : CString();
}

BOOL CLayerImage::GetCorners(int i, CVec2Temp<double>& lt, CVec2Temp<double>& br) const
{
    CSingleLock lock(&m_cs, TRUE);
    if (i < 0 || i >= int(m_entries.size()))
        return FALSE;
    lt = m_entries[size_t(i)].lt;
    br = m_entries[size_t(i)].br;
    return TRUE;
}

BOOL CLayerImage::SetCorners(int i, CVec2Temp<double> lt, CVec2Temp<double> br)
{
    CSingleLock lock(&m_cs, TRUE);
    if (i < 0 || i >= int(m_entries.size()))
        return FALSE;
    m_entries[size_t(i)].lt = lt;
    m_entries[size_t(i)].br = br;
    ++m_nVersion;
    return TRUE;
}

BOOL CLayerImage::Remove(int i)
{
    CSingleLock lock(&m_cs, TRUE);
    if (i < 0 || i >= int(m_entries.size()))
        return FALSE;
    m_entries.erase(m_entries.begin() + i);
    ++m_nVersion;
    return TRUE;
}

void CLayerImage::Clear()
{
    CSingleLock lock(&m_cs, TRUE);
    m_entries.clear();
    m_strPath.Empty();
    ++m_nVersion;
}

// int32 version, int32 opacity, int32 count, then per picture its path
// (archive string) and the corners lt.x, lt.y, br.x, br.y (doubles).
BOOL CLayerImage::Save(const char* path)
{
    // The archive goes to memory first, and the file at path is touched only when it is complete.
    // m_strPath changes only after a successful write.
    CMemFile file;
    try {
        CArchive ar(&file, CArchive::store);
        CSingleLock lock(&m_cs, TRUE);
        ar << int(IML_VERSION) << int(m_nOpacity) << int(m_entries.size());
        for (const LAYER_IMAGE& e : m_entries)
            ar << e.path << e.lt.x << e.lt.y << e.br.x << e.br.y;
        // Closing flushes the archive's buffer into file, so it must come before Data() is read,
        // and inside the try so that a failing flush is caught.
        ar.Close();
    } catch (CException&) {
        return FALSE;
    }
    CString why;
    if (!FileBufferWriteAtomic(path, file.Data().data(), file.Data().size(), &why)) {
        AfxTraceTime("image layer: %s", why.GetString());
        return FALSE;
    }
    CSingleLock lock(&m_cs, TRUE);
    m_strPath = path;
    return TRUE;
}

BOOL CLayerImage::Open(const char* path)
{
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return FALSE;
    // Read into a local list: a short or foreign file returns FALSE and leaves the present layer
    // as it was.
    std::vector<LAYER_IMAGE> entries;
    int opacity = 100;
    try {
        CArchive ar(&file, CArchive::load);
        int version = 0, count = 0;
        ar >> version >> opacity >> count;
        // The bound on count stops a damaged number from driving the loop below.
        if (version != IML_VERSION || count < 0 || count > 100000)
            return FALSE;
        for (int i = 0; i < count; ++i) {
            LAYER_IMAGE e;
            ar >> e.path >> e.lt.x >> e.lt.y >> e.br.x >> e.br.y;
            e.name = CString(QFileInfo(QString::fromUtf8(e.path.GetString())).fileName().toUtf8().constData());
            entries.push_back(e);
        }
    } catch (CException&) {
        return FALSE;
    }
    CSingleLock lock(&m_cs, TRUE);
    m_entries = std::move(entries);
    // Brings a stored value into 0..100: -5 becomes 0 and 130 becomes 100.
    m_nOpacity = opacity < 0 ? 0 : opacity > 100 ? 100 : opacity;
    m_strPath = path;
    ++m_nVersion;
    return TRUE;
}

BOOL CLayerImage::LoadLayerImage(CSize size, CVec3Temp<double> centre)
{
    std::vector<LAYER_IMAGE> entries;
    int version = 0, opacity = 100;
    {
        CSingleLock lock(&m_cs, TRUE);
        // m_nRendered starts at 0 and m_nVersion at 1, so the first call gets past this test.
        if (m_nRendered == m_nVersion && size == m_lastSize && centre.x == m_lastCentre.x &&
            centre.y == m_lastCentre.y && centre.z == m_lastCentre.z)
            return FALSE;
        // A file that does not decode still leaves a QImage here, a null one, so it is not tried
        // again on each render; the drawing loop skips it.
        for (LAYER_IMAGE& e : m_entries)
            if (!e.image) // pictures read from a layer file decode here, off the user's thread
                e.image = std::make_shared<QImage>(QString::fromUtf8(e.path.GetString()));
        // The copy shares the decoded pictures through shared_ptr, so drawing can run without the
        // lock even if an entry is removed meanwhile.
        entries = m_entries;
        version = m_nVersion;
        opacity = m_nOpacity;
    }
    if (size.cx <= 0 || size.cy <= 0)
        return FALSE;
    QImage display(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
    display.fill(Qt::transparent);
    {
        QPainter painter(&display);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(opacity / 100.0);
        double (*pair[2])(double, int) = {CCoordinate::LongitudeToPixel, CCoordinate::LatitudeToPixel};
        for (LAYER_IMAGE& e : entries) {
            if (!e.image || e.image->isNull() || (e.lt.x == e.br.x && e.lt.y == e.br.y))
                continue;
            CVec2Temp<double> corners[2] = {e.lt, e.br};
            Gdiplus::PointF pts[2];
            GetPositionByCroodinate(corners, pts, 2, centre, size, pair);
            // normalized() puts swapped corners in order, so the picture fills the same rectangle
            // whichever corner was given first.
            painter.drawImage(QRectF(QPointF(pts[0].X, pts[0].Y), QPointF(pts[1].X, pts[1].Y)).normalized(),
                              *e.image);
        }
    }
    CSingleLock lock(&m_cs, TRUE);
    m_display = display;
    // Stores the version copied at the start, not the present one: if an edit raised it from 5 to
    // 6 while drawing, 5 is kept and the next call renders again.
    m_nRendered = version;
    m_lastSize = size;
    m_lastCentre = centre;
    ++m_nRenderCount;
    return TRUE;
}

// The caller's pointer may be replaced here, so it must be null or a Bitmap made with new, and no
// other copy of it may be kept across the call.
int CLayerImage::GetDispImage(Gdiplus::Bitmap*& image)
{
    CSingleLock lock(&m_cs, TRUE);
    if (m_nCopied == m_nRenderCount || m_display.isNull())
        return 0;
    if (!image || int(image->GetWidth()) != m_display.width() || int(image->GetHeight()) != m_display.height()) {
        delete image;
        image = new Gdiplus::Bitmap(m_display.width(), m_display.height());
    }
    image->Pixels() = m_display.convertToFormat(image->Pixels().format());
    m_nCopied = m_nRenderCount;
    return 1;
}
