/*
 * Checks the control that shows the playback time as a strip of digit cells, each 13 pixels wide
 * and 23 high. The static helpers are tested first with plain numbers: which cells a time gives,
 * how wide the strip is and where it sits. Then the drawn picture is compared pixel by pixel with
 * the digit bitmap. The last test lets the control read the global timer and option and expects
 * the same picture as from fixed values.
 */
#include "opt/StcDrawItemRunTime.h"

#include "basekit/Timer.h"
#include "opt/Option.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

// The control with a fixed clock and field count in place of theTimer and theOption.
class FixedRunTime : public CStcDrawItemRunTime {
public:
    FixedRunTime(int fields, std::uint64_t ms) : m_fields(fields), m_ms(ms) {}

protected:
    // The base class asks for time and field count through these two virtual methods, so a drawing
    // no longer depends on the global objects.
    std::uint64_t GetPlayTime() const override { return m_ms; }
    int GetTimeDisplay() const override { return m_fields; }

private:
    int m_fields;
    std::uint64_t m_ms;
};

// Short names let an expected row read like the display: 0, 1, C, 0, 2 is 01:02. The values are
// also indexes into the image list, next to the ten digits.
constexpr int C = CStcDrawItemRunTime::CELL_COLON;
constexpr int D = CStcDrawItemRunTime::CELL_DASH;
constexpr int E = CStcDrawItemRunTime::CELL_EMPTY;

// Builds a duration from the largest unit down. Ms(0, 1, 2, 5) is ((1 * 60 + 2) * 60 + 5) * 1000 =
// 3725000.
std::uint64_t Ms(std::uint64_t days, std::uint64_t h, std::uint64_t m, std::uint64_t s, std::uint64_t ms = 0)
{
    return (((days * 24 + h) * 60 + m) * 60 + s) * 1000 + ms;
}

struct CellCase {
    int fields;
    std::uint64_t ms;
    std::vector<int> cells;
};

// Draws into memory, so no window has to be shown. The format has no alpha channel, and its pixels
// read back with FF on top, as the comparisons expect.
QImage Render(QWidget& w)
{
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image;
}

} // namespace

TEST(StcDrawItemRunTime, CellsForTimesAndFieldCounts)
{
    // A year is 12 months of 30 days. The row for 12 years has (12 * 12 + 1) * 30 + 2 = 4352 days:
    // 145 full months and 2 days, shown as 12-01-02.
    const CellCase cases[] = {
        {3, Ms(0, 1, 2, 5), {0, 1, C, 0, 2, C, 0, 5}},                          // 01:02:05
        {1, Ms(0, 1, 2, 5), {0, 5}},                                            // seconds only
        {1, 59999, {5, 9}},                                                     // milliseconds are cut
        {2, Ms(0, 0, 59, 59, 999), {5, 9, C, 5, 9}},
        {3, Ms(1, 23, 0, 0), {2, 3, C, 0, 0, C, 0, 0}},                         // hours wrap at 24
        {4, Ms(1, 23, 0, 0), {0, 1, E, 2, 3, C, 0, 0, C, 0, 0}},
        {6, Ms(32, 3, 4, 5), {0, 0, D, 0, 1, D, 0, 2, E, 0, 3, C, 0, 4, C, 0, 5}}, // a month is 30 days
        {6, Ms((12 * 12 + 1) * 30 + 2, 3, 4, 5), {1, 2, D, 0, 1, D, 0, 2, E, 0, 3, C, 0, 4, C, 0, 5}}, // 12 years
        {7, Ms(32, 3, 4, 5), {0, 0, D, 0, 1, D, 0, 2, E, 0, 3, C, 0, 4, C, 0, 5}}, // more fields than six
        {0, Ms(0, 1, 2, 5), {}},                                                // "不显示"
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CStcDrawItemRunTime::GetCells(c.fields, c.ms), c.cells) << c.fields << " fields, " << c.ms << " ms";
        EXPECT_EQ(CStcDrawItemRunTime::GetStripWidth(c.fields), int(c.cells.size()) * 13);
    }
}

TEST(StcDrawItemRunTime, StripPlaceWithAndWithoutCaption)
{
    // Three fields are 8 cells, 104 pixels, so x is (221 - 104) / 2 = 58. At heights 40 and 46 the
    // strip is centred: (46 - 23) / 2 = 11. At height 60 it moves to the top to leave room for the
    // caption. Six fields are 17 cells, exactly 221 pixels, so x is 0.
    EXPECT_EQ(CStcDrawItemRunTime::GetStripOrigin(QSize(221, 40), 3), QPoint(58, 8));
    EXPECT_EQ(CStcDrawItemRunTime::GetStripOrigin(QSize(221, 46), 3), QPoint(58, 11));
    EXPECT_EQ(CStcDrawItemRunTime::GetStripOrigin(QSize(221, 60), 6), QPoint(0, 0));
}

