// bench_polylines [lines] [frames]: 100,000 polylines of 10 vertices each
// (by default), each frame projected (CDILines::UpdatePoints) and drawn
// (CDILines::Draw) through the GDI+ layer into a 1920 x 1080 picture, beside
// a bare loop that projects the same vertices with the same formulas and
// draws them with QPainter::drawPolyline into a picture of the same size.
// Prints the median time per frame of each and their ratio (goal: at most 1.5).

#include "planview/DILines.h"

#include "geodex/Coordinate.h"
#include "gdiplus/Graphics.h"
#include "gdiplus/Image.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using V2 = CVec2Temp<double>;

constexpr int W = 1920;
constexpr int H = 1080;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Sorts a copy and takes the upper middle value for an even count: of the default 7 frames it is
// the fourth. An empty list is not allowed.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the application object, whose constructor picks the platform plugin.
    // Offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // atoi gives 0 for text that is not a number; the lower bound of 1 here and for the frames
    // keeps the medians from an empty list.
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;

    // Lines of 10 vertices scattered over a view of zoom 8 around (116, 40).
    CVec3Temp<double> view(116, 40, 8.5);
    CSize size(W, H);
    // Longitude first, latitude second: the same two functions that the bare loop calls, so both
    // sides project alike.
    double (*pair[2])(double, int) = {&CCoordinate::LongitudeToPixel, &CCoordinate::LatitudeToPixel};
    std::mt19937 random(17);
    std::uniform_real_distribution<double> lon(111, 121), lat(37, 43), step(-0.05, 0.05);
    std::vector<std::unique_ptr<CDILines>> lines;
    lines.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        std::vector<V2> vertices;
        V2 p(lon(random), lat(random));
        for (int k = 0; k < 10; ++k) {
            vertices.push_back(p);
            p += V2(step(random), step(random));
        }
        auto line = std::make_unique<CDILines>(vertices, nullptr, "l");
        line->m_nPointWidth = 0;
        lines.push_back(std::move(line));
    }

    std::vector<double> items, bare;
    for (int frame = 0; frame < frames; ++frame) {
        {
            Gdiplus::Bitmap bitmap(W, H);
            // The clock starts after the picture has been allocated, in this half and in the bare
            // one. Clearing the picture to white is timed in both.
            const auto start = Clock::now();
            Gdiplus::Graphics g(&bitmap);
            g.Clear(Gdiplus::Color(0xffffffff));
            for (auto& line : lines) {
                line->UpdatePoints(view, size, pair);
                line->Draw(&g);
            }
            // Read while the Graphics object is still alive, just as the bare half reads it before
            // its painter is destroyed.
            items.push_back(Ms(Clock::now() - start));
        }
        {
            QImage image(W, H, QImage::Format_ARGB32_Premultiplied);
            std::vector<QPointF> points(10);
            const auto start = Clock::now();
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setPen(QPen(QColor(0, 255, 0), 1));
            // The projection takes whole levels, and the fraction becomes a scale: zoom 8.5 gives
            // level 8 and 8.5 + 1 - 8 = 1.5. The scale runs from 1 at zoom 8 to just under 2 below
            // zoom 9, where the level steps up and it starts again at 1.
            const int level = int(view.z);
            const double scale = view.z + 1 - level;
            const double cx = CCoordinate::LongitudeToPixel(view.x, level);
            const double cy = CCoordinate::LatitudeToPixel(view.y, level);
            for (auto& line : lines) {
                // The lines have 10 vertices each, so after the first one this keeps the buffer as
                // it is and allocates nothing.
                points.resize(line->m_vCoords.size());
                for (size_t k = 0; k < points.size(); ++k) {
                    const V2& c = line->m_vCoords[k];
                    // The centre of the view is subtracted in double and the result narrowed
                    // afterwards, while the numbers are small. A vertex at the view's centre lands
                    // on (960, 540).
                    points[k] = QPointF(float(W / 2 + scale * (CCoordinate::LongitudeToPixel(c.x, level) - cx)),
                                        float(H / 2 + scale * (CCoordinate::LatitudeToPixel(c.y, level) - cy)));
                }
                painter.drawPolyline(points.data(), int(points.size()));
            }
            bare.push_back(Ms(Clock::now() - start));
        }
    }
    const double itemMs = Median(items), bareMs = Median(bare);
    std::printf("%d polylines of 10 vertices, %dx%d, median of %d frames\n", count, W, H, frames);
    std::printf("items (UpdatePoints + Draw through GDI+): %.1f ms/frame\n", itemMs);
    std::printf("bare (projection + QPainter::drawPolyline): %.1f ms/frame\n", bareMs);
    // Above 1 the items are slower: 60 ms against 40 ms would print 1.50, just within the goal.
    std::printf("ratio %.2f (goal <= 1.5)\n", itemMs / bareMs);
    return 0;
}
