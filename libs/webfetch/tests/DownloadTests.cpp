/*
 * Downloads from a local HTTP server into temporary folders and checks the return value together
 * with what is left on disk: the target's content and no stray temporary file. A test registers
 * its replies on the server first, then calls DownloadUrlToFile, whose callback counts bytes,
 * stops the transfer or holds it until a second one has started. The last test uses the overload
 * that reports to a status bar and a progress dialog instead of a callback.
 */
#include "webfetch/NetStatusBar.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include "basekit/DlgProgress.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// Reads in binary mode, so the result can be compared byte for byte with the body the server sent.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary files of downloads left in the folder.
std::vector<std::string> Temporaries(const fs::path& dir)
{
    std::vector<std::string> names;
    // extension() is the part from the last dot on, so big.kmz.XXXXXX.tmp is caught whatever its
    // six characters are.
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".tmp")
            names.push_back(e.path().filename().string());
    return names;
}

// Cycles through 26 characters from first on: 'A' gives A to Z, 'a' gives a to z. Bodies with
// these two starts differ at every position, so a file mixed from both would match neither.
std::string Body(size_t size, char first = 'A')
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = char(first + i % 26);
    return body;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The time-outs hold for the whole program, so the values found here are kept for
        // TearDown; without that, later tests would run with the ones set below.
        GetWebTimeout(m_connect, m_total);
        // Every reply here comes: a loaded machine only makes it slower.
        SetWebTimeout(30000, 60000);
    }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }
    int m_connect = 0, m_total = 0;
};

} // namespace

TEST_F(DownloadTest, KeepsOnlyASuccessfulReplyAndNoTemporaryFile)
{
    TestHttpServer server;
    // Port() stays 0 when the server could not bind or listen; the rows that need it would then
    // fail for an unrelated reason.
    ASSERT_GT(server.Port(), 0);
    const std::string big = Body(350000);
    server.Set("/ok.kmz", {200, big, 0, "application/vnd.google-earth.kmz"});
    server.Set("/empty.kmz", {200, "", 0, "application/octet-stream"});
    server.Set("/missing.kmz", {404, "<html>not found</html>", 0, "text/html"});
    server.Set("/broken.kmz", {500, "<html>oops</html>", 0, "text/html"});
    const struct {
        const char* name;
        std::string url;
        long long result;
        const char* kept; // the file's content afterwards; null: no file
    } rows[] = {
        {"ok", server.Base() + "/ok.kmz", (long long)big.size(), nullptr},
        {"empty", server.Base() + "/empty.kmz", 0, ""},
        {"missing", server.Base() + "/missing.kmz", -404, "old"},
        {"server_error", server.Base() + "/broken.kmz", -500, "old"},
        {"refused", "http://127.0.0.1:1/x.kmz", WEB_ERR_FAILED, "old"},
        {"not_web", "file:///etc/hostname", WEB_ERR_FAILED, "old"},
    };
    const fs::path dir = ts::MakeTempFolder("download");
    for (const auto& r : rows) {
        const fs::path path = dir / (std::string(r.name) + ".kmz");
        std::ofstream(path) << "old"; // a download that fails leaves the old file alone
        long long blocks = 0, last = 0;
        const long long result = DownloadUrlToFile(r.url.c_str(), path.c_str(), [&](long long total, int block) {
            // Calls that bring no bytes are left out, so that the sum of the blocks and the last
            // total can both be compared with the reply's length.
            if (block > 0) {
                blocks += block;
                last = total;
            }
            return true;
        });
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_EQ(Temporaries(dir), std::vector<std::string>{}) << r.name;
        // A result of 0 does not mean that nothing happened: the empty reply is a success and
        // replaces "old" with an empty file, while the failed rows must still read "old". Both
        // kinds are therefore compared with kept, and only a positive result with big.
        if (r.result > 0) {
            EXPECT_EQ(ReadText(path), big) << r.name;
            EXPECT_EQ(blocks, r.result) << "the blocks add up";
            EXPECT_EQ(last, r.result);
        } else {
            EXPECT_EQ(ReadText(path), r.kept) << r.name;
        }
    }
}