TEST(StcDrawItemRunTime, DigitBitmapHasThirteenCells)
{
    FixedRunTime control(3, 0);
    EXPECT_EQ(CStcDrawItemRunTime::MakeDigitBitmap().size(), QSize(169, 23));
    EXPECT_EQ(control.m_imgDigits.GetImageCount(), 13);
    EXPECT_EQ(control.m_imgDigits.GetImageSize(), QSize(13, 23));
    // Every cell differs from every other.
    for (int a = 0; a < 13; ++a)
        for (int b = a + 1; b < 13; ++b)
            EXPECT_NE(control.m_imgDigits.GetPixmap(a).toImage(), control.m_imgDigits.GetPixmap(b).toImage()) << a << "," << b;
}

TEST(StcDrawItemRunTime, DrawnStripShowsTheDigitCells)
{
    FixedRunTime control(3, Ms(0, 1, 2, 5));
    // As high as the strip itself, so its top is at 0 and no caption is drawn.
    control.resize(221, 23);
    const QImage shown = Render(control);
    const QPoint origin(58, 0);
    const std::vector<int> cells = {0, 1, C, 0, 2, C, 0, 5};
    for (size_t k = 0; k < cells.size(); ++k) {
        const QImage cell = control.m_imgDigits.GetPixmap(cells[k]).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 13; ++x) {
                // Transparent pixels of a cell appear black in the strip; the others keep their
                // own colour.
                const QRgb want = qAlpha(cell.pixel(x, y)) ? (cell.pixel(x, y) | 0xFF000000u) : 0xFF000000u;
                ASSERT_EQ(shown.pixel(origin.x() + int(k) * 13 + x, y), want) << "cell " << k << " at " << x << "," << y;
            }
    }
    const QRgb face = control.palette().color(QPalette::Button).rgb();
    EXPECT_EQ(shown.pixel(10, 10), face) << "left of the strip";
    EXPECT_EQ(shown.pixel(58 + 104, 10), face) << "right of the strip";
}

TEST(StcDrawItemRunTime, NoFieldsDrawsNoStripAndHighControlShowsCaption)
{
    FixedRunTime hidden(0, Ms(0, 1, 2, 5));
    hidden.resize(221, 23);
    const QImage empty = Render(hidden);
    const QRgb face = hidden.palette().color(QPalette::Button).rgb();
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 221; ++x)
            ASSERT_EQ(empty.pixel(x, y), face) << x << "," << y;

    FixedRunTime high(3, 0);
    high.resize(221, 60);
    const QImage withCaption = Render(high);
    int textPixels = 0;
    // Counts pixels that differ from the background instead of comparing letters, because their
    // exact shape depends on the installed font.
    for (int y = 30; y < 60; ++y)
        for (int x = 0; x < 221; ++x)
            textPixels += withCaption.pixel(x, y) != face;
    EXPECT_GT(textPixels, 20) << "the caption is written in the lower half";
    EXPECT_EQ(withCaption.pixel(58, 0), 0xFF000000u) << "the strip sits at the top";
}

TEST(StcDrawItemRunTime, ReadsThePlaybackClockAndTheOption)
{
    std::uint64_t now = 1000;
    CTimer timer([&now] { return now; });
    COption option;
    option.m_DrawItem.m_nTimeDisplay = 3;
    // The globals point to local objects for the length of this test. They must be put back before
    // the test returns, or they would point to destroyed objects.
    CTimer* const previousTimer = theTimer;
    COption* const previousOption = theOption;
    theTimer = &timer;
    theOption = &option;

    // Playback has to start before the clock moves on: the control shows the time since this
    // moment, not the clock's own 1000.
    timer.m_drawItemRun.Switch(); // playback on
    now += Ms(0, 1, 2, 5);
    CStcDrawItemRunTime control;
    control.resize(221, 23);
    FixedRunTime expected(3, Ms(0, 1, 2, 5));
    expected.resize(221, 23);
    EXPECT_EQ(Render(control), Render(expected));

    // The same control is drawn again, which shows that the option is read at each drawing and not
    // kept from the start.
    option.m_DrawItem.m_nTimeDisplay = 0;
    FixedRunTime hidden(0, 0);
    hidden.resize(221, 23);
    EXPECT_EQ(Render(control), Render(hidden));

    theTimer = previousTimer;
    theOption = previousOption;
}
