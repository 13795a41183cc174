/*
 * Exports a region's cached tiles as a folder with a web page and checks the result as a list of
 * files, as text read by xmllint and as a page in a browser engine. The fixture fills a cache in a
 * temporary folder, leaves one tile out at each level and switches the manager offline, so a test
 * knows beforehand which tiles can be written and which must be counted as failed. Jobs are
 * attached, then started with settings or continued from the state folder, and awaited before
 * their files are read, since the export runs in the background.
 */
#include "jobdesk/StcWorkWebExport.h"

#include "geodex/Coordinate.h"
#include "jobdesk/StcWorkTileDown.h"
#include "layerhub/MapServer.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"
#include "testing/WebEngineTesting.h"
#include "tilestore/ImageMgr.h"
#include "tilestore/tests/TileTesting.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace tile_testing;

namespace {

using testing_support::WaitFor;

CVec2Temp<double> At(double px, double py, int level)
{
    return {CCoordinate::PixelToLongitude(px, level), CCoordinate::PixelToLatitude(py, level)};
}

// Output and error text of a program run with an argument list; false when
// it did not run to a zero exit.
bool RunTool(const QString& program, const QStringList& args, std::string& out, std::string& err)
{
    QProcess process;
    // The arguments go over as a list without a shell, so the space in the folder name and the
    // quotes in the XPath need no escaping.
    process.start(program, args);
    if (!process.waitForStarted(30000) || !process.waitForFinished(60000))
        return false;
    out = process.readAllStandardOutput().toStdString();
    err = process.readAllStandardError().toStdString();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

// Paths are relative and use forward slashes on every platform, to match the level/x/y.png form of
// m_cached. Folders are not listed, which is why the level folders need a check of their own.
std::set<std::string> Files(const fs::path& folder)
{
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            out.insert(fs::relative(e.path(), folder).generic_string());
    return out;
}

std::string Read(const fs::path& path)
{
    const auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

class WebExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = testing_support::MakeTempFolder("webexport");
        fs::create_directories(m_dir / "cache");
        m_mgr = std::make_unique<CImageMgr>();
        m_mgr->OnInitialize((m_dir / "cache").string().c_str(), 1);
        m_mgr->m_offline = 1; // nothing leaves this machine
        m_source = Shared(WebServer("http://127.0.0.1:9", 12));
        m_region = {At(215890, 99200, 10), At(216700, 99300, 10), At(216500, 99900, 10), At(215950, 99700, 10)};
        // The cache holds the region's tiles at levels 10 to 12 but one of each level.
        CImageFile* file = m_mgr->GetImageFile(m_source.get());
        const std::string tile = PngTile(qRgb(40, 90, 160));
        for (int level = 10; level <= 12; ++level) {
            const std::vector<CPoint> tiles = CStcWorkTileDown::GetRegionTiles(1, m_region, level);
            // Index 0 is left out, so three levels give an m_missing of 3; the rest go into the
            // cache and, by path, into m_cached.
            for (size_t i = 1; i < tiles.size(); ++i) {
                ASSERT_TRUE(file->AddImageData(m_source->TileKey(tiles[i].x, tiles[i].y, level), tile.data(),
                                               int(tile.size()), 1));
                m_cached.insert(std::to_string(level) + "/" + std::to_string(tiles[i].x) + "/" +
                                std::to_string(tiles[i].y) + ".png");
            }
            m_missing += 1;
        }
    }

    void Attach(CStcWorkWebExport& job)
    {
        job.SetImageMgr(m_mgr.get());
        job.SetServers({m_source});
        job.SetStateFolder((m_dir / "jobs").string().c_str());
    }

    // A valid export that tests alter as needed. Fields not set here, such as layer, format and
    // inRegion, keep the defaults of WEB_EXPORT.
    WEB_EXPORT Settings(const fs::path& out) const
    {
        WEB_EXPORT s;
        s.folder = out.string().c_str();
        s.points = m_region;
        s.from = 10;
        s.to = 12;
        s.title = "西湖 <离线> & \"瓦片\"";
        s.startLevel = 11;
        return s;
    }

    fs::path m_dir;
    std::unique_ptr<CImageMgr> m_mgr;
    MAPSERVER_PTR m_source;
    std::vector<CVec2Temp<double>> m_region;
    std::set<std::string> m_cached;
    int m_missing = 0;
};

TEST_F(WebExportTest, WritesTheCachedTilesOfEveryLevelAndAPageThatParses)
{
    const fs::path out = m_dir / "web out";
    CString folder(out.string());
    std::vector<CVec2Temp<double>> points = m_region;
    // The levels are given high first; the export must still cover 10 to 12.
    int from = 12, to = 10, layer = 12, format = 0, quality = 80, start = 11, inRegion = 1, overwrite = 0, page = 1;
    CString title("西湖 <离线> & \"瓦片\"");
    // The record holds untyped addresses, and position alone says what each one is, so the order
    // and the pointed-to types must agree with what SetExport reads.
    void* record[CStcWorkWebExport::REC_COUNT] = {&folder, &points,  &from,     &to,        &layer, &format,
                                                  &quality, &title,  &start,    &inRegion,  &overwrite, &page};
    CStcWorkWebExport job;
    Attach(job);
    ASSERT_TRUE(job.SetExport(record)) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetTotal(), int(m_cached.size()) + m_missing);
    // What it will write, said before: every cached tile is the same here.
    CString size;
    // The estimate is tile size times all tiles, the missing ones included. Tiles of 1000 bytes
    // and a total of 210 give 210000 / 1048576, shown as 0.2.
    size.Format("约 %.1f MB", double(PngTile(qRgb(40, 90, 160)).size()) * job.GetTotal() / (1024.0 * 1024));
    EXPECT_NE(job.GetPlan().Find(size), -1) << job.GetPlan().GetString() << " / " << size.GetString();
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetDone(), int(m_cached.size()));
    EXPECT_EQ(job.GetFailed(), m_missing);
    EXPECT_FALSE(job.HasSavedState());

    std::set<std::string> expected = m_cached;
    expected.insert("index.html");
    expected.insert("map.js");
    EXPECT_EQ(Files(out), expected);
    for (int level = 10; level <= 12; ++level)
        EXPECT_TRUE(fs::is_directory(out / std::to_string(level))) << level;

    // The page parses as HTML without a complaint, keeps its title as text
    // and loads its script from beside it.
    std::string stdOut, stdErr;
    ASSERT_TRUE(RunTool("xmllint", {"--html", "--noout", QString::fromStdString((out / "index.html").string())}, stdOut,
                        stdErr));
    // The zero exit is not enough: xmllint can complain about HTML on the error stream and still
    // exit with zero.
    EXPECT_EQ(stdErr, "");
    // One expression brings back the title as a reader would see it, the script address and the
    // number of map elements, joined by bars.
    ASSERT_TRUE(RunTool("xmllint",
                        {"--html", "--xpath", "concat(string(//title), '|', //script/@src, '|', count(//*[@id='map']))",
                         QString::fromStdString((out / "index.html").string())},
                        stdOut, stdErr));
    while (!stdOut.empty() && stdOut.back() == '\n')
        stdOut.pop_back();
    EXPECT_EQ(stdOut, "西湖 <离线> & \"瓦片\"|map.js|1");
    EXPECT_EQ(Read(out / "index.html").find("http"), std::string::npos) << "nothing from the network";

    // The script knows each level's tile range and opens at the start level.
    const std::string script = Read(out / "map.js");
    EXPECT_EQ(script.find("http"), std::string::npos);
    EXPECT_NE(script.find("start: 11"), std::string::npos);
    for (int level = 10; level <= 12; ++level) {
        const std::vector<CPoint> tiles = CStcWorkTileDown::GetRegionTiles(1, m_region, level);
        long x0 = LONG_MAX, y0 = LONG_MAX, x1 = LONG_MIN, y1 = LONG_MIN;
        for (const CPoint& t : tiles)
            x0 = std::min<long>(x0, t.x), y0 = std::min<long>(y0, t.y), x1 = std::max<long>(x1, t.x),
            y1 = std::max<long>(y1, t.y);
        // Left, top, right and bottom tile, both ends included. The region's corners at level 10
        // fall in columns 843 to 846 and rows 387 to 390, giving "10": [843, 387, 846, 390].
        const std::string range = "\"" + std::to_string(level) + "\": [" + std::to_string(x0) + ", " +
                                  std::to_string(y0) + ", " + std::to_string(x1) + ", " + std::to_string(y1) + "]";
        EXPECT_NE(script.find(range), std::string::npos) << range;
    }
}

