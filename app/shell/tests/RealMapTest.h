#pragma once
// The program with its real 2D map in a shown 1000 x 800 window over the
// offline world map: the base of the tests that click, drag and key on it.

#include "app/shell/tests/AppTestSupport.h"

#include "app/shell/PDView.h"

#include "opt/Option.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace app_testing {

class RealMapTest : public ::testing::Test {
protected:
    using P = CVec3Temp<double>;
    using V = CVec2Temp<double>;

    void SetUp() override
    {
        app.m_bRealMap = true;
        app.m_bDrawItems = m_bDrawItems;
        ASSERT_TRUE(app.InitInstance({}));
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        app.GetMainWnd()->resize(1000, 800);
        app.GetMainWnd()->show();
        QCoreApplication::processEvents();
    }
    void TearDown() override { app.ExitInstance(); }

    size_t ItemCount()
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return view->m_items.size();
    }
    CDI_Base* Item(size_t i)
    {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return i < view->m_items.size() ? view->m_items[i] : nullptr;
    }
    // The place under a pixel of the map.
    V At(int x, int y)
    {
        CPoint p(x, y);
        V out;
        view->GetCroodByPos(out, p);
        return out;
    }
    void Click(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        QTest::mousePress(view, button, mods, p);
        QTest::mouseRelease(view, button, mods, p);
    }

    bool m_bDrawItems = false; // the items' database and workers, set before SetUp
    TestApp app;
    CPDView* view = nullptr;
};

} // namespace app_testing
