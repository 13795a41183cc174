// pan-bench [runs] [--save DIR | --compare DIR]: the paint rate of the 2D map
// window against the rate of drawing its tiles alone. The window's timed
// frame is the paint that follows each pan or wheel step (no paint of it is
// let through before), so what a step leaves to the paint (a new ruler text,
// say) is in it; the two sides take turns going first. Before any figure, the
// window's frames are checked to hold the limit's pixels outside the overlays.
// --save keeps some of the window's frames as pictures; --compare counts the
// pixels in which this build's frames differ from the ones kept, so a change
// of the painting can show it keeps the pixels.
#include "bench/MapBenchApp.h"

#include "gdiplus/Gdiplus.h"
#include "tilestore/ImageMgr.h"

#include <QMouseEvent>
#include <QOpenGLWidget>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QWheelEvent>

#include <cstdlib>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int WIDTH = 1280, HEIGHT = 800;
constexpr int PANS = 200, PAN_PIXELS = 7, WHEEL_STEPS = 20;

struct TileDraw {
    std::shared_ptr<CMapImage> tile; // keeps the image while the frame lists it
    QRectF target;
};
using Frame = std::vector<TileDraw>;

// The visible tiles of the window as it stands, where the layout puts them.
Frame VisibleTiles(CPDView* view)
{
    Frame frame;
    CSingleLock lock(&view->m_lockLayers, TRUE);
    if (view->m_layers.empty())
        return frame;
    const CMapLayer* layer = view->m_layers.front();
    const double s = layer->m_dScale, w = layer->m_szCell.cx * s, h = layer->m_szCell.cy * s;
    const QRectF window(0, 0, WIDTH, HEIGHT);
    for (CMapItem* cell : view->m_cells) {
        if (!cell->m_item || cell->GetStatus() != DS_LOADED)
            continue;
        QRectF target(layer->m_dOriginX + layer->m_ptDrag.x + cell->m_nCol * w,
                      layer->m_dOriginY + layer->m_ptDrag.y + cell->m_nRow * h, w, h);
        // Unscaled, on whole pixels as the window's picture lands (Qt rounds
        // its corner): a tile a fraction of a pixel inside would otherwise
        // be clipped and drawn scaled.
        if (s == 1)
            target.moveTopLeft(QPointF(std::floor(target.x() + 0.5), std::floor(target.y() + 0.5)));
        if (target.intersects(window))
            frame.push_back({cell->m_item, target});
    }
    return frame;
}

// Keeps the window's paints back while it is held: the timed frame is then
// the first paint after a step, as on the screen.
class PaintHold : public QObject {
public:
    bool held = false;
    bool eventFilter(QObject*, QEvent* event) override { return held && event->type() == QEvent::Paint; }
};

// Waits until every cell's tile is in and drawn into the layer image.
void Settle(CPDView* view)
{
    for (int i = 0; i < 4000; ++i) {
        QCoreApplication::processEvents();
        bool busy = false;
        {
            CSingleLock lock(&view->m_lockLayers, TRUE);
            for (CMapItem* cell : view->m_cells)
                busy |= cell->GetStatus() < DS_LOADED || cell->IsStatusChanged(cell->m_nServerId);
        }
        if (!busy)
            return;
        QThread::msleep(5);
    }
    std::fprintf(stderr, "pan-bench: tiles still coming after 20 s\n");
}

