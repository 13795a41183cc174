#pragma once
// Picture checks of the item kinds: an item drawn through the GDI+ layer into
// a picture of fixed size on white, compared with an expected picture by
// pixels. A pixel differs when a channel is off by more than the tolerance;
// up to `allowed` differing pixels pass (anti-aliased or rounded edges). On
// failure the rendered, expected and difference pictures are saved in
// kelvar-pictures/<name> of the temporary folder and their paths are part of the message.

#include "planview/DI_Base.h"

#include "gdiplus/Graphics.h"
#include "gdiplus/Image.h"
#include "testing/Testing.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace draw_check {

constexpr int W = 120;
constexpr int H = 80;

inline QImage Blank(int w = W, int h = H)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

inline QImage Render(const std::function<void(Gdiplus::Graphics*)>& draw, int w = W, int h = H)
{
    Gdiplus::Bitmap bitmap(w, h);
    {
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xffffffff));
        draw(&g);
    }
    return bitmap.ToQImage().convertToFormat(QImage::Format_ARGB32);
}

inline QImage Render(CDI_Base& item, int w = W, int h = H)
{
    return Render([&](Gdiplus::Graphics* g) { item.Draw(g); }, w, h);
}

// The expected picture, painted with plain QPainter calls.
inline QImage Expect(const std::function<void(QPainter&)>& paint, int w = W, int h = H)
{
    QImage image = Blank(w, h);
    QPainter p(&image);
    paint(p);
    return image;
}

inline bool Near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Whether some pixel within `slack` pixels of (x, y) in the picture matches the colour.
inline bool NearBy(const QImage& image, int x, int y, QRgb colour, int tolerance, int slack)
{
    for (int dy = -slack; dy <= slack; ++dy)
        for (int dx = -slack; dx <= slack; ++dx)
            if (image.valid(x + dx, y + dy) && Near(image.pixel(x + dx, y + dy), colour, tolerance))
                return true;
    return false;
}

// slack > 0 masks the edges of curves: a pixel counts as differing only when
// neither picture has its colour within that many pixels of it in the other.
inline ::testing::AssertionResult Same(const char* name, const QImage& rendered, const QImage& expected,
                                        int tolerance = 8, int allowed = 0, int slack = 0)
{
    if (rendered.size() != expected.size())
        return ::testing::AssertionFailure() << name << ": sizes differ";
    QImage diff = Blank(rendered.width(), rendered.height());
    int count = 0;
    for (int y = 0; y < rendered.height(); ++y) {
        for (int x = 0; x < rendered.width(); ++x) {
            const QRgb r = rendered.pixel(x, y), e = expected.pixel(x, y);
            if (!Near(r, e, tolerance) &&
                (slack == 0 || !NearBy(expected, x, y, r, tolerance, slack) || !NearBy(rendered, x, y, e, tolerance, slack))) {
                ++count;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    if (count <= allowed)
        return ::testing::AssertionSuccess();
    // Outside the test's home folder, which goes when the test ends.
    const auto dir = std::filesystem::temp_directory_path() / "kelvar-pictures" / name;
    std::filesystem::create_directories(dir);
    rendered.save(QString::fromStdString((dir / "rendered.png").string()));
    expected.save(QString::fromStdString((dir / "expected.png").string()));
    diff.save(QString::fromStdString((dir / "difference.png").string()));
    return ::testing::AssertionFailure() << name << ": " << count << " pixels differ (" << allowed
                                         << " allowed); pictures in " << dir.string();
}

// Pixels of a colour (within the tolerance) inside a rectangle.
inline int CountColour(const QImage& image, QRgb colour, QRect area = QRect(), int tolerance = 40)
{
    if (area.isNull())
        area = image.rect();
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && Near(image.pixel(x, y), colour, tolerance))
                ++count;
    return count;
}

} // namespace draw_check
