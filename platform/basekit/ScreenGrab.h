#pragma once
// Pictures of the screen: a rectangle as it shows now (other windows over it
// included, as a screen copy has it), the mouse cursor's picture with its hot
// spot, and the rectangle a window covers on the screen.

#include <QImage>
#include <QPoint>
#include <QRect>

class QWidget;

// The screen rectangle of a window: a top-level window with its frame, a
// child window its client area.
QRect GetScreenRect(const QWidget* window);

// The pixels of a rectangle of the screen the window shows on (32-bit RGB);
// null when the platform cannot copy the screen.
QImage GrabScreenRect(const QWidget* window, const QRect& rect);

struct CURSOR_IMAGE {
    QImage image;    // premultiplied ARGB
    QPoint hotSpot;  // within the picture
    QPoint position; // of the hot spot on the screen
};

// The current cursor (through XFixes under X11); false where the platform
// gives no cursor picture.
bool GetCursorImage(CURSOR_IMAGE& cursor);

// Draws the cursor into a copy of the screen rectangle rect.
void DrawCursor(QImage& copy, const QRect& rect, const CURSOR_IMAGE& cursor);
