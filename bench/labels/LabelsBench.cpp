// Draws 10,000 text labels with pins into a 1920 x 1080 picture per frame
// through the label items, and the same texts in the same font with the same
// pin pictures through a bare QPainter loop; prints the time per frame of
// each and their ratio. Usage: bench_labels [frames]

#include "planview/DIText.h"

#include "basekit/FileUtil.h"
#include "gdiplus/Font.h"
#include "gdiplus/Gdiplus.h"
#include "webfetch/ThumbpinImages.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Measures what the label items cost over the least drawing that gives a like picture. The setup
// builds pins and labels, projects them once and takes the font from a label, so both loops share
// positions, sizes and texts. A run then alternates the two loops frame by frame, each on a fresh
// canvas, and takes the median of each. Three runs switch pins and texts on by bit mask, and the
// last one, with both, feeds the goal line.
constexpr int kLabels = 10000;
constexpr int kWidth = 1920, kHeight = 1080;

double LonToPixel(double lon, int) { return lon * 1000; }
// Negated because latitude grows upwards and pixel rows grow downwards: 0.54 becomes -540, half of
// kHeight above the centre.
double LatToPixel(double lat, int) { return -lat * 1000; }

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // Needs at least one value, which the floor of one frame ensures. With an even count this is
    // the upper of the two middle values: for 10 frames, index 5.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir home(QDir::tempPath() + "/kelvar-bench-XXXXXX");
    // Set before the application and the labels exist, so that whatever reads it later finds the
    // temporary folder.
    setenv("KELVAR_HOME", home.path().toUtf8().constData(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    // On Unix, QApplication takes over the user's locale, so this must follow it to keep decimal
    // points in numbers.
    std::setlocale(LC_NUMERIC, "C");
    // atoi gives 0 for text that is no number, and the floor turns that into one frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;

    // Pins of the library's sizes.
    const QString images = home.path() + "/images/";
    QDir().mkpath(images);
    for (int i = 0; i < 14; ++i) {
        const int side = i < 6 ? 32 : 64;
        QImage pin(side, side, QImage::Format_ARGB32);
        pin.fill(QColor(20 * i, 120, 200, 220));
        pin.save(images + QString("pin%1.png").arg(i));
    }

    // A fixed seed repeats the same scatter at each run of the program, so timings can be
    // compared.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> lon(-0.96, 0.96), lat(-0.54, 0.54);
    std::vector<std::unique_ptr<CDIText>> labels;
    for (int i = 0; i < kLabels; ++i) {
        char text[32];
        // At most 11 bytes are written: six for the two characters in UTF-8, four digits and the
        // terminator.
        std::snprintf(text, sizeof text, "标签%d", i);
        auto label = std::make_unique<CDIText>(CVec2Temp<double>(lon(random), lat(random)), text, text);
        label->m_nThumbType = i % 14;
        label->m_nThumbSize = 10;
        labels.push_back(std::move(label));
    }
    static double (*pair[2])(double, int) = {&LonToPixel, &LatToPixel};
    CVec3Temp<double> centre(0, 0, 10);
    CSize client(kWidth, kHeight);
    // Done once and outside the clock, so neither loop is charged for projection.
    for (auto& label : labels)
        label->UpdatePoints(centre, client, pair);

    // The bare loop's font: the label font's own Qt font, at the same size.
    const Gdiplus::Font* font = labels[0]->m_font.GetFont();
    const QFont qfont = font->ToQFont(font->EmPixels());
    const QColor colour(200, 0, 0);
    // Premultiplied like the canvas, so the bare loop does not pay for a format conversion at each
    // draw.
    std::vector<QImage> pins;
    for (int i = 0; i < 14; ++i)
        pins.push_back(QImage(images + QString("pin%1.png").arg(i)).convertToFormat(QImage::Format_ARGB32_Premultiplied));

    using Clock = std::chrono::steady_clock;
    // One run of both loops; parts: 1 pins, 2 texts, 3 both.
    auto run = [&](int parts, double& itemsMs, double& bareMs) {
        std::vector<double> items, bare;
        for (auto& label : labels)
            label->m_nThumbSize = (parts & 1) ? 10 : 0;
        for (int f = 0; f < frames; ++f) {
            {
                // The 2D map's back buffer is premultiplied ARGB: so is this picture.
                Gdiplus::Bitmap canvas(kWidth, kHeight, Gdiplus::PixelFormat32bppPARGB);
                Gdiplus::Graphics g(&canvas);
                g.Clear(Gdiplus::Color(0xffffffff));
                // Without the text bit, the texts are taken out before the clock starts and put
                // back after it stops, by the same index. Otherwise this stays empty and the
                // restoring loop does nothing.
                std::vector<_bstr_t> kept;
                if (!(parts & 2))
                    for (auto& label : labels)
                        kept.push_back(label->m_bstrText), label->m_bstrText = "";
                const auto t0 = Clock::now();
                for (auto& label : labels)
                    label->Draw(&g);
                items.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                for (size_t i = 0; i < kept.size(); ++i)
                    labels[i]->m_bstrText = kept[i];
            }
            {
                QImage canvas(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
                canvas.fill(Qt::white);
                QPainter p(&canvas);
                // Font and pen are set once, ahead of the clock, since all labels share them.
                p.setFont(qfont);
                p.setPen(colour);
                const auto t0 = Clock::now();
                for (auto& label : labels) {
                    const int type = label->m_nThumbType;
                    // The pin's tip, not its corner, sits on the label's point. For a 32-pixel pin
                    // at (100, 200) the picture starts at (84, 168); for a 64-pixel one at (82,
                    // 136).
                    const int w = type < 6 ? 32 : 64, tipX = type < 6 ? 16 : 18, tipY = w;
                    const QPointF at(label->m_ptScreen.X, label->m_ptScreen.Y);
                    if (parts & 1)
                        p.drawImage(QRectF(at.x() - tipX, at.y() - tipY, w, w), pins[size_t(type)]);
                    if (parts & 2)
                        p.drawText(QRectF(at, QSizeF(label->m_szText.Width, label->m_szText.Height)), Qt::AlignLeft,
                                   QString::fromUtf8(static_cast<const char*>(label->m_bstrText)));
                }
                bare.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        }
        itemsMs = Median(items);
        bareMs = Median(bare);
    };
    std::printf("labels: %d with pins, %d x %d, %d frames, median ms per frame\n", kLabels, kWidth, kHeight, frames);
    std::printf("%-12s %10s %10s %8s\n", "", "items", "bare loop", "ratio");
    const struct {
        const char* name;
        int parts;
    } rows[] = {{"pins only", 1}, {"texts only", 2}, {"pins+texts", 3}};
    double ratio = 0;
    for (const auto& row : rows) {
        double a = 0, b = 0;
        run(row.parts, a, b);
        std::printf("%-12s %10.2f %10.2f %8.2f\n", row.name, a, b, a / b);
        // Overwritten by each row, so the goal line shows the last one; pins+texts must stay last.
        ratio = a / b;
    }
    std::printf("goal: pins+texts ratio at most 1.5 (now %.2f)\n", ratio);
    return 0;
}
