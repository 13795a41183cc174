// The imagery updates against a feed and a KMZ served on 127.0.0.1: the
// regions come as polygons, the item file is read the next time, and
// hostile names, error replies and a stop keep the cache folder clean.

#include "app/shell/LatestUpdate.h"

#include "basekit/DlgProgress.h"
#include "planview/DI_Base.h"
#include "planview/DILines.h"
#include "testing/Testing.h"
#include "transfile/DlgKmz.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"
#include "win/MessageBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// Runs the imagery update command against a local web server and checks the polygons it hands
// over, the boxes it shows and the files it leaves in the cache folder. MakeKmz makes the payload,
// Feed, Kml and Kmz dress it as server replies, and RunUpdate performs one command and returns an
// Outcome. The run reads the feed first, takes the address in it and then fetches the KMZ, so a
// test sets its replies before calling RunUpdate. The cache folder lasts for the whole test, so a
// second run on it meets what the first one left.
std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A KMZ of n square regions, written by GDAL's LIBKML driver.
std::string MakeKmz(int n)
{
    // Returns an empty string when ogr2ogr fails, so callers assert on the result before serving
    // it.
    const fs::path dir = ts::MakeTempFolder("kmz-source");
    {
        // The stream lives in its own block: leaving it closes the file, so ogr2ogr reads the
        // complete text.
        std::ofstream json(dir / "regions.geojson");
        json << "{\"type\":\"FeatureCollection\",\"features\":[";
        for (int i = 0; i < n; ++i) {
            // Region i starts at longitude 100 + i and is 0.5 wide, so the squares stay apart: the
            // first ends at 100.5 and the second begins at 101.
            const double x = 100 + i, y = 30 + i * 0.5;
            // Drawn 5 wide by the file: the update draws them 1 wide.
            json << (i ? "," : "") << "{\"type\":\"Feature\",\"properties\":{\"name\":\"r" << i
                 << "\",\"OGR_STYLE\":\"PEN(c:#FF0000,w:5px)\"},\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[" << x << "," << y << "],[" << x + 0.5
                 << "," << y << "],[" << x + 0.5 << "," << y + 0.25 << "],[" << x << "," << y + 0.25 << "],[" << x
                 << "," << y << "]]]}}";
        }
        json << "]}";
    }
    if (ts::RunProgram({"ogr2ogr", "-f", "LIBKML", (dir / "regions.kmz").string(), (dir / "regions.geojson").string()}) != 0)
        return "";
    return ReadBytes(dir / "regions.kmz");
}

// The address goes into the XML unescaped, so it must not contain an ampersand or an angle
// bracket.
std::string Feed(const std::string& href)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
           "<NetworkLink><name>latest</name><Link>\n  <href>" +
           href + "</href>\n</Link></NetworkLink></Document></kml>";
}

TestHttpServer::Reply Kml(const std::string& body)
{
    // The values are the status, the body, the delay in milliseconds and the content type.
    return {200, body, 0, "application/vnd.google-earth.kml+xml"};
}

TestHttpServer::Reply Kmz(const std::string& body, int delayMs = 0)
{
    return {200, body, delayMs, "application/vnd.google-earth.kmz"};
}

// One command: the items it handed over (owned here) and the boxes it showed.
struct Outcome {
    std::vector<std::unique_ptr<CDI_Base>> items;
    std::vector<MessageBoxRequest> asked;
};

Outcome RunUpdate(const std::string& host, const fs::path& cache, std::vector<int> answers = {IDOK})
{
    Outcome outcome;
    // Answers are used in the order the boxes appear, so a run that asks before it reports needs
    // two. The object must live around Run, which may show the boxes.
    ts::ScopedMessageBoxAnswers boxes(answers);
    // The items come as raw pointers and the receiver owns them; taking them into unique_ptr frees
    // them with the Outcome.
    CLatestUpdate update(host.c_str(), (cache.string() + "/").c_str(), [&](std::vector<CDI_Base*>& items) {
        EXPECT_EQ(QThread::currentThread(), qApp->thread()) << "the items arrive on the user-interface thread";
        for (CDI_Base* item : items)
            outcome.items.emplace_back(item);
    });
    update.Run(nullptr);
    outcome.asked = boxes.Asked();
    return outcome;
}

