// The address search box in the main frame over the real 2D map: Enter, a
// choice from the list, coordinates, and the side-bar pages of the library.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"
#include "app/shell/SidepanePages.h"
#include "opt/Option.h"
#include "sidepane/CmbAddress.h"
#include "sidepane/TCAddress.h"
#include "sidepane/TCLocAddr.h"

#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

using app_testing::TestApp;

namespace {

// Starts the whole application with the real 2D map for each test and shuts it down afterwards, so
// options and map position set by one test are not carried over in these objects.
class AddressBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before InitInstance, which is where the views are created.
        app.m_bRealMap = true;
        ASSERT_TRUE(app.InitInstance({}));
        map = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(map, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
        box = app.GetMainWnd()->GetAddressSearch();
        ASSERT_NE(box, nullptr);
        // A known start away from the places searched for: longitude 100 lies outside the 109.6 to
        // 117.4 expected later, so a map that stays put fails the test.
        map->Locate(CVec3Temp<double>(100, 30, 6), 0);
    }
    void TearDown() override { app.ExitInstance(); }
    // Puts the text in at once, but sends Return as a real key, so the box's own Enter handling
    // runs.
    void Enter(const char* text)
    {
        box->lineEdit()->setFocus();
        box->lineEdit()->setText(QString::fromUtf8(text));
        QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    }
    TestApp app;
    CPDView* map = nullptr;
    CCmbAddress* box = nullptr;
};

} // namespace

TEST_F(AddressBox, EnterAndAChoiceMoveTheMap)
{
    EXPECT_EQ(box->objectName().toStdString(), "32703");
    EXPECT_EQ(box->width(), 225);
    // No service host is set: the offline names answer.
    Enter("广东");
    // The row is found by its full text, as the list's order is not fixed here; -1 stops the test
    // at the assertion.
    int index = -1;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) == QString::fromUtf8("中国广东省"))
            index = i;
    ASSERT_GE(index, 0);
    // Emits the signal a choice from the list gives, without opening the popup.
    emit box->activated(index);
    const CVec3Temp<double> centre = map->GetViewCenter();
    // Inside Guangdong.
    EXPECT_GT(centre.x, 109.6);
    EXPECT_LT(centre.x, 117.4);
    EXPECT_GT(centre.y, 20.2);
    EXPECT_LT(centre.y, 25.6);

    // Longitude, latitude and level in one text: the centre must become 116.39, 39.9 and the whole
    // level 12.
    Enter("116.39,39.9,12");
    EXPECT_NEAR(map->GetViewCenter().x, 116.39, 1e-6);
    EXPECT_NEAR(map->GetViewCenter().y, 39.9, 1e-6);
    EXPECT_EQ(int(map->GetViewCenter().z), 12);
}

TEST_F(AddressBox, TheSourceButtonSitsBesideTheBox)
{
    auto* button = app.GetMainWnd()->findChild<QToolButton*>("addressSources");
    ASSERT_NE(button, nullptr);
    // Built without a parent, so the test owns the menu and must delete it.
    std::unique_ptr<QMenu> menu(box->BuildSourceMenu(nullptr));
    EXPECT_TRUE(menu->findChild<QAction*>("40000"));
    EXPECT_TRUE(menu->findChild<QAction*>("32917"));
}

// The same two captions are asked for with the switches off and then on, which shows that the
// options are read at each call and not once at the start.
TEST_F(AddressBox, PagesFollowTheirSwitches)
{
    theOption->m_SideBar.m_bAdminPlaceNames = 0;
    theOption->m_AddressLib.m_bEnabled = 0;
    EXPECT_EQ(CreateSidepanePage(CTCLocAddr::CAPTION), nullptr);
    EXPECT_EQ(CreateSidepanePage(CTCAddress::CAPTION), nullptr);
    theOption->m_SideBar.m_bAdminPlaceNames = 1;
    theOption->m_AddressLib.m_bEnabled = 1;
    // The pages are added to no bar, so the test holds and deletes them itself.
    std::unique_ptr<QWidget> names(CreateSidepanePage(CTCLocAddr::CAPTION));
    std::unique_ptr<QWidget> cache(CreateSidepanePage(CTCAddress::CAPTION));
    EXPECT_TRUE(dynamic_cast<CTCLocAddr*>(names.get()));
    EXPECT_TRUE(dynamic_cast<CTCAddress*>(cache.get()));
}
