// The screen recorder's own failures and its file's end, on the offscreen
// platform (the pictures themselves are checked on a real display with the
// program's tests).

#include "basekit/WorkCmd.h"

#include "testing/Testing.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(WorkCmd, WhatCannotBeOpenedIsSaidAndLeavesNothing)
{
    QWidget window;
    window.resize(64, 48);
    window.show();
    const fs::path folder = testing_support::MakeTempFolder("workcmd-bad");
    // One refused open per row, each with a single thing wrong: the folder, the window or the
    // frame rate.
    struct Case {
        std::string path;
        QWidget* window;
        int rate;
    };
    const Case cases[] = {
        {(folder / "missing" / "a.avi").string(), &window, 10}, // no such folder
        {(folder / "b.avi").string(), nullptr, 10},
        {(folder / "c.avi").string(), &window, 0},
    };
    for (const Case& c : cases) {
        CWorkCmd recorder("AviCmd");
        EXPECT_FALSE(recorder.LibAviOpen(c.path.c_str(), c.window, c.rate)) << c.path;
        EXPECT_FALSE(recorder.IsOpen());
        EXPECT_FALSE(recorder.Close(0)) << "nothing to close";
    }
    // A refused open must leave neither a started file nor a newly made folder "missing" behind.
    EXPECT_TRUE(fs::is_empty(folder));
    CWorkCmd recorder("AviCmd");
    EXPECT_FALSE(recorder.LibAviOpen((folder / "missing" / "a.avi").string().c_str(), &window, 10));
    EXPECT_FALSE(recorder.GetError().IsEmpty());
}

TEST(WorkCmd, ARecorderDeletedWhileOpenFinishesItsFile)
{
    QWidget window;
    window.resize(64, 48);
    window.show();
    const fs::path folder = testing_support::MakeTempFolder("workcmd");
    // The ending differs so that both kinds of file are finished by the destructor.
    for (const char* name : {"a.avi", "b.wmv"}) {
        const fs::path path = folder / name;
        {
            // Lives in an inner block: its destructor runs at the end of it with no Close before,
            // and the file is examined after that.
            CWorkCmd recorder("AviCmd");
            ASSERT_TRUE(recorder.LibAviOpen(path.string().c_str(), &window, 20)) << recorder.GetError().GetString();
            EXPECT_TRUE(recorder.IsOpen());
            // qWait keeps the event loop running between the looks at the counter. At 20 pictures
            // a second three frames take about 150 ms.
            while (recorder.GetFrameCount() < 3)
                QTest::qWait(10);
            // A second open of the same recorder is refused.
            EXPECT_FALSE(recorder.LibAviOpen(path.string().c_str(), &window, 20));
        }
        ASSERT_TRUE(fs::exists(path)) << name;
        EXPECT_GT(fs::file_size(path), 1000u) << name;
    }
    // Closed in order: every frame taken was written.
    CWorkCmd recorder("AviCmd");
    ASSERT_TRUE(recorder.LibAviOpen((folder / "c.avi").string().c_str(), &window, 20));
    while (recorder.GetFrameCount() < 5)
        QTest::qWait(10);
    // Stops the grabbing first, so that the count read next is final and can be compared with what
    // Close has written.
    recorder.LibImageClose(0);
    const int taken = recorder.GetFrameCount();
    // 100 ms is the time of two frames at this rate, enough for a grabber still running to show
    // itself.
    QTest::qWait(100);
    EXPECT_EQ(recorder.GetFrameCount(), taken) << "grabbing stopped";
    EXPECT_TRUE(recorder.Close(0)) << recorder.GetError().GetString();
    EXPECT_EQ(recorder.GetWrittenCount(), taken);
    EXPECT_EQ(recorder.GetDroppedCount(), 0);
}

} // namespace
