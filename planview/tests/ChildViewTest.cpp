/*
 * Checks the default bodies of the view base class, the zoom range worked out from a view's
 * centre, the lookup of a view by kind, and the start values of the global pointers. A minimal
 * view and a minimal manager supply the pure operations and little else, so the other calls run in
 * the base classes. The view reports the kind it was constructed with, and the lookup goes by
 * that.
 */
#include "planview/ChildView.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CBareView : public CChildView {
public:
    explicit CBareView(VIEW_TYPE type = VIEW_PD) : m_type(type) {}
    VIEW_TYPE GetViewType() override { return m_type; }
    const char* GetViewName() override { return "bare"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(m_type); }
    VIEW_TYPE m_type;
};

class CBareViewMgr : public CViewMgr {
public:
    void SwitchView(VIEW_TYPE) override {}
};

TEST(ChildView, BaseBodiesOfAViewThatOverridesOnlyThePureOperations)
{
    CBareView view;
    // The base body answers a fixed point and does not read m_vCenter, which is still zero here,
    // as the last check shows.
    EXPECT_EQ(view.GetViewCenter(), CVec3Temp<double>(120, 36, 10));
    EXPECT_EQ(view.LocateCanCanceled(), 1);
    std::vector<CDI_Base*> none;
    EXPECT_EQ(view.AddMultiDrawItems(none, 1, 1), 0);
    EXPECT_EQ(view.Used(42), 0);
    // The constructor sets the centre to zero; the view must set the rest.
    EXPECT_EQ(view.m_vCenter, CVec3Temp<double>(0, 0, 0));
}

TEST(ChildView, ZoomRangeIsOneLevelEitherSideOfTheCentre)
{
    const struct {
        double zoom;
        float from, to;
    } rows[] = {{10, 9, 11}, {0, -1, 1}, {17.5, 16.5, 18.5}};
    for (const auto& row : rows) {
        CBareView view;
        // A centre zoom of 0 must give -1 to 1, so the lower end is not clamped at zero.
        view.m_vCenter.z = row.zoom;
        Gdiplus::PointF range = view.GetZoomRange();
        EXPECT_FLOAT_EQ(range.X, row.from) << row.zoom;
        EXPECT_FLOAT_EQ(range.Y, row.to) << row.zoom;
    }
}

TEST(ViewMgr, FindsTheFirstViewOfAKindAndDoesNotOwnTheViews)
{
    auto globe = std::make_unique<CBareView>(VIEW_3D);
    auto map = std::make_unique<CBareView>(VIEW_PD);
    auto map2 = std::make_unique<CBareView>(VIEW_PD);
    {
        CBareViewMgr mgr;
        mgr.m_views = {globe.get(), map.get(), map2.get()};
        EXPECT_EQ(mgr.GetChildView(VIEW_PD), map.get());
        EXPECT_EQ(mgr.GetChildView(VIEW_3D), globe.get());
        EXPECT_EQ(mgr.GetChildView(VIEW_TYPE(7)), nullptr);
        EXPECT_EQ(mgr.GetChildView(VIEW_MAP), nullptr);
        // The copy takes the pointers, not the views. A manager that deleted its views would free
        // them here twice, and the unique_ptrs would do so again.
        CBareViewMgr copy(mgr);
        EXPECT_EQ(copy.m_views, mgr.m_views);
    }
    // Still alive after the registries are gone.
    EXPECT_EQ(map->GetViewType(), VIEW_PD);
    EXPECT_EQ(globe->GetViewType(), VIEW_3D);
}

TEST(ChildView, GlobalsAreNullAtLoad)
{
    EXPECT_EQ(the2dMap, nullptr);
    EXPECT_EQ(theActiveView, nullptr);
    EXPECT_EQ(theViewMgr, nullptr);
    EXPECT_EQ(theDrawItemsDB, nullptr);
    EXPECT_EQ(theDesignBar, nullptr);
}

} // namespace
