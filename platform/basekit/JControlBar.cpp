/*
 * Docks a bar into a main window on the side its alignment bits name, then gives it its first size
 * and visibility. Create stores the style first, because GetDockArea reads it to pick the side.
 */
#include "basekit/JControlBar.h"

#include <QMainWindow>

CJControlBar::CJControlBar(QWidget* parent) : QDockWidget(parent) {}

CJControlBar::~CJControlBar() = default;

Qt::DockWidgetArea CJControlBar::GetDockArea() const
{
    // With several bits set the first match wins, so right beats top and top beats bottom; with
    // none of them the bar goes left.
    if (m_dwStyle & CBRS_ALIGN_RIGHT)
        return Qt::RightDockWidgetArea;
    if (m_dwStyle & CBRS_ALIGN_TOP)
        return Qt::TopDockWidgetArea;
    if (m_dwStyle & CBRS_ALIGN_BOTTOM)
        return Qt::BottomDockWidgetArea;
    return Qt::LeftDockWidgetArea;
}

BOOL CJControlBar::Create(QMainWindow* frame, UINT id, const char* title, QSize size, DWORD style)
{
    if (!frame)
        return FALSE;
    m_nID = id;
    m_dwStyle = style;
    setObjectName(QString::number(id));
    setWindowTitle(QString::fromUtf8(title ? title : ""));
    frame->addDockWidget(GetDockArea(), this);
    const Qt::Orientation across =
        (GetDockArea() == Qt::LeftDockWidgetArea || GetDockArea() == Qt::RightDockWidgetArea) ? Qt::Horizontal
                                                                                             : Qt::Vertical;
    // resizeDocks works along one axis: a 200 x 400 bar gets width 200 at the left, height 400 at
    // the top.
    frame->resizeDocks({this}, {across == Qt::Horizontal ? size.width() : size.height()}, across);
    resize(size);
    setVisible((style & WS_VISIBLE) != 0);
    return TRUE;
}
