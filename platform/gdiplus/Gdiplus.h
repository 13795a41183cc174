#pragma once
// The GDI+ stand-in in one include, as <gdiplus.h> is on Windows.

#include "gdiplus/Brush.h"
#include "gdiplus/Font.h"
#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/Pen.h"
#include "gdiplus/Image.h"
