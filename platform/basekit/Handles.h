#pragma once
// The window-system handles the system passes around, as Qt values. A null
// icon is QIcon().isNull(); copies of one icon share its cacheKey(), which
// stands for the handle's identity.

#include "win/Types.h"

#include <QCursor>
#include <QIcon>

using HICON = QIcon;
using HCURSOR = QCursor;

// Icon-size flags of WM_SETICON.
constexpr int ICON_SMALL = 0;
constexpr int ICON_BIG = 1;
