#pragma once
// Conversions between the GDI+ values and Qt's, shared by the stand-in.

#include "gdiplus/GdiplusTypes.h"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <string>

namespace Gdiplus {

inline QColor ToQColor(const Color& c) { return QColor(c.GetR(), c.GetG(), c.GetB(), c.GetA()); }
inline QPointF ToQPointF(const PointF& p) { return QPointF(p.X, p.Y); }
inline QRectF ToQRectF(const RectF& r) { return QRectF(r.X, r.Y, r.Width, r.Height); }
inline RectF FromQRectF(const QRectF& r) { return RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height())); }

// Wide text of the given length (-1: up to the terminating zero).
inline QString WideToQString(const WCHAR* text, int length = -1)
{
    if (!text)
        return QString();
    if (length < 0)
        return QString::fromWCharArray(text);
    return QString::fromWCharArray(text, length);
}

inline std::wstring QStringToWide(const QString& s) { return s.toStdWString(); }

} // namespace Gdiplus
