// The 3D tile view in the program: made by the view switch for command
// 32701, with copies of the 2D map's layers; its state kept at exit.

#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"
#include "app/views/TileView.h"

#include "scenecore/DXApp.h"
#include "layerhub/MapServer.h"
#include "tilestore/MapLayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

using namespace app_testing;

namespace {
constexpr UINT ID_VIEW_2D = 32700;
constexpr UINT ID_VIEW_3DTILE = 32701;
}

TEST(TileSwitch, CommandMakesTheTileViewWithTheMapsLayers)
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

    CCmdUI before(ID_VIEW_3DTILE);
    ASSERT_TRUE(app.OnCmdMsg(ID_VIEW_3DTILE, &before));
    EXPECT_TRUE(before.m_bEnabled);
    EXPECT_FALSE(before.m_nCheck);
    app.OnCmdMsg(ID_VIEW_3DTILE, nullptr);
    auto* view = dynamic_cast<C3DTileView*>(theActiveView);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetViewType(), VIEW_3DTILE);
    EXPECT_STREQ(view->GetViewName(), "3DTileView");
    ASSERT_EQ(view->m_layers.size(), map->m_layers.size());
    if (!map->m_layers.empty()) {
        EXPECT_EQ(view->m_layers.front()->m_pServer, map->m_layers.front()->m_pServer);
        EXPECT_EQ(view->m_nScheme, map->m_layers.front()->m_pServer->coord);
    }
    CCmdUI after(ID_VIEW_3DTILE);
    app.OnCmdMsg(ID_VIEW_3DTILE, &after);
    EXPECT_TRUE(after.m_nCheck);

    app.OnCmdMsg(ID_VIEW_2D, nullptr);
    EXPECT_EQ(theActiveView, map);
    app.OnCmdMsg(ID_VIEW_3DTILE, nullptr);
    EXPECT_EQ(theActiveView, view);
    app.ExitInstance();
}
