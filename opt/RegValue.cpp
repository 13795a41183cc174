/*
 * Turns profile values into archive bytes and back, creates a value object for a type tag and
 * tells whether two values differ. CRegValueOf::Serialize checks the archive's direction and calls
 * the Store or Load overload for its value type. When a profile is read, CreateRegValue comes
 * first, since the tag stands before the payload and decides how it is read.
 */
#include "opt/RegValue.h"

#include "paintkit/GdiArchive.h"

#include <cstdint>

namespace {

// Payloads. Each pair writes and reads the same bytes.
void Store(CArchive& ar, LONG& v) { ar << std::int32_t(v); }
void Load(CArchive& ar, LONG& v)
{
    // Read through a 32-bit variable, so the payload stays four bytes whatever the width of LONG.
    std::int32_t x;
    ar >> x;
    v = x;
}

void Store(CArchive& ar, CString& v) { ar << v; }
void Load(CArchive& ar, CString& v) { ar >> v; }

void Store(CArchive& ar, CPoint& v) { ar << std::int32_t(v.x) << std::int32_t(v.y); }
void Load(CArchive& ar, CPoint& v)
{
    // x comes before y, as in Store; swapping them on one side would exchange the coordinates of
    // stored points.
    std::int32_t x, y;
    ar >> x >> y;
    v = CPoint(x, y);
}

void Store(CArchive& ar, CVec3Temp<double>& v) { ar << v; }
void Load(CArchive& ar, CVec3Temp<double>& v) { ar >> v; }

void Store(CArchive& ar, BYTE& v) { ar << v; }
void Load(CArchive& ar, BYTE& v) { ar >> v; }

void Store(CArchive& ar, Gdiplus::PointF& v) { ar << v; }
void Load(CArchive& ar, Gdiplus::PointF& v) { ar >> v; }

void Store(CArchive& ar, float& v) { ar << v; }
void Load(CArchive& ar, float& v) { ar >> v; }

void Store(CArchive& ar, double& v) { ar << v; }
void Load(CArchive& ar, double& v) { ar >> v; }

void Store(CArchive& ar, Gdiplus::Color& v) { ar << v; }
void Load(CArchive& ar, Gdiplus::Color& v) { ar >> v; }

// CGdiFont::Serialize handles both directions, so Store and Load make the same call; it takes a
// non-const font, and so does Store.
void Store(CArchive& ar, CGdiFont& v) { v.Serialize(ar); }
void Load(CArchive& ar, CGdiFont& v) { v.Serialize(ar); }

// int32 count, then the elements; a count the remaining bytes cannot hold is
// damage and ends the read before anything is allocated.
void Store(CArchive& ar, std::vector<int>& v) { SerializeVector(ar, v); }
void Load(CArchive& ar, std::vector<int>& v) { SerializeVector(ar, v); }

void Store(CArchive& ar, CVec2Temp<double>& v) { ar << v; }
void Load(CArchive& ar, CVec2Temp<double>& v) { ar >> v; }

} // namespace

template <class T, BYTE Tag>
void CRegValueOf<T, Tag>::Serialize(CArchive& ar)
{
    // The overload is picked by the type of m_value at compile time, so a new value type needs its
    // own Store and Load.
    if (ar.IsStoring())
        Store(ar, m_value);
    else
        Load(ar, m_value);
}

// The body of Serialize is visible only in this source, so each type is instantiated here; a new
// one without its line would fail to link.
template class CRegValueOf<LONG, REG_LONG>;
template class CRegValueOf<CString, REG_STRING>;
template class CRegValueOf<CPoint, REG_POINT>;
template class CRegValueOf<CVec3Temp<double>, REG_VEC3DOUBLE>;
template class CRegValueOf<BYTE, REG_BOOL>;
template class CRegValueOf<Gdiplus::PointF, REG_POINTF>;
template class CRegValueOf<float, REG_FLOAT>;
template class CRegValueOf<double, REG_DOUBLE>;
template class CRegValueOf<Gdiplus::Color, REG_COLOR>;
template class CRegValueOf<CGdiFont, REG_FONT>;
template class CRegValueOf<std::vector<int>, REG_VECTORINT>;
template class CRegValueOf<CVec2Temp<double>, REG_VEC2DOUBLE>;

// The caller owns the new object, whose value is still to be read by Serialize. An unknown tag
// gives null, which the profile reader treats as damage.
CRegValue* CreateRegValue(BYTE type)
{
    switch (type) {
    case REG_LONG: return new CRegLong;
    case REG_STRING: return new CRegString;
    case REG_POINT: return new CRegPoint;
    case REG_VEC3DOUBLE: return new CRegVec3Double;
    case REG_BOOL: return new CRegBool;
    case REG_POINTF: return new CRegPointF;
    case REG_FLOAT: return new CRegFloat;
    case REG_DOUBLE: return new CRegDouble;
    case REG_COLOR: return new CRegColor;
    case REG_FONT: return new CRegFont;
    case REG_VECTORINT: return new CRegVectorInt;
    case REG_VEC2DOUBLE: return new CRegVec2Double;
    default: return nullptr;
    }
}

bool RegValueDiffers(const LONG& a, const LONG& b) { return a != b; }
bool RegValueDiffers(const CString& a, const CString& b) { return !(a == b); }
bool RegValueDiffers(const CPoint& a, const CPoint& b) { return a.x != b.x || a.y != b.y; }
bool RegValueDiffers(const CVec3Temp<double>& a, const CVec3Temp<double>& b)
{
    // Written as negated equality, so a NaN differs from everything, itself included, and setting
    // it marks the store changed each time; 0.0 and -0.0 count as equal.
    return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z);
}
bool RegValueDiffers(const BYTE& a, const BYTE& b) { return a != b; }
bool RegValueDiffers(const Gdiplus::PointF& a, const Gdiplus::PointF& b) { return !(a.X == b.X) || !(a.Y == b.Y); }
bool RegValueDiffers(const float& a, const float& b) { return !(a == b); }
bool RegValueDiffers(const double& a, const double& b) { return !(a == b); }
// Compares the packed value, so a change of alpha alone is a difference.
bool RegValueDiffers(const Gdiplus::Color& a, const Gdiplus::Color& b) { return a.GetValue() != b.GetValue(); }
bool RegValueDiffers(const CGdiFont& a, const CGdiFont& b) { return a != b; }
// Vectors differ when their lengths or any elements at the same position differ, so order matters.
bool RegValueDiffers(const std::vector<int>& a, const std::vector<int>& b) { return a != b; }
bool RegValueDiffers(const CVec2Temp<double>& a, const CVec2Temp<double>& b)
{
    return !(a.x == b.x) || !(a.y == b.y);
}
