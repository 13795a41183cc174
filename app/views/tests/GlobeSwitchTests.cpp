// The globe in the program: made by the view switch for its command, the
// command's state, and the 2D map's polylines in its object list.

#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/GlobeView.h"

#include "planview/DILines.h"
#include "scenecore/DXApp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace app_testing;

namespace {
constexpr UINT ID_VIEW_2D = 32700;
constexpr UINT ID_VIEW_3D = 32702;
}

TEST(GlobeSwitch, CommandMakesTheGlobeWithTheMapsPolylines)
{
    TestApp app;
    app.m_bRealMap = true;
    ASSERT_TRUE(app.InitInstance({}));
    ASSERT_NE(DirectX::p3dDevice, nullptr) << "no compatibility-profile OpenGL context";
    auto* map = dynamic_cast<CPDView*>(theActiveView);
    ASSERT_NE(map, nullptr);
    app.GetMainWnd()->resize(1000, 800);
    app.GetMainWnd()->show();
    QCoreApplication::processEvents();
    {
        std::vector<CVec2Temp<double>> coords = {{116, 39}, {117, 40}, {118, 39}};
        CSingleLock lock(&map->m_lockItems, TRUE);
        map->m_items.push_back(new CDILines(coords, nullptr, "line"));
    }

    CCmdUI before(ID_VIEW_3D);
    ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_3D, &before));
    EXPECT_TRUE(before.m_bEnabled);
    EXPECT_FALSE(before.m_nCheck);

    app.OnCmdMsg(ID_VIEW_3D, nullptr);
    auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView);
    ASSERT_NE(globe, nullptr);
    EXPECT_EQ(globe->GetViewType(), VIEW_3D);
    CCmdUI after(ID_VIEW_3D);
    app.OnCmdMsg(ID_VIEW_3D, &after);
    EXPECT_TRUE(after.m_bEnabled);
    EXPECT_TRUE(after.m_nCheck);
    {
        std::lock_guard lock(globe->m_lockObjects);
        ASSERT_EQ(globe->m_objects.size(), 1u);
        EXPECT_EQ(globe->m_objects[0]->Type(), DirectX::E3D_LINE);
    }
    EXPECT_GT(globe->m_terrain.m_nColumns, 0);

    // Back to the 2D map and again: the same globe, its list rebuilt once more.
    app.OnCmdMsg(ID_VIEW_2D, nullptr);
    EXPECT_EQ(theActiveView, map);
    app.OnCmdMsg(ID_VIEW_3D, nullptr);
    EXPECT_EQ(theActiveView, globe);
    {
        std::lock_guard lock(globe->m_lockObjects);
        EXPECT_EQ(globe->m_objects.size(), 1u);
    }
    app.ExitInstance();
}
