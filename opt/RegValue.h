#pragma once
// The values of a profile store (CRegFile): one kind per type tag, each
// storing its payload in the archive's direction.

#include "win/Afx.h"
#include "numerix/Vec.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiFont.h"

#include <vector>

class CRegValue {
public:
    virtual ~CRegValue() = default;
    virtual BYTE GetType() const = 0;
    virtual void Serialize(CArchive& ar) = 0;
};

// Type tags as they stand in the file.
enum REG_TYPE : BYTE {
    REG_LONG = 1,
    REG_STRING = 2,
    REG_POINT = 3,
    REG_VEC3DOUBLE = 4,
    REG_BOOL = 5,
    REG_POINTF = 6,
    REG_FLOAT = 7,
    REG_DOUBLE = 8,
    REG_COLOR = 9,
    REG_FONT = 10,
    REG_VECTORINT = 11,
    REG_VEC2DOUBLE = 12,
};

// One kind: the held value and its tag. The payload forms and the "has the
// value changed" rule of each type are in RegValue.cpp.
template <class T, BYTE Tag>
class CRegValueOf : public CRegValue {
public:
    using value_type = T;
    static constexpr BYTE kType = Tag;

    BYTE GetType() const override { return Tag; }
    void Serialize(CArchive& ar) override;

    T m_value{};
};

using CRegLong = CRegValueOf<LONG, REG_LONG>;
using CRegString = CRegValueOf<CString, REG_STRING>;
using CRegPoint = CRegValueOf<CPoint, REG_POINT>;
using CRegVec3Double = CRegValueOf<CVec3Temp<double>, REG_VEC3DOUBLE>;
using CRegBool = CRegValueOf<BYTE, REG_BOOL>;
using CRegPointF = CRegValueOf<Gdiplus::PointF, REG_POINTF>;
using CRegFloat = CRegValueOf<float, REG_FLOAT>;
using CRegDouble = CRegValueOf<double, REG_DOUBLE>;
using CRegColor = CRegValueOf<Gdiplus::Color, REG_COLOR>;
using CRegFont = CRegValueOf<CGdiFont, REG_FONT>;
using CRegVectorInt = CRegValueOf<std::vector<int>, REG_VECTORINT>;
using CRegVec2Double = CRegValueOf<CVec2Temp<double>, REG_VEC2DOUBLE>;

// A new, empty value of the kind the tag names; null for a tag outside 1 to 12.
CRegValue* CreateRegValue(BYTE type);

// Whether storing b over a changes the value: integers, points and colours
// compare their numbers, floats compare as floating point (a NaN always
// differs), texts as texts, fonts by CGdiFont::operator!=, vectors by size
// and then element by element.
bool RegValueDiffers(const LONG& a, const LONG& b);
bool RegValueDiffers(const CString& a, const CString& b);
bool RegValueDiffers(const CPoint& a, const CPoint& b);
bool RegValueDiffers(const CVec3Temp<double>& a, const CVec3Temp<double>& b);
bool RegValueDiffers(const BYTE& a, const BYTE& b);
bool RegValueDiffers(const Gdiplus::PointF& a, const Gdiplus::PointF& b);
bool RegValueDiffers(const float& a, const float& b);
bool RegValueDiffers(const double& a, const double& b);
bool RegValueDiffers(const Gdiplus::Color& a, const Gdiplus::Color& b);
bool RegValueDiffers(const CGdiFont& a, const CGdiFont& b);
bool RegValueDiffers(const std::vector<int>& a, const std::vector<int>& b);
bool RegValueDiffers(const CVec2Temp<double>& a, const CVec2Temp<double>& b);
