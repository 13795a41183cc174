/*
 * Shows a sample text in a font value and lets a click edit that value through the font dialog.
 * The value sits in the CGdiFont base, and CreateFontA builds the drawing objects from it, so code
 * that changes the face or the whole value calls CreateFontA before asking for a repaint.
 */
#include "paintkit/StcFont.h"

#include "gdiplus/Graphics.h"
#include "gdiplus/QtBridge.h"
#include "paintkit/DlgFont.h"
#include "paintkit/StcColor.h"

#include <QMouseEvent>
#include <QPainter>

CStcFont::CStcFont(QWidget* parent, UINT id) : QWidget(parent), m_strText("计算机abc123"), m_nID(id)
{
    SetDlgCtrlID(id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    CreateFontA();
}

void CStcFont::SetDlgCtrlID(UINT id)
{
    m_nID = id;
    setObjectName(QString::number(id));
}

void CStcFont::SetName(const char* face)
{
    m_strFace = face;
    CreateFontA();
    update();
}

void CStcFont::SetText(const char* text)
{
    m_strText = text;
    update();
}

void CStcFont::DrawFontText(QPainter& painter, CGdiFont& font, const QString& text, const QRectF& layout)
{
    if (!font.GetFont() || !font.GetBrush())
        return;
    const std::wstring wide = text.toStdWString();
    Gdiplus::Graphics g(&painter);
    g.DrawString(wide.c_str(), Gdiplus::INT(wide.size()), font.GetFont(), Gdiplus::FromQRectF(layout), font.GetFormat(),
                 font.GetBrush());
}

void CStcFont::paintEvent(QPaintEvent*)
{
    QImage offscreen(size(), QImage::Format_ARGB32_Premultiplied);
    offscreen.fill(QColor(125, 125, 125));
    {
        QPainter p(&offscreen);
        // The checkerboard's alpha is the reverse of the font colour's: 255 gives 0 and leaves
        // plain grey, 55 gives 200 and a strong pattern.
        const BYTE alpha = BYTE(255 - m_color.GetA());
        FillCheckerboard(p, offscreen.rect(), Gdiplus::Color(alpha, 255, 255, 255), Gdiplus::Color(alpha, 0, 0, 0));
        DrawFontText(p, *this, QString::fromUtf8(static_cast<const char*>(m_strText)),
                     QRectF(0, 0, width(), height()));
    }
    QPainter dc(this);
    dc.drawImage(0, 0, offscreen);
}

void CStcFont::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the widget does not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    QWidget::mouseReleaseEvent(event);
}

void CStcFont::OnClicked()
{
    CDlgFont dlg(m_bShortDlg ? CDlgFont::IDD_SHORT : CDlgFont::IDD, nullptr);
    // Only the CGdiFont part is assigned, since a QWidget cannot be copied.
    static_cast<CGdiFont&>(dlg.m_stcSample) = *this;
    if (dlg.DoModal() != IDOK)
        return;
    static_cast<CGdiFont&>(*this) = dlg.m_stcSample;
    CreateFontA();
    update();
    NotifyPickerParent(this, m_nID);
}
