// items-bench [frames]: the 2D map window with 100,000 drawing items against
// a bare QPainter loop over the same geometry. Prints figures only.
#include "bench/MapBenchApp.h"

#include "geodex/Coordinate.h"
#include "planview/DIMarker.h"
#include "planview/DIPolygon.h"
#include "tilestore/ImageMgr.h"

#include <QImage>
#include <QPainter>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int WIDTH = 1920, HEIGHT = 1080;
constexpr int ITEMS = 100000;
// Odd frames pan by +9 and even ones by -9, so successive pans oppose each other instead of all
// going one way.
constexpr int PAN = 9;

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Pumps the event loop until every map cell is loaded and current, so that tile loading stays out
// of the timings. It returns nothing, so a caller can't tell a settled map from a timeout.
void Settle(CPDView* view)
{
    // The 5 ms sleeps bound the wait: 4000 rounds are about 20 s plus the time spent handling
    // events.
    for (int i = 0; i < 4000; ++i) {
        QCoreApplication::processEvents();
        bool busy = false;
        {
            // The lock covers only the scan of the cells. It is released before the sleep, so
            // other threads that need it can go on.
            CSingleLock lock(&view->m_lockLayers, TRUE);
            for (CMapItem* cell : view->m_cells)
                busy |= cell->GetStatus() < DS_LOADED || cell->IsStatusChanged(cell->m_nServerId);
        }
        if (!busy)
            return;
        QThread::msleep(5);
    }
}

// The geometry of one item for the bare loop.
struct Shape {
    int kind; // 0 line, 1 polygon, 2 marker
    std::vector<CVec2Temp<double>> points;
    QColor colour;      // the line
    QColor pointColour; // the vertex marks
    int width = 1, pointWidth = 0;
    QColor fill;        // the polygon's fill, when it has one
};

} // namespace

