/*
 * Stores and loads values through pairs of operators that must name the parts in the same order,
 * since nothing in the stream marks them. The vector operators build on the element ones. Loading
 * a vector checks its count, fills a local vector and swaps it in last, so an exception halfway
 * leaves the caller's vector as it was.
 */
#include "paintkit/GdiArchive.h"

#include "win/Exception.h"

namespace {

// Reads a vector's count and checks that its elements can be in the archive.
DWORD ReadVectorCount(CArchive& ar, size_t elementBytes)
{
    DWORD n = 0;
    ar >> n;
    // Widened before multiplying: 0x20000000 points of 8 bytes make 2^32 bytes, which would wrap
    // to 0 in 32-bit arithmetic and pass the check.
    if (ULONGLONG(n) * elementBytes > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile);
    return n;
}

} // namespace

CArchive& operator<<(CArchive& ar, const Gdiplus::Color& v) { return ar << DWORD(v.GetValue()); }

CArchive& operator>>(CArchive& ar, Gdiplus::Color& v)
{
    DWORD argb = 0;
    ar >> argb;
    v.SetValue(argb);
    return ar;
}

CArchive& operator<<(CArchive& ar, const Gdiplus::PointF& v) { return ar << v.X << v.Y; }
CArchive& operator>>(CArchive& ar, Gdiplus::PointF& v) { return ar >> v.X >> v.Y; }
CArchive& operator<<(CArchive& ar, const Gdiplus::SizeF& v) { return ar << v.Width << v.Height; }
CArchive& operator>>(CArchive& ar, Gdiplus::SizeF& v) { return ar >> v.Width >> v.Height; }
CArchive& operator<<(CArchive& ar, const Gdiplus::RectF& v) { return ar << v.X << v.Y << v.Width << v.Height; }
CArchive& operator>>(CArchive& ar, Gdiplus::RectF& v) { return ar >> v.X >> v.Y >> v.Width >> v.Height; }

CArchive& operator<<(CArchive& ar, const std::vector<float>& v)
{
    ar << DWORD(v.size());
    for (float f : v)
        ar << f;
    return ar;
}

CArchive& operator>>(CArchive& ar, std::vector<float>& v)
{
    const DWORD n = ReadVectorCount(ar, sizeof(float));
    std::vector<float> read(n, 0.0f);
    for (float& f : read)
        ar >> f;
    v.swap(read);
    return ar;
}

CArchive& operator<<(CArchive& ar, const std::vector<Gdiplus::PointF>& v)
{
    ar << DWORD(v.size());
    for (const Gdiplus::PointF& p : v)
        ar << p;
    return ar;
}

CArchive& operator>>(CArchive& ar, std::vector<Gdiplus::PointF>& v)
{
    // The element size is the stored one, two floats per point, whatever PointF takes in memory.
    const DWORD n = ReadVectorCount(ar, 2 * sizeof(float));
    std::vector<Gdiplus::PointF> read(n);
    for (Gdiplus::PointF& p : read)
        ar >> p;
    v.swap(read);
    return ar;
}

CArchive& operator<<(CArchive& ar, const _bstr_t& v)
{
    ar.WriteString(CString(v.str()));
    return ar;
}

CArchive& operator>>(CArchive& ar, _bstr_t& v)
{
    v = _bstr_t(ar.ReadArchiveString());
    return ar;
}