// The steps of the run: pans by dragging, then wheel steps in and out.
std::vector<std::function<void()>> Steps(CPDView* view)
{
    std::vector<std::function<void()>> steps;
    const QPoint start(WIDTH / 2, HEIGHT / 2);
    steps.push_back([view, start] {
        QMouseEvent press(QEvent::MouseButtonPress, start, view->mapToGlobal(QPointF(start)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
    });
    for (int i = 1; i <= PANS; ++i)
        steps.push_back([view, start, i] {
            // Half the pans to the left, then half upwards.
            const QPoint at = start - QPoint(PAN_PIXELS * std::min(i, PANS / 2), PAN_PIXELS * std::max(0, i - PANS / 2));
            QMouseEvent move(QEvent::MouseMove, at, view->mapToGlobal(QPointF(at)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(view, &move);
        });
    steps.push_back([view] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(0, 0), view->mapToGlobal(QPointF(0, 0)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    });
    for (int i = 0; i < WHEEL_STEPS; ++i)
        steps.push_back([view, i] {
            const QPointF at(WIDTH / 2.0, HEIGHT / 2.0);
            QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, i < WHEEL_STEPS / 2 ? 120 : -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(view, &wheel);
        });
    return steps;
}

// The limit: a widget of the same size that draws the frame's tiles, premultiplied
// as they are stored, and nothing else.
class BareTiles : public QWidget {
public:
    const Frame* m_frame = nullptr;
    bool m_smooth = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, m_smooth);
        for (const TileDraw& d : *m_frame)
            painter.drawImage(d.target, d.tile->GetImage()->ToQImage());
    }
};

// Frames kept for a comparison: a sample across pans and wheel steps.
bool IsSampleFrame(size_t i)
{
    return i % 17 == 0;
}

// Pixels that differ, and the largest difference of a channel; where they are into box.
std::pair<long, int> Difference(const QImage& a, const QImage& b, QRect& box)
{
    long pixels = 0;
    int largest = 0;
    if (a.size() != b.size())
        return {long(a.width()) * a.height(), 255};
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (p == q)
                continue;
            ++pixels;
            box |= QRect(x, y, 1, 1);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return {pixels, largest};
}

// Where the window draws over the tiles: the zoom slider, the ruler with its
// text and the logo, the centre cross.
QRegion Overlays(CPDView* view)
{
    const CRect plus = view->m_zoomBar.GetPlusRect(), minus = view->m_zoomBar.GetMinusRect();
    QRegion region(QRect(QPoint(plus.left - 3, plus.top - 3), QPoint(minus.right + 3, minus.bottom + 3)));
    const int ruler = int(std::ceil(10 + 3 * view->m_fRulerPixels)) + 3;
    region += QRect(0, HEIGHT - 70, std::max(ruler, 300), 70);
    region += QRect(WIDTH / 2 - 12, HEIGHT / 2 - 12, 25, 25);
    return region;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    QString save, compare;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == "--save" && i + 1 < argc)
            save = QString::fromLocal8Bit(argv[++i]);
        else if (arg == "--compare" && i + 1 < argc)
            compare = QString::fromLocal8Bit(argv[++i]);
        else
            runs = std::max(1, arg.toInt());
    }
    bench::PrepareProcess();
    QApplication qapp(argc, argv);
    bench::MapBenchApp app;
    CPDView* view = app.Start();
    if (!view) {
        std::fprintf(stderr, "pan-bench: the program did not start\n");
        return 1;
    }
    app.SizeMap(view, WIDTH, HEIGHT);
    if (view->width() != WIDTH || view->height() != HEIGHT) {
        std::fprintf(stderr, "pan-bench: the map is %dx%d, not %dx%d\n", view->width(), view->height(), WIDTH, HEIGHT);
        return 1;
    }
    theImageMgr->m_nMemoryTiles = 8192; // every tile of the run stays warm
    theOption->m_nWheelStep = 5;        // half levels: the tiles are drawn scaled
    theOption->m_nWheelAction = 1;
    const CVec3Temp<double> home(112, 34, 5);
    const auto steps = Steps(view);

    // Warm-up: every tile of the run into memory, and the frames' tile lists.
    view->Locate(home, 0);
    Settle(view);
    std::vector<Frame> frames;
    for (const auto& step : steps) {
        step();
        Settle(view);
        frames.push_back(VisibleTiles(view));
    }
    size_t drawn = 0;
    for (const Frame& f : frames)
        drawn += f.size();
    std::printf("pan-bench: %dx%d, %zu frames (%d pans of %d px, %d wheel steps), %.1f tiles a frame, %s scaling\n",
                WIDTH, HEIGHT, frames.size(), PANS, PAN_PIXELS, WHEEL_STEPS, double(drawn) / frames.size(),
                theOption->m_bQualityFirst ? "smooth" : "nearest");
    // Both sides are drawn onto a picture of their own: a main window that
    // composes through OpenGL costs neither of them anything here.
    std::printf("platform %s, main window holds an OpenGL widget: %s\n", qPrintable(QGuiApplication::platformName()),
                app.GetMainWnd()->findChild<QOpenGLWidget*>() ? "yes" : "no");

    if (!save.isEmpty() || !compare.isEmpty()) {
        view->Locate(home, 0);
        Settle(view);
        long differing = 0;
        int largest = 0, compared = 0;
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i]();
            Settle(view);
            if (!IsSampleFrame(i))
                continue;
            QImage frame(WIDTH, HEIGHT, QImage::Format_RGB32);
            view->render(&frame, QPoint(), QRegion(), QWidget::DrawChildren);
            const QString name = QString("/frame-%1.png").arg(i, 3, 10, QChar('0'));
            if (!save.isEmpty())
                frame.save(save + name);
            if (!compare.isEmpty()) {
                QRect box;
                const auto [pixels, channel] =
                    Difference(frame, QImage(compare + name).convertToFormat(QImage::Format_RGB32), box);
                differing += pixels;
                largest = std::max(largest, channel);
                ++compared;
                if (pixels) {
                    frame.save(compare + name + ".now.png");
                    std::printf("frame %zu: %ld pixels differ, by at most %d, within (%d, %d)-(%d, %d)\n", i, pixels,
                                channel, box.left(), box.top(), box.right(), box.bottom());
                }
            }
        }
        if (!compare.isEmpty())
            std::printf("%d frames compared: %ld pixels differ, by at most %d\n", compared, differing, largest);
        return 0;
    }

    BareTiles bare;
    bare.resize(WIDTH, HEIGHT);
    bare.m_smooth = theOption->m_bQualityFirst != 0;
    PaintHold hold;
    view->installEventFilter(&hold);
    auto renderWindow = [&](QPaintDevice* target) {
        hold.held = false;
        view->render(target, QPoint(), QRegion(), QWidget::DrawChildren);
        hold.held = true;
    };

    // Both sides draw the same tiles to the same pixels: outside the
    // overlays, the window's frame is the limit's.
    {
        hold.held = true;
        view->Locate(home, 0);
        Settle(view);
        const QRegion overlays = Overlays(view);
        long differing = 0;
        QImage mine(WIDTH, HEIGHT, QImage::Format_RGB32), theirs(WIDTH, HEIGHT, QImage::Format_RGB32);
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i]();
            Settle(view);
            renderWindow(&mine);
            // The tiles the window shows now are the ones the limit draws.
            const Frame now = VisibleTiles(view);
            if (now.size() != frames[i].size() ||
                !std::equal(now.begin(), now.end(), frames[i].begin(), [](const TileDraw& a, const TileDraw& b) {
                    return a.tile == b.tile && a.target == b.target;
                })) {
                std::printf("pan-bench: frame %zu shows other tiles than the limit draws; no figures\n", i);
                return 1;
            }
            bare.m_frame = &frames[i];
            bare.render(&theirs, QPoint(), QRegion(), QWidget::DrawChildren);
            for (int y = 0; y < HEIGHT; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(mine.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(theirs.constScanLine(y));
                for (int x = 0; x < WIDTH; ++x)
                    if (a[x] != b[x] && !overlays.contains(QPoint(x, y))) {
                        if (differing++ < 5)
                            std::printf("frame %zu: (%d, %d) window %08x, limit %08x\n", i, x, y, a[x], b[x]);
                    }
            }
        }
        if (differing) {
            std::printf("pan-bench: the window and the limit differ in %ld pixels outside the overlays; no figures\n",
                        differing);
            return 1;
        }
        std::printf("same pixels: %zu frames, every pixel outside the overlays equal\n", steps.size());
    }

    QPixmap target(WIDTH, HEIGHT);
    std::printf("%-4s %12s %12s %7s\n", "run", "window fps", "limit fps", "ratio");
    std::vector<double> ratios;
    for (int run = 1; run <= runs; ++run) {
        view->Locate(home, 0);
        Settle(view);
        Clock::duration window{}, limit{};
        for (size_t i = 0; i < steps.size(); ++i) {
            steps[i]();
            Settle(view);
            bare.m_frame = &frames[i];
            // Turns: whichever goes second finds the target in the cache.
            for (int side = 0; side < 2; ++side) {
                const bool windowNow = (side == 0) == ((i + size_t(run)) % 2 == 0);
                const auto t0 = Clock::now();
                if (windowNow)
                    renderWindow(&target);
                else
                    bare.render(&target, QPoint(), QRegion(), QWidget::DrawChildren);
                (windowNow ? window : limit) += Clock::now() - t0;
            }
        }
        const double w = steps.size() / Seconds(window), l = steps.size() / Seconds(limit);
        ratios.push_back(w / l);
        std::printf("%-4d %12.1f %12.1f %7.2f\n", run, w, l, w / l);
    }
    view->removeEventFilter(&hold);
    std::sort(ratios.begin(), ratios.end());
    std::printf("ratio over %d runs: min %.2f, median %.2f, max %.2f, spread %.2f\n", runs, ratios.front(),
                ratios[ratios.size() / 2], ratios.back(), ratios.back() - ratios.front());
    return 0;
}
