// Closing the outside program on exit: a few requests to its main window
// within two seconds, and nothing else sent to it.
#include "globelink/GEAppCom.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A desktop with the program's main window, which goes after a given number
// of close requests (never with 0).
class FakeDesktop : public IGEWindows {
public:
    explicit FakeDesktop(std::string title, int closesAfter) : m_title(std::move(title)), m_closesAfter(closesAfter) {}
    BOOL FindWindow(const char* className, const char* title) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_open && std::string(className) == "QWidget" && m_title == title;
    }
    void PostClose(const char* className, const char* title) override
    {
        std::lock_guard<std::mutex> guard(m_lock);
        calls.push_back(std::string("close ") + className + " " + title);
        if (m_closesAfter > 0 && int(calls.size()) >= m_closesAfter)
            m_open = false;
    }
    std::vector<std::string> calls;

private:
    std::mutex m_lock;
    std::string m_title;
    int m_closesAfter;
    bool m_open = true;
};

class KindOnly : public IApplicationGE {
public:
    explicit KindOnly(int kind) : m_kind(kind) {}
    globelink::HRESULT get_StreamingProgressPercentage(int* p) override { return *p = 0, 0; }
    globelink::HRESULT get_VersionAppType(int* t) override
    {
        *t = m_kind;
        return m_kind < 0 ? globelink::HRESULT(0x80004005u) : 0;
    }
    globelink::HRESULT SetCameraParams(double, double, double, int, double, double, double, double) override { return 0; }
    globelink::HRESULT GetCameraParams(double*, double*, double*, double*) override { return 0; }
    globelink::HRESULT GetPointOnTerrainFromScreenCoords(double, double, double*, double*, double*) override { return 0; }
    globelink::HRESULT OpenKmlFile(const char*) override { return 0; }
    globelink::HRESULT ClearTemporaryPlaces(const char*) override { return 0; }

private:
    int m_kind;
};

} // namespace

TEST(GEAppClose, TitleByKind)
{
    const struct {
        int kind;
        const char* title;
    } rows[] = {{1, "Google Earth Pro"}, {5, "Google Earth"}, {3, ""}, {-1, ""}};
    for (const auto& row : rows) {
        CGEAppCom com;
        com.AttachApplication(std::make_shared<KindOnly>(row.kind));
        EXPECT_STREQ(com.GetApplicationTitle(), row.title) << row.kind;
    }
    CGEAppCom none;
    EXPECT_STREQ(none.GetApplicationTitle(), "");
}

// Close requests until the window goes, at most CLOSE_TRIES of them, and no
// other message: no clicks into the program's window.
TEST(GEAppClose, BoundedCloseRequests)
{
    const struct {
        int closesAfter;
        BOOL closed;
        size_t requests;
    } rows[] = {{1, TRUE, 1}, {2, TRUE, 2}, {0, FALSE, size_t(CGEAppCom::CLOSE_TRIES)}};
    for (const auto& row : rows) {
        CGEAppCom com;
        auto desktop = std::make_shared<FakeDesktop>("Google Earth", row.closesAfter);
        com.AttachWindows(desktop);
        EXPECT_EQ(com.CloseApplication("Google Earth"), row.closed) << row.closesAfter;
        ASSERT_EQ(desktop->calls.size(), row.requests) << row.closesAfter;
        for (const std::string& call : desktop->calls)
            EXPECT_EQ(call, "close QWidget Google Earth");
    }
    // Another title, or no window list at all: nothing to close.
    CGEAppCom com;
    auto desktop = std::make_shared<FakeDesktop>("Google Earth Pro", 0);
    com.AttachWindows(desktop);
    EXPECT_TRUE(com.CloseApplication("Google Earth"));
    EXPECT_TRUE(desktop->calls.empty());
    CGEAppCom bare;
    EXPECT_TRUE(bare.CloseApplication("Google Earth"));
}
