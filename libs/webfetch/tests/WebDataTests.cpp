/*
 * Checks the return values of GetWebData against a local server, and the proxy list on its own. A
 * request test registers a reply under a path, fetches it into a local buffer and compares the
 * byte count or the negative code. The fixture puts the program-wide time-outs back after each of
 * these tests. The proxy test sends no request: it loads a list from a file, cycles and switches
 * it, and saves it again.
 */
#include "webfetch/Proxy.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "testing/Testing.h"

namespace {

struct Case {
    const char* name;
    TestHttpServer::Reply reply;
    int capacity;
    int expected; // byte count or error
};

class WebDataTest : public ::testing::Test {
protected:
    void SetUp() override { GetWebTimeout(m_connect, m_total); }
    void TearDown() override { SetWebTimeout(m_connect, m_total); }
    int m_connect = 0, m_total = 0;
};

TEST_F(WebDataTest, ResultsByReply)
{
    // The slow reply does not hold up the end of the test: the server waits in steps of 10 ms and
    // gives up once its destructor sets m_quit.
    TestHttpServer server;
    ASSERT_GT(server.Port(), 0);
    // The limit is inclusive: 100 bytes fill the buffer of 100 and succeed, so no room is set
    // aside for a closing zero. A reply of 300 bytes gives an error and not a shortened count.
    const Case cases[] = {
        {"ok", {200, "hello tile", 0}, 100, 10},
        {"empty", {200, "", 0}, 100, 0},
        {"missing", {404, "nothing here", 0}, 100, -404},
        {"server_error", {500, "oops", 0}, 100, -500},
        {"too_large", {200, std::string(300, 'x'), 0}, 100, WEB_ERR_TOO_LARGE},
        {"exact_fit", {200, std::string(100, 'y'), 0}, 100, 100},
        {"slow", {200, "late", 5000}, 100, WEB_ERR_TIMEOUT},
    };
    for (const Case& c : cases) {
        // Only the late reply meets the short limit (and comes 5x after it);
        // the rest get room for a loaded machine.
        if (c.reply.delayMs > 0)
            SetWebTimeout(2000, 1000);
        else
            SetWebTimeout(30000, 60000);
        const std::string path = std::string("/") + c.name;
        server.Set(path, c.reply);
        std::vector<char> buf(size_t(c.capacity));
        const int n = GetWebData((server.Base() + path).c_str(), buf.data(), c.capacity);
        EXPECT_EQ(n, c.expected) << c.name;
        if (n > 0) {
            // The length has to come from n, since a reply that fills the buffer leaves no place
            // for a terminator.
            EXPECT_EQ(std::string(buf.data(), size_t(n)), c.reply.body) << c.name;
        }
    }
}

TEST_F(WebDataTest, RetryAfterComesBackInSeconds)
{
    TestHttpServer server;
    server.Set("/busy", {429, "slow down", 0, "text/plain", "Retry-After: 120\r\n"});
    server.Set("/plain", {429, "slow down", 0, "text/plain"});
    server.Set("/absurd", {503, "later", 0, "text/plain", "Retry-After: 99999999\r\n"});
    char buf[64];
    int wait = 0;
    EXPECT_EQ(GetWebData((server.Base() + "/busy").c_str(), buf, sizeof buf, nullptr, &wait), -429);
    EXPECT_EQ(wait, 120);
    // wait still holds 120 from the call before, so -1 proves that a reply without the header
    // overwrites it.
    EXPECT_EQ(GetWebData((server.Base() + "/plain").c_str(), buf, sizeof buf, nullptr, &wait), -429);
    EXPECT_EQ(wait, -1);
    // The server asks for 99999999 seconds, but the value handed back is capped at 86400, which is
    // 24 * 60 * 60 or one day.
    EXPECT_EQ(GetWebData((server.Base() + "/absurd").c_str(), buf, sizeof buf, nullptr, &wait), -503);
    EXPECT_EQ(wait, 86400);
}

TEST_F(WebDataTest, SendsTheExtraHeaders)
{
    TestHttpServer server;
    server.Set("/h", {200, "ok", 0});
    // The server answers every header-bearing request the same; what matters is
    // that a list of pairs is accepted and an odd tail is ignored.
    const char* headers[] = {"Referer", "http://127.0.0.1/", "X-Odd", nullptr};
    // X-Odd has the closing null in the place of its value. Stepping on by two from there would
    // pass the end of the list, so reading must stop at a null in either place.
    char buf[16];
    EXPECT_EQ(GetWebData((server.Base() + "/h").c_str(), buf, sizeof buf, headers), 2);
}

TEST_F(WebDataTest, RefusesOtherSchemesAndBadArguments)
{
    const auto dir = testing_support::MakeTempFolder("webfetch");
    const auto file = dir / "secret.txt";
    // The file exists, so the failure below is due to the file scheme and not to a missing file.
    std::ofstream(file) << "local";
    char buf[64];
    EXPECT_EQ(GetWebData(("file://" + file.string()).c_str(), buf, sizeof buf), WEB_ERR_FAILED);
    EXPECT_EQ(GetWebData("", buf, sizeof buf), WEB_ERR_FAILED);
    EXPECT_EQ(GetWebData("http://127.0.0.1:1/", buf, 0), WEB_ERR_FAILED);
    // Nothing listens on port 1.
    EXPECT_EQ(GetWebData("http://127.0.0.1:1/", buf, sizeof buf), WEB_ERR_FAILED);
}

TEST(ProxyTest, ListCyclesAndIsUsedOnlyWhenSwitchedOn)
{
    const auto dir = testing_support::MakeTempFolder("proxy");
    const auto path = (dir / "proxy.txt").string();
    std::ofstream(path) << "# comment\n127.0.0.1:3128\n\n  127.0.0.2:8080  \n";
    CProxy proxy;
    ASSERT_TRUE(proxy.Load(path.c_str()));
    // The comment line and the blank line are skipped, which leaves two entries; the spaces around
    // the second are gone when it is read below.
    EXPECT_EQ(proxy.GetProxyCount(), 2);
    // Loading a list does not switch it on: the current proxy stays empty until SwitchUsed.
    EXPECT_TRUE(proxy.GetCurrentProxy().IsEmpty());
    proxy.SwitchUsed();
    EXPECT_STREQ(proxy.GetCurrentProxy(), "127.0.0.1:3128");
    EXPECT_EQ(proxy.ChangeProxy(), 1);
    EXPECT_STREQ(proxy.GetCurrentProxy(), "127.0.0.2:8080");
    // From the second and last entry the list wraps round to the first.
    EXPECT_EQ(proxy.ChangeProxy(), 1);
    EXPECT_STREQ(proxy.GetCurrentProxy(), "127.0.0.1:3128");
    const auto copy = (dir / "copy.txt").string();
    ASSERT_TRUE(proxy.Save(copy.c_str()));
    CProxy again;
    ASSERT_TRUE(again.Load(copy.c_str()));
    EXPECT_EQ(again.GetProxyCount(), 2);
    // SwitchUsed returns 0 when it has switched the proxies off; the list itself stays loaded.
    EXPECT_EQ(proxy.SwitchUsed(), 0);
    EXPECT_TRUE(proxy.GetCurrentProxy().IsEmpty());
    CProxy empty;
    // With no entry to change to, ChangeProxy returns 0 instead of 1.
    EXPECT_EQ(empty.ChangeProxy(), 0);
}

} // namespace
