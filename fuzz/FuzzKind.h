#pragma once
// A drawing item kind for the item file and record targets while the real
// kinds are few: the base record, a colour and a counted vector of vertices,
// made by the factory for a number no real kind uses. The real kinds that
// register themselves are read by the same targets.

#include "planview/DI_Base.h"

#include "numerix/Vec.h"

#include <vector>

namespace fuzz {

constexpr long FUZZ_KIND = 99999;

class CFuzzItem : public CDI_Base {
public:
    int Type() const override { return int(FUZZ_KIND); }
    void Serialize(CArchive& ar) override
    {
        CDI_Base::Serialize(ar);
        if (ar.IsStoring())
            ar << m_color;
        else
            ar >> m_color;
        SerializeVector(ar, m_points);
    }
    void CalcBound() override
    {
        if (!m_points.empty())
            Get_CoordsToBound(m_points, lt, br);
    }
    int GetPoints(std::vector<CVec2Temp<double>>& out) override
    {
        out = m_points;
        return int(out.size());
    }
    void Draw(Gdiplus::Graphics*) override {}

    unsigned int m_color = 0;
    std::vector<CVec2Temp<double>> m_points;
};

// The kinds the record target picks from by its first byte.
inline constexpr long RECORD_KINDS[] = {FUZZ_KIND,   DI_ORBIT,   DI_ELLIPSE,  DI_LINES,   DI_POLYGON, DI_RECT,
                                        DI_LINENAMES, DI_TEXT,    DI_PICTURE,  DI_3DSOUND, DI_FLOW,    DI_ARROW,
                                        DI_MARKER,   DI_MODEL,   DI_NEWLINES, DI_NEWPOLYGON};

inline void RegisterFuzzKind()
{
    static const bool done = (CDI_Base::RegisterKind(FUZZ_KIND, []() -> CDI_Base* { return new CFuzzItem(); }), true);
    (void)done;
}

} // namespace fuzz
