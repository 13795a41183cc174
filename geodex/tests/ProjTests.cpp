#include "geodex/Coordinate.h"
#include "geodex/ProjTransform.h"

#include "gdiplus/GdiplusTypes.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <QComboBox>
#include <QProcess>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <thread>

namespace {

constexpr const char* LNGLAT = "+proj=longlat +ellps=WGS84 +datum=WGS84";
constexpr const char* MERCATOR = "+proj=merc +datum=WGS84";
constexpr const char* UTM51 = "+proj=utm +zone=51 +ellps=WGS84 +datum=WGS84";

// The same points through PROJ's own command-line tool.
std::vector<CVec2Temp<double>> Cs2cs(const char* from, const char* to, const std::vector<CVec2Temp<double>>& points)
{
    QStringList args{"-f", "%.6f"};
    args += QString(from).split(' ', Qt::SkipEmptyParts);
    args += "+to";
    args += QString(to).split(' ', Qt::SkipEmptyParts);
    QProcess p;
    p.start(CS2CS_PROGRAM, args);
    EXPECT_TRUE(p.waitForStarted()) << "cs2cs (proj-bin) is needed";
    std::ostringstream in;
    in.precision(17);
    for (const auto& pt : points)
        in << pt.x << ' ' << pt.y << '\n';
    p.write(in.str().c_str());
    p.closeWriteChannel();
    p.waitForFinished();
    std::istringstream out(p.readAllStandardOutput().toStdString());
    std::vector<CVec2Temp<double>> result;
    double x, y, z;
    while (out >> x >> y >> z)
        result.emplace_back(x, y);
    return result;
}

// A profile store for the test's life.
class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override { theRegFile = &m_reg; }
    void TearDown() override
    {
        theRegFile = nullptr;
        SetPrjFileAsker(nullptr);
    }
    CRegFile m_reg;
};

} // namespace

// Known points, checked against cs2cs here and against the documented values.
TEST(ProjConversionTest, KnownPointsAgreeWithCs2cs)
{
    struct Case {
        const char* what;
        int src, dst;
        CVec2Temp<double> in, expected;
        const char *fromText, *toText;
    };
    const Case cases[] = {
        {"WGS84 to Mercator", 0, 1, {120, 30}, {13358338.895, 3482189.085}, LNGLAT, MERCATOR},
        {"WGS84 to UTM zone 51", 0, 2, {120.5, 30}, {258842.245, 3321417.031}, LNGLAT, UTM51},
        {"Mercator to WGS84", 1, 0, {13358338.895192828, 3482189.0854086173}, {120, 30}, MERCATOR, LNGLAT},
        {"UTM to Mercator", 2, 1, {258842.245, 3321417.031}, {13413998.641, 3482189.085}, UTM51, MERCATOR},
    };
    for (const auto& c : cases) {
        CVec2Temp<double> p = c.in;
        ASSERT_EQ(CCoordinate::ConvertCoordnite(&p, 1, c.src, c.dst, 0), 1) << c.what;
        const double tolerance = c.dst == 0 ? 1e-8 : 1e-3; // degrees, or a millimetre
        EXPECT_NEAR(p.x, c.expected.x, tolerance) << c.what;
        EXPECT_NEAR(p.y, c.expected.y, tolerance) << c.what;
        const auto reference = Cs2cs(c.fromText, c.toText, {c.in});
        ASSERT_EQ(reference.size(), 1u) << c.what;
        EXPECT_NEAR(p.x, reference[0].x, c.dst == 0 ? 1e-6 : 1e-3) << c.what;
        EXPECT_NEAR(p.y, reference[0].y, c.dst == 0 ? 1e-6 : 1e-3) << c.what;
        // And back.
        ASSERT_EQ(CCoordinate::ConvertCoordnite(&p, 1, c.dst, c.src, 0), 1) << c.what;
        EXPECT_NEAR(p.x, c.in.x, c.src == 0 ? 1e-9 : 1e-4) << c.what;
        EXPECT_NEAR(p.y, c.in.y, c.src == 0 ? 1e-9 : 1e-4) << c.what;
    }
}

