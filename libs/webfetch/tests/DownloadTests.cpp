#include "webfetch/NetStatusBar.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include "basekit/DlgProgress.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Body(size_t size)
{
    std::string body(size, '\0');
    for (size_t i = 0; i < size; ++i)
        body[i] = char('A' + i % 26);
    return body;
}

class DownloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GetWebTimeout(m_connect, m_total);
        SetWebTimeout(2000, 5000);
    }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }
    int m_connect = 0, m_total = 0;
};

} // namespace

TEST_F(DownloadTest, KeepsOnlyASuccessfulReplyAndNoTemporaryFile)
{
    TestHttpServer server;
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
            if (block > 0) {
                blocks += block;
                last = total;
            }
            return true;
        });
        EXPECT_EQ(result, r.result) << r.name;
        EXPECT_FALSE(fs::exists(path.string() + ".tmp")) << r.name;
        if (r.result > 0) {
            EXPECT_EQ(ReadText(path), big) << r.name;
            EXPECT_EQ(blocks, r.result) << "the blocks add up";
            EXPECT_EQ(last, r.result);
        } else {
            EXPECT_EQ(ReadText(path), r.kept) << r.name;
        }
    }
}

TEST_F(DownloadTest, AStopLeavesOnlyTheTemporaryFile)
{
    TestHttpServer server;
    server.Set("/big.kmz", {200, Body(3000000), 0, "application/octet-stream"});
    const fs::path path = ts::MakeTempFolder("download-stop") / "big.kmz";
    int calls = 0;
    const long long result = DownloadUrlToFile((server.Base() + "/big.kmz").c_str(), path.c_str(),
                                               [&](long long, int block) { return block <= 0 || ++calls < 2; });
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(fs::exists(path));
    ASSERT_TRUE(fs::exists(path.string() + ".tmp"));
    EXPECT_GT(fs::file_size(path.string() + ".tmp"), 0u);
    EXPECT_LT(fs::file_size(path.string() + ".tmp"), 3000000u);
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
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载:1000.0KB");
    {
        CSingleLock lock(&dlg.m_cs, TRUE);
        // 100000 doubled past 1024000: 1600000.
        EXPECT_FLOAT_EQ(dlg.m_fProgress, float(1024000.0 / 1600000.0));
    }
    EXPECT_LT(DownloadUrlToFile((server.Base() + "/none.kmz").c_str(), (dir / "b.kmz").c_str(), 100000, &dlg), 0);
    QCoreApplication::processEvents();
    EXPECT_STREQ(bar.GetDownloadText(), "下载出错") << "WM_USER+2 with 0 after an error";
    theStatusBar = nullptr;
}
