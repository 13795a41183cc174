#pragma once
// The stored form of GDI+ values, one for every file of the system:
//   Color            uint32 ARGB
//   PointF, SizeF    float32 ×2
//   RectF            float32 X, Y, Width, Height
//   vectors          uint32 count, then the elements
//   _bstr_t          archive string (code page 936)
// A vector count larger than the bytes left in the archive throws
// CArchiveException(endOfFile) before anything is allocated, and the vector
// keeps its contents.

#include "gdiplus/Bstr.h"
#include "gdiplus/GdiplusTypes.h"
#include "win/Archive.h"

#include <vector>

CArchive& operator<<(CArchive& ar, const Gdiplus::Color& v);
CArchive& operator>>(CArchive& ar, Gdiplus::Color& v);
CArchive& operator<<(CArchive& ar, const Gdiplus::PointF& v);
CArchive& operator>>(CArchive& ar, Gdiplus::PointF& v);
CArchive& operator<<(CArchive& ar, const Gdiplus::SizeF& v);
CArchive& operator>>(CArchive& ar, Gdiplus::SizeF& v);
CArchive& operator<<(CArchive& ar, const Gdiplus::RectF& v);
CArchive& operator>>(CArchive& ar, Gdiplus::RectF& v);
CArchive& operator<<(CArchive& ar, const std::vector<float>& v);
CArchive& operator>>(CArchive& ar, std::vector<float>& v);
CArchive& operator<<(CArchive& ar, const std::vector<Gdiplus::PointF>& v);
CArchive& operator>>(CArchive& ar, std::vector<Gdiplus::PointF>& v);
CArchive& operator<<(CArchive& ar, const _bstr_t& v);
CArchive& operator>>(CArchive& ar, _bstr_t& v);
