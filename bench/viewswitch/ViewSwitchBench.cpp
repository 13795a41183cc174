// viewswitch-bench [runs]: the first switch from the 2D map to an OpenGL view,
// each case in fresh processes (only the first switch of a process pays for
// the window's OpenGL set-up). For every case: the time from the menu item to
// the view's first frame on the screen (the view's frameSwapped), the longest
// gap of a 1 ms timer on the interface thread from the item until the view
// has settled, the time until the view's workers put their content in place,
// and whether the main window's native window was made again.
// The peer is a bare window switching from a label to a QOpenGLWidget that
// only clears: what Qt itself costs for the same step.

#include "app/views/GlobeView.h"
#include "app/views/TileView.h"
#include "bench/MapBenchApp.h"

#include "d3d/SharedContexts.h"
#include "planview/ChildView.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLWidget>
#include <QProcess>
#include <QStackedWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 1000, HEIGHT = 700;
constexpr int SETTLE_MS = 500; // event loop after the view has its frame

struct RESULT {
    double frameMs = -1; // item to first frame
    double gapMs = 0;    // longest interface-thread gap
    double commandMs = 0; // the menu command itself
    double mapFps = 0;    // the 2D map's repaints a second before
    double settledMs = 0; // item to the view's content in place (the peer: its first frame)
    bool recreated = false;
    bool drawn = false; // the view's frame is not one colour
};

// Longest gap between the ticks of a 1 ms timer, from Reset on.
class Heartbeat {
public:
    Heartbeat()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_clock.start();
        m_timer.start();
    }
    void Reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_gap = 0;
    }
    void Tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_gap = std::max(m_gap, now - m_last);
        m_last = now;
    }
    double GapMs() const { return double(m_gap) / 1e6; }
    double Ms() const { return double(m_clock.nsecsElapsed()) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0, m_gap = 0;
};

