#pragma once
// What the tests of the item kinds share: a playback clock the test moves by
// hand, the test view set as the 2D map, and the record checks (bytes of a
// record, every shortened record refused).

#include "planview/ChildView.h"
#include "planview/DI_Base.h"
#include "planview/tests/TestView.h"

#include "basekit/Timer.h"
#include "win/Collections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

// theTimer with a clock in the test's hands; the playback runs from 0.
class ScopedPlayback {
public:
    ScopedPlayback() : m_timer([this] { return m_now; }), m_previous(theTimer)
    {
        theTimer = &m_timer;
        m_timer.m_drawItemRun.Switch();
    }
    ~ScopedPlayback() { theTimer = m_previous; }
    ScopedPlayback(const ScopedPlayback&) = delete;
    ScopedPlayback& operator=(const ScopedPlayback&) = delete;

    void At(std::uint64_t ms) { m_now = ms; }

private:
    std::uint64_t m_now = 0;
    CTimer m_timer;
    CTimer* m_previous;
};

// A test view as the2dMap for one test.
class Scoped2dMap {
public:
    Scoped2dMap() : m_previous(the2dMap) { the2dMap = &m_view; }
    ~Scoped2dMap() { the2dMap = m_previous; }
    Scoped2dMap(const Scoped2dMap&) = delete;
    Scoped2dMap& operator=(const Scoped2dMap&) = delete;

    CTestView m_view;

private:
    CChildView* m_previous;
};

inline std::vector<BYTE> RecordOf(CDI_Base& item)
{
    CByteArray bytes;
    item.GetDIData(bytes);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Reads the record into a fresh item of the factory's kind, writes it again and
// checks every byte; every shorter record is refused.
inline void ExpectRecordRoundTrip(long type, const std::vector<BYTE>& record)
{
    std::unique_ptr<CDI_Base> read(CDI_Base::GetDrawItem(type));
    ASSERT_NE(read, nullptr);
    std::vector<BYTE> bytes = record;
    ASSERT_EQ(read->SetDIData(bytes.data(), int(bytes.size())), 1);
    EXPECT_EQ(RecordOf(*read), record);
    for (size_t cut = 0; cut < record.size(); ++cut) {
        std::unique_ptr<CDI_Base> part(CDI_Base::GetDrawItem(type));
        std::vector<BYTE> shorter(record.begin(), record.begin() + long(cut));
        EXPECT_EQ(part->SetDIData(shorter.data(), int(shorter.size())), 0) << "cut at " << cut;
    }
}

// Helpers of the item-kind tests: a plain linear projection (100 pixels a
// degree around (0, 0) on a 200 x 200 client), a white canvas to draw on,
// the pictures of the marker icon library and of the program folder, and
// the picture comparison that saves rendered, expected and difference
// pictures on failure.

#include "planview/DI_Base.h"

#include "basekit/FileUtil.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/Gdiplus.h"
#include "testing/Testing.h"
#include "webfetch/ThumbpinImages.h"
#include "win/Archive.h"

#include <QDir>
#include <QImage>
#include <QPainter>

#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace item_test {

inline double LonToPixel(double lon, int) { return lon * 100; }
inline double LatToPixel(double lat, int) { return -lat * 100; }

inline double WorldLonToPixel(double lon, int) { return lon / 2; }
inline double WorldLatToPixel(double lat, int) { return -lat / 2; }

// Projects the item as a 200 x 200 view centred on (0, 0) would; with world
// a degree is half a pixel, so the whole world fits.
inline void Project(CDI_Base& item, int width = 200, int height = 200, bool world = false)
{
    static double (*pair[2])(double, int) = {&LonToPixel, &LatToPixel};
    static double (*worldPair[2])(double, int) = {&WorldLonToPixel, &WorldLatToPixel};
    CVec3Temp<double> centre(0, 0, 10);
    CSize size(width, height);
    item.UpdatePoints(centre, size, world ? worldPair : pair);
}

// The screen point of a coordinate in that view.
inline QPoint ScreenOf(double lon, double lat, int width = 200, int height = 200)
{
    return QPoint(int(width / 2 + lon * 100), int(height / 2 - lat * 100));
}

struct Canvas {
    explicit Canvas(int width = 200, int height = 200) : bitmap(width, height, Gdiplus::PixelFormat32bppARGB)
    {
        Gdiplus::Graphics g(&bitmap);
        g.Clear(Gdiplus::Color(0xffffffff));
    }
    QImage Draw(CDI_Base& item)
    {
        {
            Gdiplus::Graphics g(&bitmap);
            g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
            item.Draw(&g);
        }
        return bitmap.ToQImage().convertToFormat(QImage::Format_ARGB32);
    }
    Gdiplus::Bitmap bitmap;
};

inline QImage WhitePicture(int width = 200, int height = 200)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::white);
    return image;
}