class LatestUpdate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The limits hold beyond this fixture, so the old ones are kept for TearDown. They are
        // read before the first assertion because TearDown runs even after SetUp has failed.
        GetWebTimeout(m_connect, m_total);
        // Every reply here comes (or is stopped by the user): a loaded machine
        // only makes it slower.
        SetWebTimeout(30000, 60000);
        ASSERT_GT(server.Port(), 0);
        cache = ts::MakeTempFolder("update-cache");
    }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }

    // GoogleTest builds a new fixture for each test, so the request counts start at zero.
    TestHttpServer server;
    fs::path cache;
    int m_connect = 0, m_total = 0;
};

} // namespace

TEST(LatestUpdateRules, FeedAddressAndFileNames)
{
    // The first href counts, blanks around it are trimmed and the XML ampersand is decoded. An
    // href without its closing tag gives an empty address, not the rest of the text.
    const struct {
        const char* feed;
        const char* href;
    } feeds[] = {
        {"<kml><href> http://h/a_b.kmz </href></kml>", "http://h/a_b.kmz"},
        {"<href>http://h/x.kmz?a=1&amp;b=2</href><href>http://h/second.kmz</href>", "http://h/x.kmz?a=1&b=2"},
        {"<href>http://h/never-closed.kmz", ""},
        {"<kml>no link</kml>", ""},
        {"", ""},
    };
    for (const auto& f : feeds)
        EXPECT_STREQ(CLatestUpdate::ReadFeedHref(f.feed, int(std::strlen(f.feed))), f.href) << f.feed;

    // The name is the last part after a slash or a backslash, with the query and the fragment cut
    // off and the case kept. An empty part, one that begins with a dot or one with a colon falls
    // back to latest_update.kmz. Another extension is kept and .kmz added, so update.zip becomes
    // update.zip.kmz.
    const struct {
        const char* href;
        const char* name;
    } names[] = {
        {"http://h/updates/20240501_0123.kmz", "20240501_0123.kmz"},
        {"http://h/u/20240501.KMZ?sig=1#x", "20240501.KMZ"},
        {"http://h/../../x.kmz", "x.kmz"},
        {"../../x.kmz", "x.kmz"},
        {"a/b.kmz", "b.kmz"},
        {"http://h\\..\\..\\evil.kmz", "evil.kmz"},
        {"http://h/..", "latest_update.kmz"},
        {"http://h/.", "latest_update.kmz"},
        {"http://h/dir/", "latest_update.kmz"},
        {"", "latest_update.kmz"},
        {"http://h/.hidden.kmz", "latest_update.kmz"},
        {"http://h/update.zip", "update.zip.kmz"},
        {"http://h/c:x.kmz", "latest_update.kmz"},
    };
    for (const auto& n : names)
        EXPECT_STREQ(CLatestUpdate::UpdateFileName(n.href), n.name) << n.href;

    // Cut at the first underscore, or at the extension when there is none.
    EXPECT_STREQ(CLatestUpdate::ShortName("20240501_0123_x.kmz"), "20240501");
    EXPECT_STREQ(CLatestUpdate::ShortName("latest_update.kmz"), "latest");
    EXPECT_STREQ(CLatestUpdate::ShortName("plain.kmz"), "plain");
    // The slash at the end of the host is not doubled, and an empty host gives an empty address.
    EXPECT_STREQ(CLatestUpdate::FeedUrl("127.0.0.1:8080/"),
                 "http://127.0.0.1:8080/mw-earth-vectordb/Imagery_Updates/latest_update.kml");
    EXPECT_STREQ(CLatestUpdate::FeedUrl(""), "");
}