TEST_F(WebExportTest, RefusesWhatItCannotExport)
{
    CStcWorkWebExport job;
    Attach(job);
    const fs::path out = m_dir / "out";
    // Each row spoils one thing in settings that are otherwise valid, so the refusal can be tied
    // to it. In the last row, 12.kts is a file in the cache folder, and no folder can be made
    // below a file.
    struct Row {
        const char* why;
        std::function<void(WEB_EXPORT&)> change;
        const char* message;
    } rows[] = {
        {"one point", [](WEB_EXPORT& s) { s.points.resize(1); }, "未识别有效区域"},
        {"no layer of that id", [](WEB_EXPORT& s) { s.layer = 77; }, "没有可导出的图层"},
        {"a folder under a file", [&](WEB_EXPORT& s) { s.folder = (m_dir / "cache" / "12.kts" / "x").string().c_str(); },
         "无法创建目录"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        WEB_EXPORT s = Settings(out);
        row.change(s);
        EXPECT_FALSE(job.SetExport(s));
        if (row.message) {
            EXPECT_NE(job.GetMessage().Find(row.message), -1) << job.GetMessage().GetString();
        }
        EXPECT_FALSE(job.IsRunning());
    }
    // A record of null addresses must be refused, not followed.
    void* record[CStcWorkWebExport::REC_COUNT] = {};
    EXPECT_FALSE(job.SetExport(record));
}

// A stopped export continues in a new job where it was; tiles already in
// the folder are counted, not written again; JPEG was asked.
TEST_F(WebExportTest, AStoppedExportContinuesWhereItWas)
{
    const fs::path out = m_dir / "jpg";
    // Many tiles: the box of the region, at levels up to 13.
    WEB_EXPORT s = Settings(out);
    s.format = 1;
    // The whole box instead of the polygon: at level 13 its columns run from 6746 to 6771, 26
    // tiles wide, which gives the job enough work to be stopped part way.
    s.inRegion = 0;
    s.to = 13;
    CImageFile* file = m_mgr->GetImageFile(m_source.get());
    const std::string tile = PngTile(qRgb(200, 200, 40));
    CPoint first, last;
    ASSERT_TRUE(CStcWork::GetBoundTile(1, At(215890, 99200, 10), At(216700, 99900, 10), 13, first, last));
    for (long y = first.y; y <= last.y; ++y)
        for (long x = first.x; x <= last.x; ++x)
            file->AddImageData(m_source->TileKey(x, y, 13), tile.data(), int(tile.size()), 1);
    int total = 0;
    {
        CStcWorkWebExport job;
        Attach(job);
        ASSERT_TRUE(job.SetExport(s)) << job.GetMessage().GetString();
        total = job.GetTotal();
        ASSERT_GT(total, 300);
        job.Pause();
        // This wait and the next also end when the job does, so a job that finishes too soon fails
        // at the state check below instead of running into the wait's limit.
        ASSERT_TRUE(WaitFor([&] { return job.GetState() == WS_PAUSED || !job.IsRunning(); }));
        job.Resume();
        ASSERT_TRUE(WaitFor([&] { return job.GetDone() >= 20 || !job.IsRunning(); }));
        job.Stop();
        ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
        ASSERT_EQ(job.GetState(), WS_STOPPED) << "the export ended before the stop";
        EXPECT_TRUE(job.HasSavedState());
        // The page is written only once the tiles are through, so a stopped export has none.
        EXPECT_FALSE(fs::exists(out / "index.html"));
    }
    CStcWorkWebExport job;
    Attach(job);
    // No settings are passed: folder, levels and format come from the saved state.
    ASSERT_TRUE(job.ContinueExport());
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    EXPECT_EQ(job.GetState(), WS_DONE) << job.GetMessage().GetString();
    EXPECT_EQ(job.GetTotal(), total);
    // Box tiles outside the region at levels 10 to 12 are not in the cache, so failures are
    // expected and only the sum is checked.
    EXPECT_EQ(job.GetDone() + job.GetCached() + job.GetFailed(), total);
    EXPECT_TRUE(fs::exists(out / "index.html"));
    size_t level13 = 0;
    for (const std::string& f : Files(out)) {
        if (f.rfind("13/", 0) == 0) {
            ++level13;
            EXPECT_EQ(f.substr(f.size() - 4), ".jpg") << f;
        }
    }
    EXPECT_EQ(level13, size_t((last.x - first.x + 1) * (last.y - first.y + 1)));
    EXPECT_EQ(Read(out / "map.js").find("ext: \"jpg\""), Read(out / "map.js").find("ext:"));
    EXPECT_FALSE(job.ContinueExport());

    // Again without overwriting: every tile is already there.
    CStcWorkWebExport again;
    Attach(again);
    ASSERT_TRUE(again.SetExport(s));
    ASSERT_TRUE(WaitFor([&] { return !again.IsRunning(); }));
    EXPECT_EQ(again.GetDone(), 0);
}

// The page in a browser engine, from the disk alone: the start level's
// tiles in the window, and the level below after the zoom-out button.
TEST_F(WebExportTest, ThePageShowsTheTilesFromTheFolder)
{
    const fs::path out = m_dir / "page";
    CStcWorkWebExport job;
    Attach(job);
    ASSERT_TRUE(job.SetExport(Settings(out)));
    ASSERT_TRUE(WaitFor([&] { return !job.IsRunning(); }));
    ASSERT_EQ(job.GetState(), WS_DONE);

    QWebEngineView view;
    // The window is 3.1 tiles wide and 2.3 high at 256 pixels a tile; hence the six below, three
    // by two.
    view.resize(800, 600);
    view.show();
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.load(QUrl::fromLocalFile(QString::fromStdString((out / "index.html").string())));
    ASSERT_TRUE(WaitFor([&] { return loaded; }));
    // The level shown, then each placed tile with 1 when it shows.
    const QString probe = R"(
        (function () {
          var imgs = document.querySelectorAll("#map img"), out = [];
          for (var i = 0; i < imgs.length; i++)
            out.push(imgs[i].getAttribute("src") + "=" + (imgs[i].complete && imgs[i].naturalWidth === 256 ? 1 : 0));
          return document.getElementById("level").textContent + "|" + out.join(",");
        })())";
    // A page that gives no answer marks the test as failed and yields an empty string, which
    // settled takes as not ready.
    auto ask = [&](const QString& script) {
        const auto answer = testing_support::PageAnswer(view.page(), script, 60000);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(QVariant()).toString();
    };
    // Settled: every placed tile that is in the folder shows, the others
    // (outside the region or not cached) do not.
    auto settled = [&](const QString& level, int& shown, QString& last) {
        last = ask(probe);
        // An answer looks like 级别 11|11/1686/775.png=1, with further tiles after commas. Right
        // after a zoom the label or the images can lag behind, so a mismatch means wait, not fail.
        const QStringList parts = last.split('|');
        if (parts.size() != 2 || parts[0] != level || parts[1].isEmpty())
            return false;
        shown = 0;
        for (const QString& tile : parts[1].split(',')) {
            const QStringList kv = tile.split('=');
            const bool file = fs::exists(out / kv[0].toStdString());
            // mid(3) drops the two label characters and the space, leaving 11, so tiles of another
            // level still in place fail the prefix. The second test wants an image to show exactly
            // when its file exists.
            if (!kv[0].startsWith(level.mid(3) + "/") || (kv[1] == "1") != file)
                return false;
            shown += file;
        }
        return true;
    };
    int shown = 0;
    QString last;
    ASSERT_TRUE(WaitFor([&] { return settled("级别 11", shown, last); })) << last.toStdString();
    EXPECT_GE(shown, 6) << "the window holds more than a row of tiles";
    // The closing 0 gives the script a plain value to return instead of the result of the click.
    ask("document.getElementById('zoomOut').click(); 0");
    ASSERT_TRUE(WaitFor([&] { return settled("级别 10", shown, last); })) << last.toStdString();
    EXPECT_GT(shown, 0);
}

TEST(WebExportPage, EscapesTheTitle)
{
    const std::string page = CStcWorkWebExport::PageText("a</title><script>x</script>");
    // Angle brackets in the title become entities, so it cannot close its own element and the
    // script stays text.
    EXPECT_NE(page.find("<title>a&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"), std::string::npos);
}

} // namespace
