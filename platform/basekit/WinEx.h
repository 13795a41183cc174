#pragma once
// WINEX: window effects of the platform.

#include "win/Types.h"

class QWidget;

constexpr DWORD LWA_COLORKEY = 0x1;
constexpr DWORD LWA_ALPHA = 0x2;

namespace WINEX {

// LWA_ALPHA: the whole window at alpha / 255. LWA_COLORKEY: the window gets a
// translucent background and keeps the key colour in its property
// "colorKey"; its painting leaves the pixels of that colour out (see
// IsColorKey). Non-zero on success.
BOOL SetLayeredWindowAttributes(QWidget* wnd, COLORREF key, BYTE alpha, DWORD flags);

// Whether the window's colour key is set and equals colour.
bool IsColorKey(const QWidget* wnd, COLORREF colour);

} // namespace WINEX
