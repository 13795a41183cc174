/*
 * Maps layered window attributes onto Qt's window opacity and a dynamic property holding the key
 * colour.
 */
#include "basekit/WinEx.h"

#include <QVariant>
#include <QWidget>

namespace WINEX {

BOOL SetLayeredWindowAttributes(QWidget* wnd, COLORREF key, BYTE alpha, DWORD flags)
{
    if (!wnd)
        return FALSE;
    // Each flag acts alone; alpha is ignored without LWA_ALPHA.
    if (flags & LWA_ALPHA)
        wnd->setWindowOpacity(alpha / 255.0);
    if (flags & LWA_COLORKEY) {
        wnd->setAttribute(Qt::WA_TranslucentBackground, true);
        wnd->setProperty("colorKey", QVariant::fromValue<uint>(key));
    }
    return TRUE;
}

bool IsColorKey(const QWidget* wnd, COLORREF colour)
{
    if (!wnd)
        return false;
    const QVariant v = wnd->property("colorKey");
    // The validity check tells an unset key from black, which is 0.
    return v.isValid() && v.toUInt() == colour;
}

} // namespace WINEX