TEST(ProjConversionTest, ManyPointsAndTheOtherPointTypes)
{
    std::vector<CVec2Temp<double>> points;
    for (int i = 0; i < 100; ++i)
        points.emplace_back(-170 + i * 3.4, -80 + i * 1.6);
    const auto reference = Cs2cs(LNGLAT, MERCATOR, points);
    ASSERT_EQ(CCoordinate::ConvertCoordnite(points.data(), int(points.size()), 0, 1, 0), 1);
    ASSERT_EQ(reference.size(), points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_NEAR(points[i].x, reference[i].x, 1e-3) << i;
        EXPECT_NEAR(points[i].y, reference[i].y, 1e-3) << i;
    }

    // The third value goes with the point; Mercator keeps it.
    CVec3Temp<double> p3(120, 30, 55.5);
    ASSERT_EQ(CCoordinate::ConvertCoordnite(&p3, 1, 0, 1, 0), 1);
    EXPECT_NEAR(p3.x, 13358338.895, 1e-3);
    EXPECT_EQ(p3.z, 55.5);

    // GDI+ points are widened for the transform and narrowed back.
    Gdiplus::PointF pf(120.0f, 30.0f);
    ASSERT_EQ(CCoordinate::ConvertCoordnite(&pf, 1, 0, 1, 0), 1);
    EXPECT_FLOAT_EQ(pf.X, 13358338.895f);
    EXPECT_FLOAT_EQ(pf.Y, 3482189.085f);
}

TEST(ProjConversionTest, NothingToConvertOrFailure)
{
    const CVec2Temp<double> start(120, 30);
    CVec2Temp<double> p = start;
    EXPECT_EQ(CCoordinate::ConvertCoordnite(&p, 1, 1, 1, 0), 0);
    EXPECT_EQ(p, start);
    EXPECT_EQ(CCoordinate::ConvertCoordnite(&p, 0, 0, 1, 0), 0);
    EXPECT_EQ(p, start);
    // A negative count used to report success.
    EXPECT_EQ(CCoordinate::ConvertCoordnite(&p, -1, 0, 1, 0), 0);
    EXPECT_EQ(p, start);
    EXPECT_EQ(CCoordinate::ConvertCoordnite(static_cast<CVec2Temp<double>*>(nullptr), 3, 0, 1, 0), 0);

    // A point PROJ cannot convert is reported; the others are converted.
    CVec2Temp<double> points[2] = {{0, 91}, {120, 30}};
    EXPECT_EQ(CCoordinate::ConvertCoordnite(points, 2, 0, 1, 0), 0);
    EXPECT_EQ(points[0].x, HUGE_VAL);
    EXPECT_EQ(points[0].y, HUGE_VAL);
    EXPECT_NEAR(points[1].x, 13358338.895, 1e-3);

    // A text that makes no system converts nothing.
    p = start;
    EXPECT_EQ(CCoordinate::ConvertCoordnite_lnglat(&p, 1, "+proj=nonsense", 0), 0);
    EXPECT_EQ(p, start);
}

TEST(ProjConversionTest, ToLongitudeLatitude)
{
    CVec2Temp<double> p(13358338.895192828, 3482189.0854086173);
    ASSERT_EQ(CCoordinate::ConvertCoordnite_lnglat(&p, 1, "", 1), 1);
    EXPECT_NEAR(p.x, 120, 1e-9);
    EXPECT_NEAR(p.y, 30, 1e-9);

    CVec3Temp<double> q(258842.245, 3321417.031, 12);
    ASSERT_EQ(CCoordinate::ConvertCoordnite_lnglat(&q, 1, UTM51, 0), 1);
    EXPECT_NEAR(q.x, 120.5, 1e-8);
    EXPECT_NEAR(q.y, 30, 1e-8);

    // A geographic source is read in degrees (it used to be taken as radians).
    CVec2Temp<double> g(116.4, 39.9);
    ASSERT_EQ(CCoordinate::ConvertCoordnite_lnglat(&g, 1, "+proj=longlat +datum=WGS84 +no_defs", 0), 1);
    EXPECT_NEAR(g.x, 116.4, 1e-9);
    EXPECT_NEAR(g.y, 39.9, 1e-9);

    double x = 120, y = 30;
    ASSERT_EQ(CCoordinate::ConvertCoordniteLnglat2MCT(x, y), 1);
    EXPECT_NEAR(x, 13358338.895, 1e-3);
    EXPECT_NEAR(y, 3482189.085, 1e-3);
    x = 0, y = 91;
    EXPECT_EQ(CCoordinate::ConvertCoordniteLnglat2MCT(x, y), 0);
    EXPECT_EQ(x, 0); // unchanged on failure
    EXPECT_EQ(y, 91);
}

