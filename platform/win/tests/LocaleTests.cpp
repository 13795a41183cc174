#include "win/String.h"
#include "win/Time.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace {

// Switches the whole process to a decimal-comma locale for the test, as Qt
// does from the environment, and back.
class DecimalCommaLocale {
public:
    DecimalCommaLocale()
    {
        m_old = std::setlocale(LC_ALL, nullptr);
        m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

} // namespace

// The test main (like the program) puts numbers back to C after Qt read the
// environment; this also runs with LC_ALL=de_DE.UTF-8 set by CTest.
TEST(LocaleTest, ProcessNumbersAreC)
{
    EXPECT_STREQ(std::localeconv()->decimal_point, ".");
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", 1.5);
    EXPECT_STREQ(buf, "1.50");
}

TEST(LocaleTest, FormatAndParseIgnoreADecimalCommaLocale)
{
    DecimalCommaLocale de;
    if (!de.ok())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated on this machine (scripts/setup makes it)";
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5") << "the locale did not switch to a decimal comma";

    CString s;
    s.Format("%.2f*,%f,%g", 120.5, -0.25, 1e-5);
    EXPECT_EQ(s, CString("120.50*,-0.250000,1e-05"));
    s.AppendFormat(";%.3f", 3.14159);
    EXPECT_EQ(s.Right(6), CString(";3.142"));
    EXPECT_DOUBLE_EQ(ParseDoubleC("116.391"), 116.391);
    const char* end = nullptr;
    EXPECT_DOUBLE_EQ(ParseDoubleC("39,9", &end), 39.0);
    EXPECT_EQ(*end, ',');
}
