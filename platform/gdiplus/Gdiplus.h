#pragma once
// The GDI+ stand-in in one include, as <gdiplus.h> is on Windows.

#include "gdiplus/Brush.h"
#include "gdiplus/Font.h"
#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/Graphics.h"
#include "gdiplus/GraphicsPath.h"
#include "gdiplus/Image.h"
#include "gdiplus/ImageAttributes.h"
#include "gdiplus/Matrix.h"
#include "gdiplus/Pen.h"
#include "gdiplus/Startup.h"