TEST(ProjConversionTest, Xian80ZonesAgreeWithCs2cs)
{
    struct Case {
        CVec2Temp<double> in;
        int zone;
    };
    const Case cases[] = {{{117.2, 31.8}, 39}, {{118.4, 30}, 39}, {{118.6, 30}, 40}, {{87.6, 43.8}, 29}};
    for (const auto& c : cases) {
        EXPECT_EQ(CCoordinate::GaussKruegerZone(c.in.x), c.zone);
        double x = c.in.x, y = c.in.y;
        ASSERT_EQ(CCoordinate::ConvertCoordnite_80(x, y), 1);
        CString text;
        text.Format("+proj=tmerc +lat_0=0 +lon_0=%d +k=1 +x_0=%d +y_0=0 +a=6378140 +b=6356755.288157528 +units=m",
                    c.zone * 3, c.zone * 1000000 + 500000);
        const auto reference = Cs2cs(LNGLAT, text, {c.in});
        ASSERT_EQ(reference.size(), 1u);
        EXPECT_NEAR(x, reference[0].x, 1e-3);
        EXPECT_NEAR(y, reference[0].y, 1e-3);
        EXPECT_NEAR(x, c.zone * 1e6 + 5e5, 2e5);
    }
    // A zone of the caller's choice: 118.6 lies in zone 40 but goes into 39.
    double x = 118.6, y = 30;
    ASSERT_EQ(CCoordinate::ConvertCoordnite_80(x, y, 39), 1);
    const auto reference = Cs2cs(
        LNGLAT, "+proj=tmerc +lat_0=0 +lon_0=117 +k=1 +x_0=39500000 +y_0=0 +a=6378140 +b=6356755.288157528 +units=m",
        {{118.6, 30}});
    ASSERT_EQ(reference.size(), 1u);
    EXPECT_NEAR(x, reference[0].x, 1e-3);
    EXPECT_NEAR(y, reference[0].y, 1e-3);
}

// Each thread has its own PROJ context and transformations.
TEST(ProjConversionTest, ThreadsConvertAlike)
{
    std::vector<CVec2Temp<double>> expected;
    for (int i = 0; i < 1000; ++i)
        expected.emplace_back(100 + i * 0.02, 20 + i * 0.02);
    std::vector<CVec2Temp<double>> single = expected;
    ASSERT_EQ(CCoordinate::ConvertCoordnite(single.data(), 1000, 0, 2, 0), 1);
    std::vector<std::vector<CVec2Temp<double>>> results(4, expected);
    std::vector<int> ok(4, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20 && (round == 0 || ok[size_t(t)]); ++round) {
                results[size_t(t)] = expected;
                ok[size_t(t)] = CCoordinate::ConvertCoordnite(results[size_t(t)].data(), 1000, 0, 2, 0);
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(ok[size_t(t)], 1);
        EXPECT_EQ(results[size_t(t)], single) << t;
    }
}

TEST(ProjConversionTest, SystemList)
{
    EXPECT_EQ(CCoordinate::GetCoordinateCount(), 3);
    QComboBox box;
    box.addItem("old");
    CCoordinate::GetCoordinate(&box);
    ASSERT_EQ(box.count(), 3);
    EXPECT_EQ(box.itemText(0), QString::fromUtf8("经纬度 - WGS84"));
    EXPECT_EQ(box.itemText(1), QString::fromUtf8("墨卡托 - WGS84"));
    EXPECT_EQ(box.itemText(2), QString::fromUtf8("UTM - WGS84"));
    EXPECT_STREQ(CCoordinate::GetPrj(5), LNGLAT);
    for (int scheme : {0, 1, 4, 6, 11})
        EXPECT_STREQ(CCoordinate::GetPrj(scheme), MERCATOR) << scheme;
}

TEST_F(ProfileTest, UtmZonesPerSlot)
{
    EXPECT_STREQ(CCoordinate::GetProjPlus(2, 1), UTM51);
    EXPECT_STREQ(CCoordinate::GetProjPlus(0, 1), LNGLAT);
    EXPECT_STREQ(CCoordinate::GetProjPlus(1, 0), MERCATOR);
    m_reg.SetLong("utm84_1", 50);
    m_reg.SetLong("utm84_2", 49);
    EXPECT_STREQ(CCoordinate::GetProjPlus(2, 1), "+proj=utm +zone=50 +ellps=WGS84 +datum=WGS84");
    EXPECT_STREQ(CCoordinate::GetProjPlus(2, 0), UTM51);

    // Separate slots: source slot 0 (zone 51), target slot 1 (zone 50).
    CVec2Temp<double> p(258842.245, 3321417.031);
    ASSERT_EQ(CCoordinate::ConvertCoordnite(&p, 1, 2, 2, 1), 0); // the same system index converts nothing
    ASSERT_EQ(CCoordinate::ConvertCoordnite(&p, 1, 2, 0, 1), 1);
    EXPECT_NEAR(p.x, 120.5, 1e-8);
    // Without separate slots both sides use slot 2 (zone 49).
    CVec2Temp<double> q(120.5, 30);
    ASSERT_EQ(CCoordinate::ConvertCoordnite(&q, 1, 0, 2, 0), 1);
    const auto reference = Cs2cs(LNGLAT, "+proj=utm +zone=49 +ellps=WGS84 +datum=WGS84", {{120.5, 30}});
    EXPECT_NEAR(q.x, reference.at(0).x, 1e-3);
}

