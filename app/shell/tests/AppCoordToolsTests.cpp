// The frame's commands that open transfile's coordinate tools.

#include "app/shell/tests/AppTestSupport.h"

#include "basekit/ImageList.h"
#include "opt/ColorToolBar.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using app_testing::TestApp;

// Starts the whole application, checks the buttons of the two commands on the toolbar at index 3,
// then sends both commands to the frame. Each command stays inside its modal dialog until that
// closes, so a timer firing in the dialog's own event loop notes its object name and title and
// rejects it.
TEST(FrameCoordTools, CommandsOpenTheTwoTools)
{
    TestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);

    // Handled: the export bar shows their buttons.
    frame->UpdateCommandUI();
    const CColorToolBar* bar = frame->GetToolBars()[3];
    for (UINT id : {32935u, 32946u}) {
        QAction* button = bar->GetButtonAction(bar->CommandToIndex(id));
        ASSERT_NE(button, nullptr) << id;
        EXPECT_TRUE(button->isVisible()) << id;
        EXPECT_TRUE(button->isEnabled()) << id;
    }

    std::vector<std::string> opened;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            opened.push_back(dialog->objectName().toStdString() + " " + dialog->windowTitle().toStdString());
            dialog->reject();
        }
    });
    timer.start(5);
    EXPECT_TRUE(frame->OnCommand(32946));
    EXPECT_TRUE(frame->OnCommand(32935));
    timer.stop();
    // The order follows the calls above: 32946 opens the dialog named 305, then 32935 the one
    // named 290.
    EXPECT_EQ(opened, (std::vector<std::string>{"305 坐标格式转换工具", "290 坐标系转换工具"}));
    app.ExitInstance();
}
