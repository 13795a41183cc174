#pragma once
// CTestItem: a drawing item for the tests of planview's own machinery (files,
// database, views) before and beside the real kinds: a list of vertices and
// a colour after the base record. ScopedKind makes the factory build it for
// one kind number for the life of a test and puts the real maker back.

#include "planview/DI_Base.h"

#include "numerix/Vec.h"

#include <vector>

class CTestItem : public CDI_Base {
public:
    inline static int s_nType = DI_FLOW; // the kind the factory makes test items for

    explicit CTestItem(int type = s_nType) : m_nType(type) {}
    int Type() const override { return m_nType; }
    void Serialize(CArchive& ar) override
    {
        CDI_Base::Serialize(ar);
        if (ar.IsStoring())
            ar << m_color;
        else
            ar >> m_color;
        SerializeVector(ar, m_points);
    }
    int operator==(CDI_Base* other) override
    {
        auto* o = dynamic_cast<CTestItem*>(other);
        return o && o->Type() == Type() && o->m_strName == m_strName && o->m_points == m_points;
    }
    void CalcBound() override
    {
        Get_CoordsToBound(m_points, lt, br);
    }
    void SetCoord(CVec2Temp<double>& point) override { m_points.push_back(point); }
    int GetPoints(std::vector<CVec2Temp<double>>& out) override
    {
        out = m_points;
        return int(out.size());
    }
    CDI_Base* Clone() override { return new CTestItem(*this); }
    void Draw(Gdiplus::Graphics*) override {}

    int m_nType;
    unsigned int m_color = 0xff102030;
    std::vector<CVec2Temp<double>> m_points;
};

// A maker of test items of one fixed kind.
template <int TYPE>
CDI_Base* MakeTestItem()
{
    return new CTestItem(TYPE);
}

class ScopedKind {
public:
    explicit ScopedKind(int type = DI_FLOW, CDI_Base::Maker maker = []() -> CDI_Base* { return new CTestItem(); })
        : m_type(type), m_previousType(CTestItem::s_nType)
    {
        CTestItem::s_nType = type;
        m_previous = CDI_Base::RegisterKind(type, maker);
    }
    ~ScopedKind()
    {
        CDI_Base::RegisterKind(m_type, m_previous);
        CTestItem::s_nType = m_previousType;
    }
    ScopedKind(const ScopedKind&) = delete;
    ScopedKind& operator=(const ScopedKind&) = delete;

private:
    int m_type;
    int m_previousType;
    CDI_Base::Maker m_previous = nullptr;
};