// Three runs on one cache folder: the first downloads, the second reuses what was kept, the third
// declines to.
TEST_F(LatestUpdate, RegionsComeAsPolygonsAndTheItemFileIsReadNextTime)
{
    const std::string kmz = MakeKmz(3);
    ASSERT_FALSE(kmz.empty()) << "ogr2ogr with the LIBKML driver (scripts/setup) is needed";
    server.Set(CLatestUpdate::FEED_PATH, Kml(Feed(server.Base() + "/files/20240501_a1.kmz")));
    server.Set("/files/20240501_a1.kmz", Kmz(kmz));

    Outcome first = RunUpdate(server.Base(), cache);
    ASSERT_EQ(first.items.size(), 3u);
    for (const auto& item : first.items) {
        auto* polygon = dynamic_cast<CDILines*>(item.get());
        ASSERT_NE(polygon, nullptr);
        EXPECT_EQ(polygon->Type(), DI_POLYGON);
        EXPECT_EQ(polygon->m_nLineWidth, 1);
    }
    ASSERT_EQ(first.asked.size(), 1u);
    // The name in brackets is the short form of 20240501_a1.kmz, and the 3 counts the regions made
    // above.
    EXPECT_STREQ(first.asked[0].text, "[20240501]共3块区域更新。");
    const fs::path file = cache / "download" / "20240501_a1.kmz";
    EXPECT_EQ(ReadBytes(file), kmz);
    EXPECT_TRUE(fs::exists(file.string() + "t")) << "the item file beside the KMZ";
    std::vector<CDI_Base*> raw;
    // Reads the kept KMZ directly to show that it does carry the width 5. Otherwise the check for
    // width 1 above would also pass if the style had been lost on the way.
    CDlgKmz::ParseKmz(file.c_str(), raw, KMZ_IMPORT_POLYGON);
    ASSERT_EQ(raw.size(), 3u);
    EXPECT_EQ(dynamic_cast<CDILines*>(raw[0])->m_nLineWidth, 5) << "the file's own width";
    // ParseKmz hands over raw pointers that the caller must delete.
    for (CDI_Base* item : raw)
        delete item;
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // The next time the item file answers: a KMZ that no longer reads does
    // not matter, and nothing is fetched again.
    std::ofstream(file, std::ios::binary | std::ios::trunc) << "PK\x03\x04 broken";
    // IDYES answers the question whether to use the last update, IDOK the report that follows.
    Outcome second = RunUpdate(server.Base(), cache, {IDYES, IDOK});
    ASSERT_EQ(second.asked.size(), 2u);
    EXPECT_STREQ(second.asked[0].text, CLatestUpdate::ASK_LAST);
    EXPECT_EQ(second.asked[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_STREQ(second.asked[1].text, "[20240501]共3块区域更新。");
    EXPECT_EQ(second.items.size(), 3u);
    // Still the single request of the first run.
    EXPECT_EQ(server.RequestCount("/files/20240501_a1.kmz"), 1);

    // A no ends the command after the question: one box and no items.
    Outcome declined = RunUpdate(server.Base(), cache, {IDNO});
    EXPECT_EQ(declined.asked.size(), 1u);
    EXPECT_TRUE(declined.items.empty());
}

TEST_F(LatestUpdate, AnEmptyUpdateFileEndsWithoutAMessage)
{
    server.Set(CLatestUpdate::FEED_PATH, Kml(Feed(server.Base() + "/files/20240601_b.kmz")));
    fs::create_directories(cache / "download");
    // The temporary stream creates a file of zero bytes and closes it at once. A file of that name
    // counts as already downloaded, so there is no request, and with nothing in it there is no
    // question either.
    std::ofstream(cache / "download" / "20240601_b.kmz");
    Outcome outcome = RunUpdate(server.Base(), cache);
    EXPECT_TRUE(outcome.asked.empty());
    EXPECT_TRUE(outcome.items.empty());
    EXPECT_EQ(server.RequestCount("/files/20240601_b.kmz"), 0);
}

TEST_F(LatestUpdate, HostileNamesStayInsideTheDownloadFolder)
{
    const std::string kmz = MakeKmz(1);
    ASSERT_FALSE(kmz.empty());
    // Whatever path the client ends up asking for, the reply is a good KMZ, so the rows differ by
    // the name alone.
    server.SetDefault(Kmz(kmz));
    const struct {
        std::string href;
        const char* kept;
    } rows[] = {
        {server.Base() + "/files/../../x.kmz", "x.kmz"},
        {"../../y.kmz", nullptr}, // no web address: nothing is fetched
        {server.Base() + "/a/b.kmz", "b.kmz"},
        {server.Base() + "/files/..", "latest_update.kmz"},
        {server.Base() + "/files/", "latest_update.kmz"},
    };
    for (const auto& r : rows) {
        // The cache is one level below the listed folder. A name that kept its two steps up would
        // turn cache/download/../../x.kmz into a file right in this folder, where the listing
        // below finds it.
        const fs::path folder = ts::MakeTempFolder("hostile");
        const fs::path cacheFolder = folder / "cache";
        fs::create_directories(cacheFolder);
        server.Set(CLatestUpdate::FEED_PATH, Kml(Feed(r.href)));
        Outcome outcome = RunUpdate(server.Base(), cacheFolder);
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            if (entry.is_regular_file())
                files.push_back(fs::relative(entry.path(), folder).string());
        // A directory is listed in no fixed order. Sorted, the KMZ comes before its item file,
        // whose name is the same with a t added.
        std::sort(files.begin(), files.end());
        if (r.kept) {
            const std::string kept = std::string("cache/download/") + r.kept;
            EXPECT_EQ(files, (std::vector<std::string>{kept, kept + "t"})) << r.href;
            EXPECT_EQ(outcome.items.size(), 1u) << r.href;
        } else {
            EXPECT_TRUE(files.empty()) << r.href;
        }
    }
}

TEST_F(LatestUpdate, ErrorRepliesAreNotKept)
{
    // The second row answers with status 200, so a check of the status alone would keep a web page
    // as a KMZ.
    const struct {
        const char* name;
        TestHttpServer::Reply reply;
    } rows[] = {
        {"missing", {404, "<html>Not Found</html>", 0, "text/html"}},
        {"error_page", {200, "<html><body>Service unavailable</body></html>", 0, "text/html"}},
    };
    for (const auto& r : rows) {
        // A name of its own for each row, so that nothing from the row before can be in the cache
        // under it.
        const std::string path = std::string("/files/20240701_") + r.name + ".kmz";
        server.Set(CLatestUpdate::FEED_PATH, Kml(Feed(server.Base() + path)));
        server.Set(path, r.reply);
        Outcome outcome = RunUpdate(server.Base(), cache);
        EXPECT_TRUE(outcome.asked.empty()) << r.name;
        EXPECT_TRUE(outcome.items.empty()) << r.name;
        const fs::path file = cache / "download" / (std::string("20240701_") + r.name + ".kmz");
        EXPECT_FALSE(fs::exists(file)) << r.name;
        EXPECT_FALSE(fs::exists(file.string() + ".tmp")) << r.name;
        // Not cached for ever: the next command asks the server again.
        RunUpdate(server.Base(), cache);
        EXPECT_EQ(server.RequestCount(path), 2) << r.name;
    }
}

TEST_F(LatestUpdate, AStopLeavesNoFile)
{
    server.Set(CLatestUpdate::FEED_PATH, Kml(Feed(server.Base() + "/files/20240801_slow.kmz")));
    // Late enough that only the stop can end it on a loaded machine, and
    // within the limit so that the limit does not.
    server.Set("/files/20240801_slow.kmz", Kmz("PK\x03\x04 never read", 40000));
    // Cancel once the download has begun.
    QTimer cancel;
    // Waits for the KMZ request, because a cancel during the feed would end the run before there
    // is a file to leave behind. The ticks arrive while RunUpdate is still running.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (server.RequestCount("/files/20240801_slow.kmz") == 0)
            return;
        // The progress box belongs to the run and is not handed out, so it is searched among the
        // top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dlg = qobject_cast<CDlgProgress*>(w); dlg && dlg->isVisible())
                if (auto* button = dlg->findChild<QPushButton*>()) {
                    button->click();
                    cancel.stop();
                }
    });
    cancel.start(20);
    Outcome outcome = RunUpdate(server.Base(), cache);
    EXPECT_TRUE(outcome.asked.empty());
    EXPECT_TRUE(outcome.items.empty());
    // Neither the file nor a part of it: the next start downloads it anew.
    const fs::path folder = cache / "download";
    std::vector<std::string> left;
    // directory_iterator throws when the folder is missing, so this also expects the download
    // folder to have been made by the time of the stop.
    for (const auto& e : fs::directory_iterator(folder))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST_F(LatestUpdate, NoFeedOrNoAddressEndsQuietly)
{
    Outcome noFeed = RunUpdate(server.Base(), cache); // 404 for the feed
    EXPECT_TRUE(noFeed.asked.empty());
    server.Set(CLatestUpdate::FEED_PATH, Kml("<kml><Document/></kml>"));
    Outcome noHref = RunUpdate(server.Base(), cache);
    EXPECT_TRUE(noHref.asked.empty());
    // The folder is made once there is an address to download from, so neither of the two runs
    // creates it.
    EXPECT_FALSE(fs::exists(cache / "download")) << "nothing to keep, no folder made";
}

TEST(LatestUpdateRules, TheShippedServicesFileHasTheHostKeyEmpty)
{
    const std::string shipped = ReadBytes(fs::path(KELVAR_SHARE) / "services.ini");
    // Looks for the whole line with nothing after the equals sign, so the key must not be on the
    // first line of the file. A file that cannot be read gives an empty string and fails here too.
    EXPECT_NE(shipped.find(std::string("\n") + CLatestUpdate::SERVICE_KEY + "=\n"), std::string::npos);
}
