// The program as Main.cpp starts it, with a user's hand on the 2D map, for the
// tests of the items kept between runs. Usage:
//   item_store_probe draw        draws one item of every kind with the
//                                drawing tools, prints them, then waits to
//                                be ended (a signal)
//   item_store_probe draw close  the same, then closes the main window
//   item_store_probe list        prints the items the map holds once the
//                                stored ones are back, then closes the window
// Items are printed as "item <kind> <west> <north> <east> <south>", after
// them "drawn <count>" or "listed <count>".

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"
#include "d3d/SharedContexts.h"
#include "planview/ChildView.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void Print(CPDView* view, const char* last)
{
    CSingleLock lock(&view->m_lockItems, TRUE);
    for (CDI_Base* item : view->m_items)
        std::printf("item %d %.9f %.9f %.9f %.9f\n", item->Type(), item->lt.x, item->lt.y, item->br.x, item->br.y);
    std::printf("%s %zu\n", last, view->m_items.size());
    std::fflush(stdout);
}

void Click(CPDView* view, QPoint p, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mousePress(view, button, Qt::NoModifier, p);
    QTest::mouseRelease(view, button, Qt::NoModifier, p);
}

void Drag(CPDView* view, QPoint from, QPoint to)
{
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
    for (int i = 1; i <= 4; ++i)
        QTest::mouseMove(view, from + (to - from) * i / 4);
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
}

// Every kind the drawing tool makes, each in its own place: a band, clicks
// ended by the right button, a freehand drag or one click.
void DrawEveryKind(CMainFrame* frame, CPDView* view)
{
    enum How { BAND, CLICKS, FREEHAND, CLICK };
    const struct {
        UINT command;
        How how;
    } kinds[] = {
        {40020, BAND},  {40021, CLICKS},   {40022, CLICKS},   {40023, BAND},  {40025, BAND},     {40026, BAND},
        {40027, CLICK}, {40028, FREEHAND}, {40030, CLICK},    {40031, CLICK}, {40032, FREEHAND}, {40033, FREEHAND},
    };
    int n = 0;
    for (const auto& kind : kinds) {
        frame->OnCommand(kind.command);
        const QPoint at(40 + (n % 4) * 160, 40 + (n / 4) * 160);
        ++n;
        switch (kind.how) {
        case BAND:
            Drag(view, at, at + QPoint(110, 80));
            break;
        case CLICKS:
            for (QPoint p : {at, at + QPoint(120, 20), at + QPoint(60, 110)})
                Click(view, p);
            Click(view, at + QPoint(130, 130), Qt::RightButton);
            break;
        case FREEHAND:
            Drag(view, at, at + QPoint(120, 100));
            break;
        case CLICK:
            Click(view, at + QPoint(60, 60));
            break;
        }
    }
    frame->OnCommand(CPDView::ID_TOOL_MOVE);
}

} // namespace

int main(int argc, char** argv)
{
    const BOOL sandboxOff = CKelvarHomeExApp::TurnOffWebSandboxForRoot(::geteuid());
    (void)sandboxOff;
    PrepareSharedOpenGLContexts();
    QApplication application(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setOrganizationName("Kestsoft");
    const bool draw = argc > 1 && std::strcmp(argv[1], "draw") == 0;
    const bool close = argc > 2 && std::strcmp(argv[2], "close") == 0;

    CKelvarHomeExApp app;
    app.RouteExitSignals();
    QStringList args;
    int code = 0;
    if (app.InitInstance(args) && !app.IsExitRequested()) {
        CMainFrame* frame = app.GetMainWnd();
        auto* view = dynamic_cast<CPDView*>(the2dMap);
        if (!frame || !view) {
            std::printf("no map\n");
            std::fflush(stdout);
            app.ExitInstance();
            return 3;
        }
        frame->resize(1900, 1000); // the side bars take their room first
        frame->show();
        QTimer::singleShot(0, frame, [=] {
            // The stored items are back once the first answer is merged.
            // A window manager or a busy start may size the frame again: it is
            // asked for its size until the map has room.
            if (!QTest::qWaitFor(
                    [frame, view] {
                        if (view->width() <= 700 || view->height() <= 520)
                            frame->resize(1900, 1000);
                        return view->width() > 700 && view->height() > 520 && view->m_nItemQueries > 0;
                    },
                    60000)) {
                std::printf("not ready %d x %d, %d answers\n", view->width(), view->height(), int(view->m_nItemQueries));
                std::fflush(stdout);
                frame->close();
                return;
            }
            if (!draw) {
                Print(view, "listed");
                frame->close();
                return;
            }
            view->Locate(CVec3Temp<double>(116.4, 39.9, 12), 0);
            DrawEveryKind(frame, view);
            Print(view, "drawn");
            if (close)
                frame->close();
        });
        code = QApplication::exec();
    }
    const int exitCode = app.ExitInstance();
    return code ? code : exitCode;
}
