/*
 * Draws a borrowed image through PaintPickerImage; the pointer must stay valid while set.
 */
#include "paintkit/StcPictue.h"

#include "paintkit/StcPathImage.h"

CStcPictue::CStcPictue(QWidget* parent) : QWidget(parent) {}

void CStcPictue::SetImage(Gdiplus::Image* image)
{
    m_pImage = image;
    update();
}

void CStcPictue::paintEvent(QPaintEvent*) { PaintPickerImage(this, m_pImage); }