TEST_F(DownloadTest, AStopLeavesNoFile)
{
    TestHttpServer server;
    // The stop comes at the second block, so the body must be too long to arrive in one.
    server.Set("/big.kmz", {200, Body(3000000), 0, "application/octet-stream"});
    const fs::path dir = ts::MakeTempFolder("download-stop");
    const fs::path path = dir / "big.kmz";
    int calls = 0;
    long long read = 0;
    const long long result = DownloadUrlToFile((server.Base() + "/big.kmz").c_str(), path.c_str(),
                                               [&](long long total, int block) {
                                                   read = total;
                                                   // The first block makes calls 1 and goes on, the
                                                   // second makes it 2 and returns false. Calls without
                                                   // bytes return true before calls is touched.
                                                   return block <= 0 || ++calls < 2;
                                               });
    EXPECT_EQ(result, 0);
    EXPECT_GT(read, 0) << "stopped in the middle";
    // Nothing was at path beforehand, so an untouched path means no file here.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
}

// Both downloads have their temporary file open and written to before
// either ends: each must still land whole.
TEST_F(DownloadTest, TwoDownloadsToOnePathEachWriteTheirOwnFile)
{
    TestHttpServer server;
    const std::string bodies[] = {Body(600000, 'A'), Body(400000, 'a')};
    server.Set("/one.kmz", {200, bodies[0], 0, "application/octet-stream"});
    server.Set("/two.kmz", {200, bodies[1], 0, "application/octet-stream"});
    const fs::path dir = ts::MakeTempFolder("download-together");
    const fs::path path = dir / "same.kmz";
    // Guards started and met, which both threads change. The two results need no lock: each thread
    // writes its own element, and they are read after the joins.
    std::mutex mutex;
    std::condition_variable both;
    int started = 0;
    bool met = true;
    long long results[2] = {0, 0};
    auto download = [&](int i, const char* name) {
        bool first = true;
        results[i] = DownloadUrlToFile((server.Base() + name).c_str(), path.c_str(), [&](long long, int block) {
            if (block > 0 && first) {
                first = false;
                std::unique_lock lock(mutex);
                ++started;
                both.notify_all();
                // Holds this download inside its first block until the other has reached its own.
                // The wait is part of the transfer, so its 45 seconds have to stay below the
                // 60-second total time-out of the fixture. When it runs out, met records that
                // there was no overlap.
                if (!both.wait_for(lock, std::chrono::seconds(45), [&] { return started == 2; }))
                    met = false;
            }
            return true;
        });
    };
    std::thread one(download, 0, "/one.kmz");
    std::thread two(download, 1, "/two.kmz");
    one.join();
    two.join();
    // Must come after both joins: a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable ends the program.
    ASSERT_TRUE(met) << "the downloads did not overlap";
    EXPECT_EQ(results[0], (long long)bodies[0].size());
    EXPECT_EQ(results[1], (long long)bodies[1].size());
    const std::string kept = ReadText(path);
    // Either body is right, because the download that finishes last replaces the file of the
    // other.
    EXPECT_TRUE(kept == bodies[0] || kept == bodies[1]) << "a whole reply, not a mix: " << kept.size() << " bytes";
    EXPECT_EQ(Temporaries(dir), std::vector<std::string>{});
}

TEST_F(DownloadTest, UnderAProgressDialogTheStatusBarCountsTheBlocks)
{
    TestHttpServer server;
    server.Set("/a.kmz", {200, Body(1024000), 0, "application/octet-stream"});
    CNetStatusBar bar;
    theStatusBar = &bar;
    CDlgProgress dlg("test");
    const fs::path dir = ts::MakeTempFolder("download-dialog");
    EXPECT_EQ(DownloadUrlToFile((server.Base() + "/a.kmz").c_str(), (dir / "a.kmz").c_str(), 100000, &dlg), 1024000);
    // The blocks reach the bar as queued messages, so its text is complete only after the event
    // queue has run: 1024000 / 1024 = 1000.0 KB.
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载:1000.0KB");
    {
        // The expected size doubles four times, 100000, 200000, 400000, 800000, 1600000, which
        // leaves the fraction at 0.64. It is read under the dialog's own lock.
        CSingleLock lock(&dlg.m_cs, TRUE);
        // 100000 doubled past 1024000: 1600000.
        EXPECT_FLOAT_EQ(dlg.m_fProgress, float(1024000.0 / 1600000.0));
    }
    // No reply is registered for this path, so the server answers with its default 404 and the
    // result is negative.
    EXPECT_LT(DownloadUrlToFile((server.Base() + "/none.kmz").c_str(), (dir / "b.kmz").c_str(), 100000, &dlg), 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载出错") << "WM_USER+2 with 0 after an error";
    theStatusBar = nullptr;
}
