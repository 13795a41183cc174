/*
 * Loads one image when the dialog is built and draws it scaled to the current window size at each
 * paint, without keeping its proportions.
 */
#include "paintkit/DlgImageDisp.h"

#include "gdiplus/Image.h"
#include "win/String.h"

#include <QPainter>

CDlgImageDisp::CDlgImageDisp(const char* path, QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("图像浏览"));
    setSizeGripEnabled(true);
    resize(640, 480);
    if (path && *path) {
        auto image = std::make_unique<Gdiplus::Image>(CString(path).ToWide().c_str());
        if (image->GetLastStatus() == Gdiplus::Ok && image->GetWidth() > 0)
            m_pImage = std::move(image);
    }
    // With an image the whole area is painted: no background erase.
    setAttribute(Qt::WA_OpaquePaintEvent, m_pImage != nullptr);
}

// Defined here because the unique_ptr needs the full Gdiplus::Image type to delete it, and the
// header only declares that class.
CDlgImageDisp::~CDlgImageDisp() = default;

void CDlgImageDisp::paintEvent(QPaintEvent* event)
{
    // Without an image the attribute is off, and Qt's normal background shows.
    if (!m_pImage) {
        QDialog::paintEvent(event);
        return;
    }
    QPainter dc(this);
    dc.setRenderHint(QPainter::SmoothPixmapTransform);
    dc.drawImage(rect(), m_pImage->ToQImage());
}

void ImageDisp(const char* path)
{
    CDlgImageDisp dlg(path);
    dlg.exec();
}
