/*
 * Lets the user pick an image file and shows it, and holds the profile and painting helpers that
 * go with it. A confirmed click runs in a fixed order: the path is loaded, then stored in the
 * profile, then the parent is notified, so the parent finds the new path and image already in
 * place.
 */
#include "paintkit/StcPathImage.h"

#include "basekit/AppProfile.h"
#include "gdiplus/Image.h"
#include "paintkit/StcColor.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QPainter>

namespace {

QString ProfileKey(const char* section, const char* entry)
{
    return QString::fromUtf8(section) + "/" + QString::fromUtf8(entry);
}

} // namespace

CString GetAppProfileString(const char* section, const char* entry, const char* defaultValue)
{
    const QString value = OpenAppProfile()->value(ProfileKey(section, entry), QString::fromUtf8(defaultValue)).toString();
    return CString(value.toUtf8().toStdString());
}

void WriteAppProfileString(const char* section, const char* entry, const char* value)
{
    auto profile = OpenAppProfile();
    profile->setValue(ProfileKey(section, entry), QString::fromUtf8(value));
    profile->sync();
}

void PaintPickerImage(QWidget* control, Gdiplus::Image* image)
{
    QImage offscreen(control->size(), QImage::Format_ARGB32_Premultiplied);
    offscreen.fill(Qt::white);
    {
        QPainter p(&offscreen);
        FillCheckerboard(p, offscreen.rect(), Gdiplus::Color(30, 255, 255, 255), Gdiplus::Color(30, 0, 0, 0));
        // A null image, or one without pixels, leaves just the checkerboard.
        if (image && !image->ToQImage().isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(offscreen.rect(), image->ToQImage());
        }
    }
    QPainter dc(control);
    dc.drawImage(0, 0, offscreen);
}

CStcPathImage::CStcPathImage(QWidget* parent, UINT id) : QWidget(parent), m_nID(id)
{
    SetDlgCtrlID(id);
}

CStcPathImage::~CStcPathImage() = default;

void CStcPathImage::SetDlgCtrlID(UINT id)
{
    m_nID = id;
    setObjectName(QString::number(id));
}

// The path is kept even when no image comes of it, so m_strPath can name a file while GetImage
// returns null.
void CStcPathImage::Load(const char* path)
{
    m_strPath = path;
    m_pImage.reset();
    if (path && *path) {
        auto image = std::make_unique<Gdiplus::Image>(CString(path).ToWide().c_str());
        if (image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0)
            m_pImage = std::move(image);
    }
    update();
}

QString CStcPathImage::QtFileFilter()
{
    // "name|patterns|name|patterns||" -> "name (p1 p2)"
    const QStringList parts = QString::fromUtf8(FILE_FILTER).split('|');
    QStringList filters;
    // Parts are taken in pairs. FILE_FILTER splits into four: name, patterns and two empty ones
    // from the closing bars, so the second round meets an empty name and stops.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        // The name already carries its own pattern list, so it is cut at " (" before the
        // blank-separated list is added.
        filters << parts[i].section(" (", 0, 0) + " (" + patterns + ")";
    }
    return filters.join(";;");
}

void CStcPathImage::OnClicked()
{
    const CString last = GetAppProfileString(PROFILE_SECTION, PROFILE_ENTRY);
    QFileDialog dlg(nullptr);
    dlg.setObjectName("PthImageDialog");
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setDefaultSuffix(DEFAULT_EXTENSION);
    dlg.setNameFilter(QtFileFilter());
    if (!last.IsEmpty())
        dlg.selectFile(QString::fromUtf8(last.GetString()));
    // Cancelling leaves the current image, its path and the stored entry as they were.
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty())
        return;
    const CString path(dlg.selectedFiles().first().toUtf8().toStdString());
    Load(path);
    // The path is stored and the parent notified whether or not Load got an image, so a listener
    // has to check GetImage for null.
    WriteAppProfileString(PROFILE_SECTION, PROFILE_ENTRY, path);
    NotifyPickerParent(this, m_nID);
}

void CStcPathImage::paintEvent(QPaintEvent*) { PaintPickerImage(this, m_pImage.get()); }

void CStcPathImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    QWidget::mouseReleaseEvent(event);
}