// Builds each item twice from the same points, as a map item and as a Shape, then times the map
// window and after it the bare loop, at the same size and over the same number of frames.
int main(int argc, char** argv)
{
    // atoi gives 0 for text that is not a number; the floor of 1 matters because the frame count
    // is a divisor below.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    bench::PrepareProcess();
    QApplication qapp(argc, argv);
    bench::MapBenchApp app;
    CPDView* view = app.Start();
    if (!view) {
        std::fprintf(stderr, "items-bench: the program did not start\n");
        return 1;
    }
    app.SizeMap(view, WIDTH, HEIGHT);
    // The bare loop draws into a WIDTH x HEIGHT image, so a map of another size would make the
    // ratio compare unlike areas.
    if (view->width() != WIDTH || view->height() != HEIGHT) {
        std::fprintf(stderr, "items-bench: the map is %dx%d, not %dx%d\n", view->width(), view->height(), WIDTH, HEIGHT);
        return 1;
    }
    theImageMgr->m_nMemoryTiles = 8192;
    theOption->m_DrawItem.m_nUpdateLimit = ITEMS; // one pass a frame
    // The worker has to be gone before the timed frames, or part of the re-projection could run
    // outside projectTime.
    view->m_thrUpdatePoints.CloseThread(3000);    // the frame runs its pass itself
    const CVec3Temp<double> home(112, 34, 7);
    view->Locate(home, 0);

    // Items over about three views' width and height around the centre.
    std::mt19937 random(11);
    // Around the centre 112, 34 this gives longitudes 96 to 128 and latitudes 25 to 43. The
    // generator's seed is fixed, so runs of one build get the same geometry.
    std::uniform_real_distribution<double> lon(home.x - 16, home.x + 16), lat(home.y - 9, home.y + 9);
    std::uniform_real_distribution<double> step(-0.05, 0.05);
    std::vector<Shape> shapes;
    std::vector<CDI_Base*> items;
    for (int i = 0; i < ITEMS; ++i) {
        Shape shape;
        // The kinds take turns: of 100,000 items, 33,334 are lines, 33,333 polygons and 33,333
        // markers.
        shape.kind = i % 3;
        CVec2Temp<double> p(lon(random), lat(random));
        const int n = shape.kind == 2 ? 1 : 6;
        for (int k = 0; k < n; ++k) {
            shape.points.push_back(p);
            // Each vertex lies within 0.05 degrees of the last one on both axes, which keeps a
            // shape small beside the area the items cover.
            p = CVec2Temp<double>(p.x + step(random), p.y + step(random));
        }
        CDI_Base* item;
        if (shape.kind != 2) {
            CDILines* line = shape.kind == 0 ? new CDILines(shape.points, nullptr, "l")
                                             : new CDIPolygon(shape.points, nullptr, "p");
            // The bare loop draws what the item draws: its line and its vertex marks.
            shape.colour = QColor::fromRgba(line->m_clrLine.GetValue());
            shape.pointColour = QColor::fromRgba(line->m_clrPoint.GetValue());
            shape.width = line->m_nLineWidth;
            shape.pointWidth = shape.kind == 0 ? line->m_nPointWidth : 0; // a polygon draws no marks
            if (shape.kind == 1 && static_cast<CDIPolygon*>(line)->m_bFill)
                shape.fill = QColor::fromRgba(static_cast<CDIPolygon*>(line)->m_clrFill.GetValue());
            item = line;
        } else {
            item = CDI_Base::GetDrawItem(DI_MARKER);
            item->SetCoord(shape.points[0]);
            shape.colour = Qt::red;
        }
        item->zmin = 2;
        item->zmax = 23;
        items.push_back(item);
        shapes.push_back(std::move(shape));
    }
    view->AddMultiDrawItems(items, 0, 0);
    view->SetToolMode(1);
    Settle(view);

    // The map window: a pan's layout, the update worker's pass, DrawMap.
    QImage screen(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    double layoutTime = 0, projectTime = 0, drawTime = 0;
    // One map frame, split by four clock readings into layout, re-projection and drawing. The
    // painter closes after the last reading, so its end counts in mapSeconds but not in drawTime.
    auto frame = [&](int i) {
        const auto a = Clock::now();
        view->Move(i % 2 ? PAN : -PAN, 0);
        view->CalcLayout(0);
        const auto b = Clock::now();
        // Repeats until the pass returns false, so its work is finished before DrawMap starts.
        while (view->UpdatePointsPass()) {
        }
        const auto c = Clock::now();
        QPainter painter(&screen);
        view->DrawMap(&painter);
        const auto d = Clock::now();
        layoutTime += Seconds(b - a);
        projectTime += Seconds(c - b);
        drawTime += Seconds(d - c);
    };
    // Runs before t0, so first-time costs stay out of mapSeconds; its stage times still enter the
    // three sums.
    frame(0);
    const auto t0 = Clock::now();
    for (int i = 1; i <= frames; ++i)
        frame(i);
    const double mapSeconds = Seconds(Clock::now() - t0) / frames;
    const double layoutShare = layoutTime, projectShare = projectTime, drawShare = drawTime;

    // The bare loop: the same geometry projected and drawn into a back buffer.
    QImage back(WIDTH, HEIGHT, QImage::Format_ARGB32_Premultiplied);
    QImage pin(32, 32, QImage::Format_ARGB32_Premultiplied);
    pin.fill(Qt::red);
    auto bare = [&] {
        const CVec3Temp<double> c = view->GetViewCenter();
        const int level = int(c.z);
        // Pixels are computed at the whole level and stretched by the rest: z = 7 gives level 7
        // and s = 1, z = 7.5 gives level 7 and s = 1.5.
        const double s = c.z + 1 - level;
        const double cx = CCoordinate::LongitudeToPixel(c.x, level), cy = CCoordinate::LatitudeToPixel(c.y, level);
        back.fill(0xFF646464);
        QPainter painter(&back);
        std::vector<QPointF> points;
        for (const Shape& shape : shapes) {
            points.clear();
            for (const CVec2Temp<double>& p : shape.points)
                points.emplace_back(WIDTH / 2 + (CCoordinate::LongitudeToPixel(p.x, level) - cx) * s,
                                    HEIGHT / 2 + (CCoordinate::LatitudeToPixel(p.y, level) - cy) * s);
            // The 1 x 1 size matters: QRectF counts a rectangle without area as intersecting
            // nothing, so a marker's single point would always be skipped.
            QRectF box(points[0], QSizeF(1, 1));
            for (const QPointF& p : points)
                box |= QRectF(p, QSizeF(1, 1));
            if (!box.intersects(QRectF(0, 0, WIDTH, HEIGHT)))
                continue;
            if (shape.kind == 2) {
                // The pin is 32 x 32, so this offset puts the middle of its bottom edge on the
                // point.
                painter.drawImage(points[0] - QPointF(16, 32), pin);
                continue;
            }
            painter.setPen(QPen(shape.colour, shape.width));
            if (shape.kind == 0)
                painter.drawPolyline(points.data(), int(points.size()));
            else {
                // An item without a fill needs the empty brush set explicitly, or it would be
                // filled with the previous polygon's brush.
                painter.setBrush(shape.fill.isValid() ? QBrush(shape.fill) : QBrush());
                painter.drawPolygon(points.data(), int(points.size()));
            }
            if (shape.pointWidth > 0) {
                painter.setPen(QPen(shape.pointColour, shape.pointWidth));
                for (const QPointF& p : points)
                    painter.drawEllipse(QRectF(p.x() - 1, p.y() - 1, 3, 3));
            }
        }
        // Painting into the back buffer ends before it becomes the source of the copy to the
        // screen; that copy is part of the bare loop's time.
        painter.end();
        QPainter onScreen(&screen);
        onScreen.drawImage(0, 0, back);
    };
    bare();
    const auto t1 = Clock::now();
    for (int i = 1; i <= frames; ++i)
        bare();
    const double bareSeconds = Seconds(Clock::now() - t1) / frames;

    std::printf("items-bench: %d items, %dx%d, %d frames\n", ITEMS, WIDTH, HEIGHT, frames);
    std::printf("  2D map (layout, re-projection, DrawMap): %.2f ms a frame, %.1f frames/s\n", mapSeconds * 1000,
                1 / mapSeconds);
    // The shares are taken of the stages' own sum, not of mapSeconds, so they add up to 100%
    // before rounding.
    const double all = layoutShare + projectShare + drawShare;
    std::printf("    of which layout %.0f%%, re-projection %.0f%%, DrawMap %.0f%%\n", 100 * layoutShare / all,
                100 * projectShare / all, 100 * drawShare / all);
    std::printf("  bare QPainter loop:                      %.2f ms a frame, %.1f frames/s\n", bareSeconds * 1000,
                1 / bareSeconds);
    // For example, 12 ms against 8 ms prints 1.50. The goal is only printed: the exit status is 0
    // whatever the ratio.
    std::printf("  ratio map / bare: %.2f (goal: at most 2)\n", mapSeconds / bareSeconds);
    std::fflush(stdout);
    return 0;
}
