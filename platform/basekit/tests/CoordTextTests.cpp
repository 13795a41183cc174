#include "basekit/CoordText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

namespace {

// A second of arc with two decimals: half of the last digit, in degrees.
constexpr double DFM_TOLERANCE = 0.005 / 3600.0;

class DecimalCommaLocale {
public:
    DecimalCommaLocale() : m_old(std::setlocale(LC_ALL, nullptr)) { m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8"); }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

} // namespace

TEST(CoordTextTest, DegreesMinutesSecondsReadBack)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {-0.5, "-0°30'00.00\""},   // between -1 and 0: the sign stays
        {0, "0°00'00.00\""},
        {39.75, "39°45'00.00\""},
        {-116.5, "-116°30'00.00\""},
        {179.99999, "179°59'59.96\""},
        {39.999999999, "40°00'00.00\""}, // 59.99999" carries into the degree
        {-0.0000001, "0°00'00.00\""},    // rounds to nothing: no sign left
        {116.391234, "116°23'28.44\""},
    };
    for (const auto& r : rows) {
        const CString text = FloatToString_DFM(r.value);
        EXPECT_STREQ(text, r.text) << r.value;
        EXPECT_EQ(std::string(text).find(' '), std::string::npos) << "no blank inside";
        double back = 12345;
        EXPECT_EQ(StringDFM(text, back), int(std::string(text).size())) << text;
        EXPECT_NEAR(back, r.value, DFM_TOLERANCE) << text;
    }
}

TEST(CoordTextTest, StringDfmReadsTheStartOnly)
{
    const struct {
        const char* text;
        int length; // 0: not read
        double value;
    } rows[] = {
        {"39°45'00.00\" 116°30'00.00\"", 13, 39.75},
        {"  -116°30'", 11, -116.5},
        {"39.75°", 7, 39.75},
        {"39°", 4, 39},
        {"39°45′30″x", 14, 39 + 45 / 60.0 + 30 / 3600.0},
        {"39°75'", 4, 39},            // no minute of 75: the degrees alone
        {"39°45'61\"", 7, 39.75},     // no second of 61
        {"39.5°30'", 0, 0},           // minutes after a fraction of a degree
        {"39", 0, 0},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-°", 0, 0},
    };
    for (const auto& r : rows) {
        double value = -1;
        EXPECT_EQ(StringDFM(r.text, value), r.length) << r.text;
        if (r.length)
            EXPECT_NEAR(value, r.value, 1e-12) << r.text;
        else
            EXPECT_EQ(value, -1) << "unchanged: " << r.text;
    }
    double value = 0;
    EXPECT_EQ(StringDFM(nullptr, value), 0);
}

TEST(CoordTextTest, TextsIgnoreADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is needed for this test";
    EXPECT_STREQ(FloatToString_DFM(39.75), "39°45'00.00\"");
    double value = 0;
    EXPECT_EQ(StringDFM("39°45'30.50\"", value), 13);
    EXPECT_NEAR(value, 39 + 45 / 60.0 + 30.5 / 3600.0, 1e-12);
    const struct {
        float metres;
        const char* text;
    } heights[] = {{43.46f, "43.5"}, {0, "0.0"}, {-12, "-12.0"}, {8848.86f, "8848.9"}};
    for (const auto& h : heights) {
        EXPECT_STREQ(FloatToString_Dem(h.metres), h.text);
        EXPECT_NEAR(ParseDoubleC(FloatToString_Dem(h.metres)), h.metres, 0.05) << "reads back as a number";
    }
}

TEST(CoordTextTest, DecimalToDfmSplitsAndReadsBack)
{
    // The seconds are single precision: 1e-5" of them is 3e-9 degrees.
    constexpr double SPLIT_TOLERANCE = 1e-8;
    const struct {
        double value;
        int result;
        int degrees;
        int minutes;
        float seconds;
    } rows[] = {
        {-0.5, 0, 0, 30, 0.0f}, // the sign is the result, the degree number 0 cannot carry it
        {0, 1, 0, 0, 0.0f},
        {36.2096, 1, 36, 12, 34.56f},
        {-179.5, 0, 179, 30, 0.0f},
        {179.9999999, 1, 179, 59, 59.99964f},
        {39.99999999999, 1, 40, 0, 0.0f}, // seconds that round to 60 carry
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.value);
        int d = -1, m = -1;
        float s = -1;
        EXPECT_EQ(DecimalToDFM(r.value, d, m, s), r.result);
        EXPECT_EQ(d, r.degrees);
        EXPECT_EQ(m, r.minutes);
        EXPECT_NEAR(s, r.seconds, 1e-4);
        EXPECT_LT(s, 60.0f);
        // And back: the parts give the value again.
        const double back = (d + m / 60.0 + double(s) / 3600.0) * (r.result ? 1 : -1);
        EXPECT_NEAR(back, r.value, SPLIT_TOLERANCE);
    }
    // No coordinate: split as 0, the sign still told.
    for (double value : {6.66667e+24, -1e300, double(INFINITY)}) {
        int d = -1, m = -1;
        float s = -1;
        EXPECT_EQ(DecimalToDFM(value, d, m, s), value < 0 ? 0 : 1) << value;
        EXPECT_EQ(d, 0);
        EXPECT_EQ(m, 0);
        EXPECT_EQ(s, 0.0f);
    }
}
