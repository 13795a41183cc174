/*
 * Takes a picture of part of the screen and, apart from it, the mouse cursor's picture, then
 * paints the second into the first. A caller gets a rectangle in global coordinates, for example
 * from GetScreenRect, grabs it, fetches the cursor and hands both to DrawCursor with the same
 * rectangle. Nothing is kept between the calls, so the cursor may have moved since the grab.
 * Failure shows as a null image or as false, with the caller's cursor left as it was.
 */
#include "basekit/ScreenGrab.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#if __has_include(<xcb/xfixes.h>)
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#define KELVAR_XFIXES 1
#endif

#include <cstdlib>
#include <memory>

QRect GetScreenRect(const QWidget* window)
{
    if (window->isWindow())
        return window->frameGeometry();
    return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
}

QImage GrabScreenRect(const QWidget* window, const QRect& rect)
{
    QScreen* screen = window ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen || rect.isEmpty())
        return QImage();
    // Window 0 is the whole screen: what shows there now, whoever drew it.
    const QRect local = rect.translated(-screen->geometry().topLeft());
    // The grab counts from the screen's own corner: on a screen whose geometry starts at (1920,
    // 0), a rectangle at x 2000 is taken from local x 80.
    const QPixmap pixmap = screen->grabWindow(0, local.x(), local.y(), local.width(), local.height());
    if (pixmap.isNull())
        return QImage();
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
    // A grab scaled by the screen's pixel ratio is brought back to the rectangle.
    if (image.size() != rect.size())
        image = image.scaled(rect.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

bool GetCursorImage(CURSOR_IMAGE& cursor)
{
#ifdef KELVAR_XFIXES
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return false;
    // The extension answers only after its version was asked once.
    std::unique_ptr<xcb_xfixes_query_version_reply_t, decltype(&std::free)> version(
        xcb_xfixes_query_version_reply(connection, xcb_xfixes_query_version(connection, 4, 0), nullptr), &std::free);
    if (!version)
        return false;
    std::unique_ptr<xcb_xfixes_get_cursor_image_reply_t, decltype(&std::free)> reply(
        xcb_xfixes_get_cursor_image_reply(connection, xcb_xfixes_get_cursor_image(connection), nullptr), &std::free);
    if (!reply || reply->width == 0 || reply->height == 0)
        return false;
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(reply.get());
    if (!pixels || xcb_xfixes_get_cursor_image_cursor_image_length(reply.get()) < int(reply->width) * int(reply->height))
        return false;
    QImage image(reply->width, reply->height, QImage::Format_ARGB32_Premultiplied);
    // The pixels lie row by row without padding: in a cursor 24 wide, pixel (3, 2) is entry 2 * 24
    // + 3 = 51. The length check above keeps these reads within the reply.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, pixels[y * reply->width + x]);
    cursor.image = image;
    cursor.hotSpot = QPoint(reply->xhot, reply->yhot);
    cursor.position = QPoint(reply->x, reply->y);
    return true;
#else
    (void)cursor;
    return false;
#endif
}

void DrawCursor(QImage& copy, const QRect& rect, const CURSOR_IMAGE& cursor)
{
    if (cursor.image.isNull())
        return;
    QPainter painter(&copy);
    // The hot spot, not the picture's corner, belongs at the position: position (500, 300),
    // rectangle corner (400, 200) and hot spot (4, 4) put the picture at (96, 96).
    painter.drawImage(cursor.position - rect.topLeft() - cursor.hotSpot, cursor.image);
}
