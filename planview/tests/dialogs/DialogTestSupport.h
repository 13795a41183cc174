#pragma once
// What the dialog tests share: a view that records what the dialogs ask of
// it, the views and profile stores put in place for one test, and the
// fields found by their control ids.

#include "opt/RegFile.h"
#include "planview/ChildView.h"
#include "planview/DI_Base.h"
#include "planview/tests/TestView.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QWidget>

#include <tuple>
#include <vector>

class CRecordingView : public CTestView {
public:
    explicit CRecordingView(VIEW_TYPE type = VIEW_PD) : CTestView(type) {}
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override { m_bounds.push_back({lt, br}); }
    void SetViewPoint(CVec2Temp<double> point) override { m_viewPoints.push_back(point); }
    void Locate(CVec3Temp<double> centre, int record) override
    {
        // Recorded first, then passed on, so the base view's own handling still takes place.
        m_located.push_back(centre);
        CTestView::Locate(centre, record);
    }
    void ChangeDIShape(int operation, int a, int b, int c) override { m_shapes.emplace_back(operation, a, b, c); }
    void RecalcPostion(CDI_Base* item) override { m_recalced.push_back(item); }
    void CalcLayout(int how) override { m_layouts.push_back(how); }
    QWidget* GetWnd() override { return m_wnd; }
    // Drops: the view keeps the item (owned, as a view does) with its point.
    using CTestView::AddDrawItem;
    // The recorded pair holds a bare pointer while m_items takes ownership, so the item must come
    // from new and the pointer in m_dropped is valid just as long as m_items keeps it.
    void AddDrawItem(CDI_Base* item, CPoint& point) override
    {
        m_dropped.push_back({item, point});
        m_items.emplace_back(item);
    }
    void GetNewDrawItems(DI_TYPE type, std::vector<CDI_Base*>& out) override
    {
        for (auto& item : m_items)
            if (item->Type() == type)
                out.push_back(item.get());
    }

    std::vector<std::pair<CVec2Temp<double>, CVec2Temp<double>>> m_bounds;
    std::vector<CVec2Temp<double>> m_viewPoints;
    std::vector<CVec3Temp<double>> m_located;
    std::vector<std::tuple<int, int, int, int>> m_shapes;
    std::vector<CDI_Base*> m_recalced;
    std::vector<int> m_layouts;
    std::vector<std::pair<CDI_Base*, CPoint>> m_dropped;
    QWidget* m_wnd = nullptr;
};

class ScopedViews {
public:
    ScopedViews(CChildView* map, CChildView* active) : m_map(the2dMap), m_active(theActiveView)
    {
        the2dMap = map;
        theActiveView = active;
    }
    ~ScopedViews()
    {
        the2dMap = m_map;
        theActiveView = m_active;
    }
    ScopedViews(const ScopedViews&) = delete;
    ScopedViews& operator=(const ScopedViews&) = delete;

private:
    CChildView* m_map;
    CChildView* m_active;
};

class ScopedRegFiles {
public:
    ScopedRegFiles() : m_previous(theRegFile), m_previousPlanview(theRegFilePlanview)
    {
        theRegFile = &m_reg;
        theRegFilePlanview = &m_planview;
    }
    // The body runs before the members are destroyed, so the globals stop pointing at m_reg and
    // m_planview while both still exist.
    ~ScopedRegFiles()
    {
        theRegFile = m_previous;
        theRegFilePlanview = m_previousPlanview;
    }
    // A copy would carry pointers to the first object's files and restore the globals a second
    // time.
    ScopedRegFiles(const ScopedRegFiles&) = delete;
    ScopedRegFiles& operator=(const ScopedRegFiles&) = delete;
    CRegFile m_reg;
    CRegFile m_planview;

private:
    CRegFile* m_previous;
    CRegFile* m_previousPlanview;
};

template <class T = QWidget>
T* Control(QWidget* dlg, unsigned id)
{
    // Gives null when no child has the decimal id as its object name, or when the child is not a
    // T.
    return dlg->findChild<T*>(QString::number(id));
}

inline void ShowAndSettle(QWidget& w)
{
    w.show();
    QCoreApplication::processEvents();
}
