/*
 * Shows a colour over a checkerboard, so that its opacity can be judged, and lets a left click
 * replace it through a modal dialog. An accepted dialog stores the colour first and then posts
 * WM_PICKER_CHANGED to the parent; SetColor alone repaints without notifying.
 */
#include "paintkit/StcColor.h"

#include "gdiplus/Brush.h"
#include "gdiplus/QtBridge.h"
#include "paintkit/ColorDialogEx.h"
#include "win/WindowMessage.h"

#include <QMouseEvent>
#include <QPainter>

void NotifyPickerParent(QWidget* control, UINT id)
{
    if (control && control->parentWidget())
        PostMessage(control->parentWidget(), WM_PICKER_CHANGED, WPARAM(id), 0);
}

void FillCheckerboard(QPainter& painter, const QRect& area, Gdiplus::Color fore, Gdiplus::Color back)
{
    const Gdiplus::HatchBrush hatch(Gdiplus::HatchStyle(PICKER_HATCH_STYLE), fore, back);
    painter.fillRect(area, hatch.ToQBrush());
}

CStcColor::CStcColor(QWidget* parent, UINT id) : QWidget(parent), m_color(255, 0, 0, 0), m_nID(id)
{
    SetDlgCtrlID(id);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CStcColor::SetDlgCtrlID(UINT id)
{
    m_nID = id;
    setObjectName(QString::number(id));
}

void CStcColor::SetColor(Gdiplus::Color color)
{
    m_color = color;
    update();
}

void CStcColor::paintEvent(QPaintEvent*)
{
    // Qt does not clear the background of an opaque-paint widget, so the whole area is covered
    // here: the opaque hatch first, the possibly translucent colour over it, then the frame.
    QImage offscreen(size(), QImage::Format_ARGB32_Premultiplied);
    offscreen.fill(Qt::transparent);
    {
        QPainter p(&offscreen);
        FillCheckerboard(p, offscreen.rect(), Gdiplus::Color(255, 255, 255, 255), Gdiplus::Color(255, 0, 0, 0));
        p.fillRect(offscreen.rect(), Gdiplus::ToQColor(m_color));
        p.setPen(QColor(0, 0, 0));
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline extends one past the given size, so a control 40 wide passes 39 to
        // keep the right edge in view.
        p.drawRect(0, 0, width() - 1, height() - 1);
    }
    QPainter dc(this);
    dc.drawImage(0, 0, offscreen);
}

void CStcColor::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_bClickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        OnClicked();
    QWidget::mouseReleaseEvent(event);
}

void CStcColor::OnClicked()
{
    CColorDialogEx dlg(CColorDialogEx::FromArgb(m_color.GetValue()), 0, nullptr);
    if (dlg.DoModal() != IDOK)
        return;
    SetColor(Gdiplus::Color(CColorDialogEx::ToArgb(dlg.GetColor())));
    NotifyPickerParent(this, m_nID);
}