// Outside the test's home folder, which goes when the tests end.
inline QString PictureFolder()
{
    const QString folder = QString::fromStdString(std::filesystem::temp_directory_path().string()) +
                           "/kelvar-item-pictures/";
    QDir().mkpath(folder);
    return folder;
}

// Equal within tolerance on each channel, except at most allowed pixels and
// except where the mask (when given) is not white.
inline ::testing::AssertionResult SamePicture(const QImage& rendered, const QImage& expected, const std::string& name,
                                              int tolerance = 2, int allowed = 0, const QImage* mask = nullptr)
{
    const QImage a = rendered.convertToFormat(QImage::Format_ARGB32);
    const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << name << ": sizes differ";
    QImage diff(a.size(), QImage::Format_ARGB32);
    diff.fill(Qt::white);
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (mask && mask->pixel(x, y) != qRgb(255, 255, 255))
                continue;
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > tolerance) {
                ++differing;
                diff.setPixel(x, y, qRgb(255, 0, 0));
            }
        }
    }
    if (differing <= allowed)
        return ::testing::AssertionSuccess();
    const QString base = PictureFolder() + QString::fromStdString(name);
    a.save(base + "-rendered.png");
    b.save(base + "-expected.png");
    diff.save(base + "-difference.png");
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ (allowed " << allowed
                                         << "); pictures in " << base.toStdString() << "-*.png";
}

// A picture of one colour with a black pixel at (x, y).
inline QImage MarkedPicture(int width, int height, QColor colour, int x, int y)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    if (x >= 0 && y >= 0)
        image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

// The pins of the marker icon library in the program folder: pins below 6
// 32 x 32, the others 64 x 64, each of its own colour.
inline QColor PinColour(int i) { return QColor(20 * i, 120, 220 - 10 * i); }
inline void WritePins()
{
    const QString images = QString::fromUtf8(GetProgramFolder().GetString()) + "images/";
    QDir().mkpath(images);
    for (int i = 0; i < 14; ++i) {
        const int side = i < 6 ? 32 : 64;
        MarkedPicture(side, side, PinColour(i), -1, -1).save(images + QString("pin%1.png").arg(i));
    }
}

inline void WriteProgramPicture(const char* name, const QImage& image)
{
    const QString images = QString::fromUtf8(GetProgramFolder().GetString()) + "images/";
    QDir().mkpath(images);
    image.save(images + name, QString(name).endsWith(".ico") ? "ICO" : "PNG");
}

inline void RemoveProgramPicture(const char* name)
{
    QFile::remove(QString::fromUtf8(GetProgramFolder().GetString()) + "images/" + name);
}

// The record of an item, and a new item of the same kind read from it.
inline std::vector<BYTE> Record(CDI_Base& item)
{
    CByteArray bytes;
    item.GetDIData(bytes);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Every cut of the record is refused and nothing crashes.
inline void ExpectEveryCutFails(const std::vector<BYTE>& record, const std::function<CDI_Base*()>& make)
{
    for (size_t cut = 0; cut < record.size(); ++cut) {
        std::unique_ptr<CDI_Base> item(make());
        std::vector<BYTE> part(record.begin(), record.begin() + long(cut));
        EXPECT_EQ(item->SetDIData(part.data(), int(part.size())), 0) << "cut at " << cut;
    }
}

// A fresh marker icon library for the life of a test (pictures it read
// before are forgotten).
struct ScopedThumbpins {
    ScopedThumbpins() : previous(theThumbpinImages) { theThumbpinImages = &library; }
    ~ScopedThumbpins() { theThumbpinImages = previous; }
    CThumbpinImages library;
    CThumbpinImages* previous;
};

// theGdiplus for the drawing of the grey picture's text.
struct ScopedGdiplus {
    ScopedGdiplus() : previous(theGdiplus)
    {
        if (!theGdiplus) {
            theGdiplus = own = new CGdiplus;
            own->InitGdiplus();
        }
    }
    ~ScopedGdiplus()
    {
        if (own) {
            delete own;
            theGdiplus = previous;
        }
    }
    CGdiplus* previous;
    CGdiplus* own = nullptr;
};

} // namespace item_test
