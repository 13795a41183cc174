// The hidden script window of the main frame: a failure to make it, or its
// page process ending, is told to the user, and the program goes on.

#include "app/shell/tests/AppTestSupport.h"

#include "opt/HtmlWnd.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// The frame's script window, a web view of the web library.
CHtmlWnd* Script()
{
    return dynamic_cast<CHtmlWnd*>(theBaiduWeb);
}

class ScriptFrame : public CMainFrame {
public:
    bool m_bFails = false;

protected:
    CScriptWindow* NewScriptWindow() override { return m_bFails ? nullptr : CMainFrame::NewScriptWindow(); }
};

TEST(AppScriptWindow, WindowThatCannotBeMadeIsToldAndTheFrameStands)
{
    app_testing::UseTestSettings();
    testing_support::ScopedMessageBoxAnswers answers;
    ScriptFrame frame;
    frame.m_bFails = true;
    ASSERT_TRUE(frame.Create());
    EXPECT_TRUE(answers.Asked().empty()) << "not made at start";
    EXPECT_EQ(frame.GetScriptWindow(), nullptr);
    EXPECT_EQ(frame.GetScriptWindow(), nullptr);
    ASSERT_EQ(answers.Asked().size(), 1u) << "told once";
    EXPECT_STREQ(answers.Asked()[0].text, CMainFrame::SCRIPT_WINDOW_FAILED);
    EXPECT_EQ(theBaiduWeb, nullptr);
    EXPECT_FALSE(frame.GetToolBars().empty()) << "the frame goes on";
    frame.CloseFrame();
}

TEST(AppScriptWindow, PageProcessThatEndsIsToldOnce)
{
    // As root the engine starts only with its sandbox off, as the program
    // does it itself.
    const std::string saved = std::getenv("QTWEBENGINE_DISABLE_SANDBOX") ? std::getenv("QTWEBENGINE_DISABLE_SANDBOX") : "";
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    EXPECT_FALSE(CKelvarHomeExApp::TurnOffWebSandboxForRoot(1000));
    EXPECT_EQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), nullptr);
    if (::geteuid() == 0) {
        EXPECT_TRUE(CKelvarHomeExApp::TurnOffWebSandboxForRoot(0));
        EXPECT_STREQ(std::getenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    } else if (!saved.empty()) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", saved.c_str(), 1);
    }

    app_testing::UseTestSettings();
    testing_support::ScopedMessageBoxAnswers answers;
    ScriptFrame frame;
    ASSERT_TRUE(frame.Create());
    EXPECT_EQ(theBaiduWeb, nullptr) << "made when first needed";
    ASSERT_NE(frame.GetScriptWindow(), nullptr);
    EXPECT_EQ(frame.GetScriptWindow(), theBaiduWeb);
    EXPECT_TRUE(answers.Asked().empty());
    int ended = 0;
    QObject::connect(Script()->page(), &QWebEnginePage::renderProcessTerminated, [&] { ++ended; });
    // Chromium's address that crashes the page process, twice.
    for (int i = 1; i <= 2; ++i) {
        Script()->setUrl(QUrl(QStringLiteral("chrome://crash")));
        QElapsedTimer timer;
        timer.start();
        while (ended < i && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_EQ(ended, i);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_STREQ(answers.Asked()[0].text, CMainFrame::SCRIPT_WINDOW_FAILED);
    frame.CloseFrame();
    EXPECT_EQ(theBaiduWeb, nullptr);
}

} // namespace
