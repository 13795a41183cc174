// The program without the web engine until its first page: this program is
// built as the real one is (beside the web library, not linked to it), so
// what its process maps is what the program's maps.

#include "app/shell/tests/AppTestSupport.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/WebParts.h"
#include "planview/ChildView.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "tileserve/SrvHttp.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include <unistd.h>

namespace {

// Whether a file whose name holds the text is mapped into this process.
bool Mapped(const char* name)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// The program, with its view factory in reach.
class WebApp : public CKelvarHomeExApp {
public:
    using CKelvarHomeExApp::NewView;
};

} // namespace

TEST(WebLibrary, TheMainWindowShowsWithoutTheWebEngineAndTheFirstPageLoadsIt)
{
    ASSERT_FALSE(Mapped("libQt6WebEngine")) << "the test program links no web engine";
    ASSERT_TRUE(app_testing::PrepareStart());
    testing_support::ScopedMessageBoxAnswers answers;
    WebApp app;
    app.m_strMutexName.Format("KelvarHomeEx-web-%d", int(::getpid()));
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame* frame = app.GetMainWnd();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    EXPECT_FALSE(Mapped("libQt6WebEngineCore")) << "the started program holds the web engine";
    EXPECT_FALSE(Mapped("libkelvarweb"));

    // The help window, the first page: a page whose script paints it and
    // names it.
    const auto dir = testing_support::MakeTempFolder("web-library");
    const std::string page = (dir / "help.html").string();
    std::ofstream(page) << "<html><body style='margin:0'><script>"
                           "document.body.style.background = 'rgb(200, 30, 40)';"
                           "document.title = 'ran ' + (6 * 7);</script></body></html>";
    ASSERT_TRUE(CKelvarHomeExApp::ShowHelpInWindow(frame, page.c_str()));
    EXPECT_TRUE(Mapped("libQt6WebEngineCore"));
    EXPECT_TRUE(Mapped("libkelvarweb.so"));
    QWidget* help = frame->findChild<QWidget*>(CKelvarHomeExApp::HELP_WINDOW);
    ASSERT_NE(help, nullptr);
    ASSERT_TRUE(testing_support::WaitForMs([&] { return help->property("title").toString() == "ran 42"; }, 60000))
        << "title: " << help->property("title").toString().toStdString();
    // And shows it: the page's colour in the window's middle.
    QColor middle;
    testing_support::WaitForMs(
        [&] {
            const QImage shot = help->grab().toImage();
            middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
            return middle == QColor(200, 30, 40);
        },
        30000);
    EXPECT_EQ(middle, QColor(200, 30, 40));

    // The views on web pages come from the library's views part, which the
    // program gives its own code.
    EXPECT_FALSE(Mapped("libkelvarwebviews"));
    std::unique_ptr<CChildView> view(app.NewView(VIEW_MAP));
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(Mapped("libkelvarwebviews.so"));
    view.reset();

    help->close();
    app.ExitInstance();
    EXPECT_TRUE(answers.Asked().empty());
}