TEST_F(ProfileTest, CustomSystemFromAPrjFile)
{
    // Stored: no question.
    m_reg.SetString("PRJD", UTM51);
    int asked = 0;
    SetPrjFileAsker([&](CString&) { return ++asked, false; });
    EXPECT_STREQ(CCoordinate::GetProjPlus(3, 2), UTM51);
    EXPECT_EQ(asked, 0);

    // Empty: the file is asked for and its text kept.
    m_reg.SetString("PRJD", "");
    const std::string prj = (testing_support::SourceFolder() / "tests/data/prj/utm50_meter_after_degree.prj").string();
    SetPrjFileAsker([&](CString& path) { return ++asked, path = prj.c_str(), true; });
    // An unreadable file would ask "try again?": answered No, the test fails instead of waiting.
    testing_support::ScopedMessageBoxAnswers answers({IDNO});
    const CString text = CCoordinate::GetProjPlus(3, 2);
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(asked, 1);
    EXPECT_NE(text.Find("+proj=utm"), -1) << text.GetString();
    EXPECT_EQ(m_reg.GetString("PRJD", ""), text);
    EXPECT_STREQ(m_reg.GetString("PRJN", ""), "utm50_meter_after_degree.prj");
    CVec2Temp<double> p(500000, 3320000);
    EXPECT_EQ(CCoordinate::ConvertCoordnite(&p, 1, 3, 0, 0), 1);
    EXPECT_NEAR(p.x, 117, 1e-6);
}

TEST_F(ProfileTest, CustomSystemThatCannotBeRead)
{
    const std::string bad = (testing_support::SourceFolder() / "tests/data/prj/truncated_quote.prj").string();
    int asked = 0;
    SetPrjFileAsker([&](CString& path) { return ++asked, path = bad.c_str(), true; });
    {
        // Yes asks again, No gives up with an empty system.
        testing_support::ScopedMessageBoxAnswers answers({IDYES, IDNO});
        EXPECT_TRUE(CCoordinate::GetProjPlus(3, 2).IsEmpty());
        EXPECT_EQ(asked, 2);
        ASSERT_EQ(answers.Asked().size(), 2u);
        EXPECT_STREQ(answers.Asked()[0].text, "解析错误,是否重新输入?");
        EXPECT_EQ(answers.Asked()[0].type & MB_TYPEMASK, MB_YESNO);
    }
    EXPECT_TRUE(m_reg.GetString("PRJD", "").IsEmpty());
    // Cancel in the file dialog: an empty system, and nothing converts.
    SetPrjFileAsker([&](CString&) { return false; });
    CVec2Temp<double> p(1, 2);
    EXPECT_EQ(CCoordinate::ConvertCoordnite(&p, 1, 3, 0, 0), 0);
    EXPECT_EQ(p, CVec2Temp<double>(1, 2));
}

// The web engine forks its helper processes at any time, while the map's
// workers make transformations: a child forked then must run, not wait for
// a lock of PROJ that a worker held at the fork.
TEST(ProjFork, AChildForkedWhileOtherThreadsUseProjRuns)
{
    const int stuck = testing_support::ForkedChildrenThatHang(200, 3, [](const std::atomic<bool>& stop, int w) {
        for (int i = 0; !stop; ++i) {
            // A thread of its own each time: a context made and destroyed,
            // and a transformation PROJ has to look up.
            std::thread([w, i] {
                const std::string utm = "+proj=utm +zone=" + std::to_string(1 + (i * 3 + w) % 60) + " +datum=WGS84";
                PJ* t = geodex::ProjTransform(LNGLAT, utm.c_str());
                double x = 116, y = 40;
                if (t)
                    geodex::TransformPoints(t, 1, &x, sizeof x, &y, sizeof y, nullptr, 0);
            }).join();
        }
    });
    EXPECT_EQ(stuck, 0) << "a child forked while PROJ was in use did not end";
}
