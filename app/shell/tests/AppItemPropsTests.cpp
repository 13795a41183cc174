// scratch
#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"
#include "opt/Option.h"
#include "planview/DIFlow.h"
#include "planview/DILines.h"
#include "planview/DIText.h"
#include "planview/3DSound.h"
#include "planview/DrawItemDB.h"
#include "transfile/DlgKmz.h"

#include <QApplication>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

using app_testing::TestApp;
using P = CVec3Temp<double>;

namespace {
class Scratch : public ::testing::Test {
protected:
    void SetUp() override
    {
        app.m_bRealMap = true;
        app.m_bDrawItems = draw;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        theOption->m_bQualityFirst = 0;
        theOption->m_bNavBar = 0;
        view->Locate(P(116.5, 39.5, 10), 0);
        view->m_bMapReady = 1;
    }
    void TearDown() override { app.ExitInstance(); }
    size_t ItemCount()
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return view->m_items.size();
    }
    bool draw = false;
    TestApp app;
    CPDView* view = nullptr;
};
}

TEST_F(Scratch, Gpx)
{
    CDlgKmz dlg;
    for (int i = 0; i < 2; ++i) {
        dlg.ImportFile("/tmp/props/w.gpx", 0);
        printf("rows %d\n", dlg.List()->topLevelItemCount());
        dlg.SelectAll();
        dlg.AddOneByOne();
        printf("items %zu\n", ItemCount());
        QTest::qWait(1500);
        printf("items after wait %zu\n", ItemCount());
    }
}

class ScratchDb : public Scratch { public: ScratchDb() { draw = true; } };
TEST_F(ScratchDb, Gpx)
{
    CDlgKmz dlg;
    for (int i = 0; i < 2; ++i) {
        dlg.ImportFile("/tmp/props/w.gpx", 0);
        dlg.SelectAll();
        dlg.AddOneByOne();
        printf("items %zu\n", ItemCount());
        theDrawItemsDB->SetSaveEvent(); QTest::qWait(1500);
        view->Locate(P(10, 10, 10), 0);
        QTest::qWait(2500);
        printf("items after away %zu\n", ItemCount());
    }
    view->Locate(P(116.35, 39.95, 10), 0);
    QTest::qWait(2500);
    printf("items back %zu\n", ItemCount());
}

TEST_F(Scratch, Flow)
{
    ASSERT_TRUE(view->OnCmdMsg(40028, nullptr));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(300, 300));
    printf("after click %zu\n", ItemCount());
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(view, QPoint(301, 300));
    QTest::mouseMove(view, QPoint(302, 301));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(302, 301));
    printf("after jitter %zu\n", ItemCount());
    ASSERT_TRUE(view->OnCmdMsg(40027, nullptr));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(400, 300));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(400, 300));
    CSingleLock lock(&view->m_lockItems, TRUE);
    for (auto* item : view->m_items) printf("type %d lt %f %f onscreen %d flags %d\n", item->Type(), item->lt.x, item->lt.y, item->m_bOnScreen, item->m_nFlags);
}

TEST_F(Scratch, PolyHit)
{
    for (UINT cmd : {40022u}) {
    ASSERT_TRUE(view->OnCmdMsg(cmd, nullptr));
    for (QPoint p : {QPoint(200, 200), QPoint(400, 220), QPoint(300, 400)}) {
        QTest::mousePress(view, Qt::LeftButton, {}, p);
        QTest::mouseRelease(view, Qt::LeftButton, {}, p);
    }
    QTest::mousePress(view, Qt::RightButton, {}, QPoint(500,500));
    QTest::mouseRelease(view, Qt::RightButton, {}, QPoint(500,500));
    ASSERT_TRUE(view->OnCmdMsg(32757, nullptr));
    CDI_Base* item;
    { CSingleLock lock(&view->m_lockItems, TRUE); item = view->m_items.back(); }
    printf("type %d width %d\n", item->Type(), static_cast<CDILines*>(item)->m_nLineWidth);
    for (QPoint p : {QPoint(302, 302), QPoint(300, 300), QPoint(402, 222), QPoint(300, 402), QPoint(198, 198), QPoint(302, 398)}) {
        QTest::mousePress(view, Qt::LeftButton, {}, p);
        QTest::mouseRelease(view, Qt::LeftButton, {}, p);
        printf("click %d,%d selected %p item %p vertex %d\n", p.x(), p.y(), (void*)view->m_pSelected, (void*)item, static_cast<CDILines*>(item)->GetSelected());
    }
    view->SetToolMode(1);
    }
}