void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool WaitFor(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

bool WaitExposed(QWidget& window)
{
    return WaitFor([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000);
}

bool NotOneColour(const QImage& shot)
{
    if (shot.isNull())
        return false;
    const QImage image = shot.convertToFormat(QImage::Format_RGB32);
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

// Arms the first frame of a GL widget and waits for it, then for settled.
void Measure(Heartbeat& beat, QWidget* frame, const std::function<QOpenGLWidget*()>& trigger,
             const std::function<bool()>& settled, RESULT& result)
{
    const WId before = frame->internalWinId();
    double start = 0, first = -1;
    bool fired = false;
    QOpenGLWidget* view = nullptr;
    QTimer::singleShot(0, [&] {
        beat.Reset();
        start = beat.Ms();
        view = trigger();
        result.commandMs = beat.Ms() - start;
        if (view)
            QObject::connect(view, &QOpenGLWidget::frameSwapped, view, [&] {
                if (first < 0)
                    first = beat.Ms();
            });
        fired = true;
    });
    WaitFor([&] { return fired; });
    if (!view)
        return;
    WaitFor([&] { return first >= 0; });
    WaitFor(settled);
    result.settledMs = beat.Ms() - start;
    Wait(SETTLE_MS);
    result.gapMs = beat.GapMs();
    result.frameMs = first >= 0 ? first - start : -1;
    result.recreated = frame->internalWinId() != before;
    result.drawn = NotOneColour(view->grabFramebuffer());
}

class ClearWidget : public QOpenGLWidget {
protected:
    void paintGL() override
    {
        QOpenGLFunctions* f = context()->functions();
        f->glClearColor(0, 0, 1, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
    }
};

int RunBare(RESULT& result)
{
    QMainWindow window;
    auto* stack = new QStackedWidget;
    window.setCentralWidget(stack);
    stack->addWidget(new QLabel(QStringLiteral("2D")));
    window.menuBar()->addMenu(QStringLiteral("视图"))->addAction(QStringLiteral("x"));
    window.resize(WIDTH, HEIGHT);
    window.show();
    if (!WaitExposed(window))
        return 1;
    Wait(300);
    Heartbeat beat;
    auto* view = new ClearWidget;
    Measure(
        beat, &window,
        [&]() -> QOpenGLWidget* {
            stack->addWidget(view);
            stack->setCurrentWidget(view);
            return view;
        },
        [] { return true; }, result);
    // The work was done: the frame is the clear colour.
    const QImage shot = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    result.drawn = !shot.isNull() && shot.pixel(shot.width() / 2, shot.height() / 2) == qRgb(0, 0, 255);
    return 0;
}

QAction* MenuItem(QMainWindow* frame, const char* menu, const char* caption)
{
    for (QAction* top : frame->menuBar()->actions())
        if (top->text() == QString::fromUtf8(menu) && top->menu())
            for (QAction* item : top->menu()->actions())
                if (item->text() == QString::fromUtf8(caption))
                    return item;
    return nullptr;
}

int RunProgram(const char* caption, RESULT& result)
{
    bench::MapBenchApp app;
    CPDView* map = app.Start();
    if (!map)
        return 1;
    // The shipped pictures the 3D views show, where the program looks for them.
    const QString images = QString::fromUtf8(theOption->m_strExePath.GetString()) + "images/";
    QDir().mkpath(images);
    for (const char* name : {"world.jpg", "logo.png"})
        QFile::copy(QStringLiteral(KELVAR_SHARE "/images/") + name, images + name);
    app.SizeMap(map, WIDTH, HEIGHT);
    auto* frame = app.GetMainWnd();
    if (!WaitExposed(*frame))
        return 1;
    map->Locate(CVec3Temp<double>(116.4, 39.9, 10), 0);
    Wait(1000);
    // The 2D map's whole-window repaints a second before the switch: what
    // every repaint costs, the window's composition included.
    {
        int paints = 0;
        struct Counter : QObject {
            int* n;
            bool eventFilter(QObject*, QEvent* e) override
            {
                *n += e->type() == QEvent::Paint;
                return false;
            }
        } counter;
        counter.n = &paints;
        map->installEventFilter(&counter);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500) {
            map->update();
            QApplication::processEvents();
        }
        map->removeEventFilter(&counter);
        result.mapFps = paints / (double(t.elapsed()) / 1000);
    }
    QAction* item = MenuItem(frame, "视图", caption);
    if (!item)
        return 1;
    frame->UpdateCommandUI();
    if (!item->isEnabled())
        return 1;
    Heartbeat beat;
    Measure(
        beat, frame,
        [&]() -> QOpenGLWidget* {
            item->trigger();
            return theActiveView ? qobject_cast<QOpenGLWidget*>(theActiveView->GetWnd()) : nullptr;
        },
        [] {
            // Settled once the view's worker has put what it built in place.
            if (auto* globe = dynamic_cast<C3DGlobeView*>(theActiveView))
                return !globe->IsTerrainLoading();
            if (auto* tiles = dynamic_cast<C3DTileView*>(theActiveView))
                return !tiles->IsEarthLoading();
            return true;
        },
        result);
    return 0;
}

int Child(const char* which)
{
    RESULT result;
    const int code = std::strcmp(which, "bare") == 0 ? RunBare(result) : RunProgram(which, result);
    if (code)
        return code;
    std::printf("RESULT %.1f %.1f %d %d %.1f %.1f %.1f\n", result.frameMs, result.gapMs, int(result.recreated),
                int(result.drawn), result.commandMs, result.mapFps, result.settledMs);
    std::fflush(stdout);
    return 0;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        if (!std::getenv("QT_QPA_PLATFORM") && std::getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        bench::PrepareProcess();
        PrepareSharedOpenGLContexts();
        QApplication qapp(argc, argv);
        return Child(argv[2]);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "viewswitch-bench: run it on a display (xvfb-run)\n");
        return 1;
    }
    std::printf("first switch to each view, %d fresh processes a case, window %dx%d, 2D map at level 10\n", runs,
                WIDTH, HEIGHT);
    std::printf("%22s %22s %22s %18s %10s %10s %6s  %s\n", "first frame ms", "UI gap ms", "content in ms",
                "command ms", "2D map fps", "recreated", "drawn", "case");
    std::printf("(each: min / median / max)\n");
    // The cases take turns, so that the machine's load falls on all alike.
    const std::vector<std::string> cases = {"bare", "三维地球", "仿真地球", "星空"};
    std::vector<std::vector<RESULT>> results(cases.size());
    for (int run = 0; run < runs; ++run)
        for (size_t c = 0; c < cases.size(); ++c) {
            QProcess child;
            child.setProcessChannelMode(QProcess::SeparateChannels);
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--child"), QString::fromStdString(cases[c])});
            if (!child.waitForFinished(120000)) {
                child.kill();
                child.waitForFinished();
            }
            RESULT r;
            bool got = false;
            for (const QByteArray& line : child.readAllStandardOutput().split('\n')) {
                int recreated = 0, drawn = 0;
                if (std::sscanf(line.constData(), "RESULT %lf %lf %d %d %lf %lf %lf", &r.frameMs, &r.gapMs,
                                &recreated, &drawn, &r.commandMs, &r.mapFps, &r.settledMs) == 7) {
                    r.recreated = recreated;
                    r.drawn = drawn;
                    got = true;
                }
            }
            if (!got) {
                std::fprintf(stderr, "viewswitch-bench: case %s gave no result (exit %d)\n", cases[c].c_str(),
                             child.exitCode());
                continue;
            }
            results[c].push_back(r);
        }
    for (size_t c = 0; c < cases.size(); ++c) {
        std::vector<double> frames, gaps, commands, maps, settled;
        int recreated = 0, drawn = 0;
        for (const RESULT& r : results[c]) {
            // A frame that never came, or a view that drew nothing, is not counted.
            if (r.frameMs < 0 || !r.drawn)
                continue;
            frames.push_back(r.frameMs);
            gaps.push_back(r.gapMs);
            commands.push_back(r.commandMs);
            maps.push_back(r.mapFps);
            settled.push_back(r.settledMs);
            recreated += r.recreated;
            drawn += r.drawn;
        }
        auto spread = [](const std::vector<double>& v) {
            char text[64];
            if (v.empty())
                std::snprintf(text, sizeof text, "-");
            else
                std::snprintf(text, sizeof text, "%.0f / %.0f / %.0f", *std::min_element(v.begin(), v.end()),
                              Median(v), *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        char mapRate[64];
        std::snprintf(mapRate, sizeof mapRate, "%.0f", Median(maps));
        std::printf("%22s %22s %22s %18s %10s %7d/%zu %4d/%zu  %s\n", spread(frames).c_str(), spread(gaps).c_str(),
                    spread(settled).c_str(), spread(commands).c_str(), c ? mapRate : "-", recreated, frames.size(),
                    drawn, results[c].size(), c == 0 ? "bare QOpenGLWidget (peer)" : cases[c].c_str());
    }
    return 0;
}
