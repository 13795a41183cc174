// The idle-time update of command states: after input, never while nothing
// happens, a burst of input taken together.

#include "app/shell/IdleUpdate.h"

#include "win/WindowMessage.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

TEST(IdleUpdate, RunsAfterInputAndNeverWhileIdle)
{
    int runs = 0;
    QWidget widget;
    QCoreApplication::processEvents(); // whatever earlier tests left queued
    CIdleUpdate idle(nullptr, [&] { ++runs; });
    QTest::qWait(3 * CIdleUpdate::DELAY_MS); // nothing happens
    EXPECT_EQ(runs, 0);

    QTest::keyClick(&widget, Qt::Key_A);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 1; }, 5000));
    for (int i = 0; i < 20; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(i, i), QPointF(i, i), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&widget, &move);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 2; }, 5000)) << "twenty moves, one update";
    QTest::qWait(3 * CIdleUpdate::DELAY_MS);
    EXPECT_EQ(runs, 2) << "and none while idle again";

    CWindowMessageEvent message(WM_USER + 4, 0, 0); // a worker's message counts as something to do
    QCoreApplication::sendEvent(&widget, &message);
    EXPECT_TRUE(QTest::qWaitFor([&] { return runs == 3; }, 5000));

    idle.Stop();
    QTest::keyClick(&widget, Qt::Key_B);
    QTest::qWait(3 * CIdleUpdate::DELAY_MS);
    EXPECT_EQ(runs, 3) << "stopped with its window";
}
