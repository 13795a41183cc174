// The script browser window's own logic, with a stand-in for the page's
// script: the WebEngine view exists, but no page script is ever run here.

#include "opt/HtmlWnd.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <atomic>
#include <thread>

namespace {

// A page script made of C++ functions; a function that returns nothing
// stands for a call that fails (a script error).
class FakeScript : public CPageScript {
public:
    using Function = std::function<std::optional<QVariant>(const QVariantList&)>;
    // The map belongs to the window and is not copied, so a function added after the script was
    // made is found by the next lookup.
    explicit FakeScript(std::map<std::string, Function>* functions) : m_functions(functions) {}

    bool HasFunction(const char* name) override { return m_functions->count(name) != 0; }
    // Fails for an unknown name and for a function that returns nothing, and leaves result
    // untouched both times. An empty QVariant is different: the call succeeded and has no value.
    bool Call(const char* name, const QVariantList& args, QVariant& result) override
    {
        auto it = m_functions->find(name);
        if (it == m_functions->end())
            return false;
        const auto r = it->second(args);
        if (!r)
            return false;
        result = *r;
        return true;
    }

private:
    std::map<std::string, Function>* m_functions;
};

// Replaces the two points where the window reaches for a real page: the script object and the page
// text. The rest of CHtmlWnd runs as it is, and the tests call OnDocumentComplete themselves in
// place of a finished load.
class FakeHtmlWnd : public CHtmlWnd {
public:
    // Fill this before OnDocumentComplete, which looks up the functions of the window's mode.
    std::map<std::string, FakeScript::Function> functions;
    // Counts the requests for the page text, including those that yield an empty text.
    int pageLoads = 0;
    bool realLoader = false; // read the page through LoadCryptData
    CString lastPage;

    using CHtmlWnd::OnDocumentComplete;

protected:
    std::unique_ptr<CPageScript> MakePageScript() override { return std::make_unique<FakeScript>(&functions); }
    CString LoadModePage() override
    {
        ++pageLoads;
        lastPage = realLoader ? CHtmlWnd::LoadModePage() : CString();
        return lastPage;
    }
};

// The value is captured by copy, so each call gives the same answer however long the window lives.
FakeScript::Function Returns(QVariant v)
{
    return [v](const QVariantList&) { return std::optional<QVariant>(v); };
}

class HtmlWndLogic : public ::testing::Test {
protected:
    // Many of these tests provoke failures on purpose. TearDown runs even after a fatal assertion,
    // so the output is switched on again for later tests.
    void SetUp() override { LogToStderr(false); }
    void TearDown() override { LogToStderr(true); }

    // A window of the mode whose page completed once with these functions.
    void Complete(FakeHtmlWnd& wnd, int mode)
    {
        // A fatal assertion in a helper leaves only the helper; the calling test goes on.
        ASSERT_EQ(wnd.Create(mode), 1);
        wnd.OnDocumentComplete(QUrl());
    }
};

} // namespace

// A text without "charset=" gets CHARSET_LINE in front. The word counts wherever it stands, even
// outside a tag, as the rows with "charset=x" show. Backslashes of the root folder turn into
// slashes, and an empty or null text stays empty without getting the line.
TEST(PrepareHtmlData, CharsetAndRootFolder)
{
    const char* meta = CHtmlViewEx::CHARSET_LINE;
    struct Row {
        const char* html;
        const char* root;
        CString expected;
    } rows[] = {
        {"<p>x</p>", "/home/u/", CString(meta) + "<p>x</p>"},
        {"<meta charset=gbk><p>x</p>", "/home/u/", "<meta charset=gbk><p>x</p>"},
        {"<meta content='text/html; charset=utf-8'>", "/r/", "<meta content='text/html; charset=utf-8'>"},
        // "charset=" is looked for as written
        {"<meta CHARSET=utf-8>", "/r/", CString(meta) + "<meta CHARSET=utf-8>"},
        {"charset=x <img src='$$ROOT_DATA$$a.png'><img src='$$ROOT_DATA$$b/c.png'>", "/home/u/",
         "charset=x <img src='/home/u/a.png'><img src='/home/u/b/c.png'>"},
        {"charset=x $$ROOT_DATA$$", "C:\\Kelvar\\", "charset=x C:/Kelvar/"},
        {"", "/r/", ""},
        {nullptr, "/r/", ""},
    };
    // A null pointer must not be streamed as a C string, hence the replacement text.
    for (const auto& r : rows)
        EXPECT_EQ(PrepareHtmlData(r.html, r.root), r.expected) << (r.html ? r.html : "(null)");
}

// FLT_MAX converts to double without loss, so results can be compared with the mark for equality.
TEST(HtmlWndConstants, FailureMarkIsTheLargestFloat)
{
    EXPECT_EQ(CHtmlWnd::FAILURE_MARK, double(FLT_MAX));
    EXPECT_EQ(CHtmlWnd::WM_INVOKE, 0x401u);
}

// The part in front of the first comma gives x and the rest gives y. Text that is no number reads
// as 0, a missing comma leaves y at 0, and for "1,2,3" the rest "2,3" is read as 2, which doubles
// to 4.
TEST_F(HtmlWndLogic, CoordinateResultsAreSplitAtTheFirstComma)
{
    struct Row {
        const char* text;
        double x, y; // from CoordinatePixel: twice the page's values
    } rows[] = {
        {"12.5,7", 25, 14},
        {"-3,4.25", -6, 8.5},
        {"abc,7", 0, 14},
        {"12.5", 25, 0},
        {"1,2,3", 2, 4},
        {"", 0, 0},
    };
    for (const auto& r : rows) {
        FakeHtmlWnd wnd;
        wnd.functions["CoordPixel"] = Returns(QString::fromUtf8(r.text));
        // Supplied though this test never calls it: a window whose page lacks a function of its
        // mode asks for the page again instead of becoming usable (see
        // EveryFunctionOfTheModeIsChecked).
        wnd.functions["PixelCoord"] = Returns(QStringLiteral("0,0"));
        Complete(wnd, 0);
        // No row expects -1, so an output that was not written is noticed.
        double x = -1, y = -1;
        EXPECT_EQ(wnd.CoordinatePixel(116, 40, x, y), 1) << r.text;
        EXPECT_EQ(x, r.x) << r.text;
        EXPECT_EQ(y, r.y) << r.text;
    }
}

// The reverse of CoordinatePixel: that one doubles what the page returns, this one halves what it
// passes in, 100 and 40 arriving as 50 and 20. The coordinates that come back are not scaled.
TEST_F(HtmlWndLogic, PixelCoordinatePassesHalfTheValues)
{
    FakeHtmlWnd wnd;
    QVariantList passed;
    wnd.functions["CoordPixel"] = Returns(QStringLiteral("0,0"));
    wnd.functions["PixelCoord"] = [&](const QVariantList& args) {
        passed = args;
        return std::optional<QVariant>(QStringLiteral("116.5,39.75"));
    };
    Complete(wnd, 0);
    double lng = 0, lat = 0;
    EXPECT_EQ(wnd.PixelCoordinate(100, 40, lng, lat), 1);
    // Fatal, because indexing a shorter list below would be invalid.
    ASSERT_EQ(passed.size(), 2);
    EXPECT_EQ(passed[0].toDouble(), 50);
    EXPECT_EQ(passed[1].toDouble(), 20);
    EXPECT_EQ(lng, 116.5);
    EXPECT_EQ(lat, 39.75);
}

TEST_F(HtmlWndLogic, ThreadCallGivesThePagesOwnValues)
{
    FakeHtmlWnd wnd;
    QVariantList passed;
    wnd.functions["CoordPixel"] = [&](const QVariantList& args) {
        passed = args;
        return std::optional<QVariant>(QStringLiteral("12.5,7"));
    };
    wnd.functions["PixelCoord"] = Returns(QStringLiteral("0,0"));
    Complete(wnd, 0);

    double a = 116.25, b = 39.5;
    // Written by the worker while this thread polls it, so it must be atomic. The start value -1
    // is neither of the results 0 and 1 and means that the call still runs.
    std::atomic<int> rc{-1};
    std::thread worker([&] { rc = wnd.GetCoordinatePixelFromThread(a, b); });
    // The window thread handles the message while the worker waits.
    while (rc == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The worker writes a and b, which are plain doubles, so they are read only after it has
    // ended.
    worker.join();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(a, 12.5);
    EXPECT_EQ(b, 7);
    ASSERT_EQ(passed.size(), 2);
    EXPECT_EQ(passed[0].toDouble(), 116.25);
    EXPECT_EQ(passed[1].toDouble(), 39.5);
}

TEST_F(HtmlWndLogic, FailedConversionSetsTheFailureMark)
{
    FakeHtmlWnd wnd;
    wnd.functions["CoordPixel"] = [](const QVariantList&) { return std::optional<QVariant>(); };
    wnd.functions["PixelCoord"] = Returns(QStringLiteral("0,0"));
    Complete(wnd, 0);

    double pair[2] = {116, 40};
    // The return value 1 says that the message was handled, not that the conversion worked; the
    // failure is reported only by the mark in both values.
    EXPECT_EQ(wnd.OnInvoke(CHtmlWnd::INVOKE_COORDINATE, reinterpret_cast<LPARAM>(pair)), 1);
    EXPECT_EQ(pair[0], double(FLT_MAX));
    EXPECT_EQ(pair[1], double(FLT_MAX));

    double a = 116, b = 40;
    std::atomic<int> rc{-1};
    std::thread worker([&] { rc = wnd.GetCoordinatePixelFromThread(a, b); });
    while (rc == -1)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    // The thread call turns the mark into the result 0 and leaves the caller's values alone, so
    // FLT_MAX never reaches a and b.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(a, 116);
    EXPECT_EQ(b, 40);
}

TEST_F(HtmlWndLogic, ThreadCallReturnsWhenTheWindowThreadIsBusy)
{
    FakeHtmlWnd wnd;
    wnd.functions["CoordPixel"] = Returns(QStringLiteral("12.5,7"));
    wnd.functions["PixelCoord"] = Returns(QStringLiteral("0,0"));
    Complete(wnd, 0);

    // The window thread does not handle events until the worker gave up.
    double pair[2] = {116, 40};
    // No atomic needed here: nothing polls it, and it is read only after the join.
    LRESULT rc = -1;
    // The last argument limits the wait. This thread goes straight into join and handles no
    // events, so a wait without a limit would lock both threads up for good.
    std::thread worker(
        [&] { rc = wnd.SendInvoke(CHtmlWnd::INVOKE_COORDINATE, reinterpret_cast<LPARAM>(pair), 100); });
    worker.join();
    // Giving up yields 0, which differs from the 1 of a handled message, and the values are as
    // they were.
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pair[0], 116);
    EXPECT_EQ(pair[1], 40);
    // The late message still runs, on its own copy of the values.
    QCoreApplication::processEvents();
    // Had the late message written to the caller's array, 12.5 would stand here. In real use that
    // array may be gone by then, which is why the message carries a copy.
    EXPECT_EQ(pair[0], 116);
}

// The text "0" means that the query is not finished: result 0 and the text cleared. Any other text
// that is not empty ends it with 1, but "7" is a bare status and leaves the text empty. An answer
// that is not a text does not touch the caller's string, and the result then depends on whether
// that string holds something: "kept" gives 1, "" gives 0.
TEST_F(HtmlWndLogic, QueryResultTable)
{
    struct Row {
        const char* what;
        std::optional<QVariant> answer; // nothing: the call fails
        const char* before;
        int rc;
        const char* after;
    } rows[] = {
        {"pending", QVariant(QStringLiteral("0")), "old", 0, ""},
        {"finished without result", QVariant(QStringLiteral("7")), "old", 1, ""},
        {"a result", QVariant(QStringLiteral("北京:\nline")), "", 1, "北京:\nline"},
        {"an empty text", QVariant(QString()), "old", 0, ""},
        {"a number leaves the text", QVariant(7), "kept", 1, "kept"},
        {"a number and no text", QVariant(7), "", 0, ""},
        {"a failed call", std::nullopt, "kept", 0, "kept"},
    };
    // Both kinds of query read their answer through GetQueryResult, so each row must hold for
    // both; only the function that starts the query differs.
    for (int mode : {1, 2}) {
        for (const auto& r : rows) {
            FakeHtmlWnd wnd;
            wnd.functions["GetQueryResult"] = [&r](const QVariantList&) { return r.answer; };
            wnd.functions[mode == 1 ? "QuerBusLine" : "QuerPolygon"] = Returns(QVariant());
            Complete(wnd, mode);
            // Starting with the row's own text shows whether the call cleared, replaced or kept
            // it.
            CString text = r.before;
            EXPECT_EQ(mode == 1 ? wnd.QueryBuslineResult(text) : wnd.QueryPolygonResult(text), r.rc) << r.what;
            EXPECT_EQ(text, CString(r.after)) << r.what;
        }
    }
}

TEST_F(HtmlWndLogic, QueriesPassTheirTexts)
{
    FakeHtmlWnd bus;
    QVariantList busArgs;
    bus.functions["GetQueryResult"] = Returns(QStringLiteral("0"));
    bus.functions["QuerBusLine"] = [&](const QVariantList& args) {
        busArgs = args;
        // A call that succeeds without a value, as a page function without a return statement
        // does. An empty optional would stand for a script error instead.
        return std::optional<QVariant>(QVariant());
    };
    Complete(bus, 1);
    EXPECT_EQ(bus.QueryBusline("北京", "1路"), 1);
    // The UTF-8 arguments must reach the page as proper Unicode strings and in their order, first
    // name, then line.
    EXPECT_EQ(busArgs, (QVariantList {QStringLiteral("北京"), QStringLiteral("1路")}));
    // The bus page has no boundary query.
    EXPECT_EQ(bus.QueryPolygon("北京"), 0);

    FakeHtmlWnd polygon;
    QVariantList polygonArgs;
    polygon.functions["GetQueryResult"] = Returns(QStringLiteral("0"));
    polygon.functions["QuerPolygon"] = [&](const QVariantList& args) {
        polygonArgs = args;
        return std::optional<QVariant>(QVariant());
    };
    Complete(polygon, 2);
    // The result 1 only says that the query was started; its answer is fetched separately with
    // QueryPolygonResult.
    EXPECT_EQ(polygon.QueryPolygon("海淀区"), 1);
    EXPECT_EQ(polygonArgs, QVariantList {QStringLiteral("海淀区")});
}

// Create alone is not enough: functions are looked up when the page completes, so even the
// existing CoordPixel cannot be called yet. Each call must return 0 and leave its outputs as they
// were.
TEST_F(HtmlWndLogic, CallsFailBeforeThePageCompleted)
{
    FakeHtmlWnd wnd;
    wnd.functions["CoordPixel"] = Returns(QStringLiteral("1,2"));
    ASSERT_EQ(wnd.Create(0), 1);
    double x = 5, y = 6;
    EXPECT_EQ(wnd.CoordinatePixel(1, 2, x, y), 0);
    EXPECT_EQ(wnd.PixelCoordinate(1, 2, x, y), 0);
    EXPECT_EQ(x, 5);
    CString text = "kept";
    EXPECT_EQ(wnd.QueryBuslineResult(text), 0);
    EXPECT_EQ(wnd.QueryBusline("a", "b"), 0);
    EXPECT_EQ(text, CString("kept"));
}

// The map stays empty, so each completion finds the functions missing and asks for the page again.
// Without a bound, a page that never has them would be loaded for ever. The ten rounds must stay
// more than MAX_PAGE_RELOADS for the test to show the bound.
TEST_F(HtmlWndLogic, PageWithoutItsFunctionsIsReloadedABoundedNumberOfTimes)
{
    FakeHtmlWnd wnd;
    ASSERT_EQ(wnd.Create(0), 1);
    for (int i = 0; i < 10; ++i)
        wnd.OnDocumentComplete(QUrl());
    EXPECT_EQ(wnd.pageLoads, CHtmlWnd::MAX_PAGE_RELOADS);
    // An id of 0 means that the function was not found.
    EXPECT_EQ(wnd.m_idCoordPixel, 0);
}

TEST_F(HtmlWndLogic, EveryFunctionOfTheModeIsChecked)
{
    // The bus page lacks "GetQueryResult" though the id looked up last is there.
    FakeHtmlWnd wnd;
    wnd.functions["QuerBusLine"] = Returns(QVariant());
    ASSERT_EQ(wnd.Create(1), 1);
    wnd.OnDocumentComplete(QUrl());
    EXPECT_EQ(wnd.pageLoads, 1);

    // Once the page has both, the count starts again.
    wnd.functions["GetQueryResult"] = Returns(QStringLiteral("0"));
    // The script reads the live map, so this second completion finds the function just added and
    // needs no further load.
    wnd.OnDocumentComplete(QUrl());
    EXPECT_EQ(wnd.pageLoads, 1);
    EXPECT_NE(wnd.m_idBusResult, 0);
    EXPECT_NE(wnd.m_idQuerBusLine, 0);
}

// Mode 3 has no script functions to look for: completing sets up neither script nor document and
// starts no reload, although CoordPixel is on offer.
TEST_F(HtmlWndLogic, PlainPageIgnoresCompletion)
{
    FakeHtmlWnd wnd;
    wnd.functions["CoordPixel"] = Returns(QStringLiteral("1,2"));
    ASSERT_EQ(wnd.Create(3), 1);
    wnd.OnDocumentComplete(QUrl());
    wnd.OnDocumentComplete(QUrl());
    EXPECT_EQ(wnd.pageLoads, 0);
    EXPECT_EQ(wnd.m_pScript, nullptr);
    EXPECT_EQ(wnd.m_pDocument, nullptr);
}

TEST_F(HtmlWndLogic, LoadEventModeSignalsCompletion)
{
    FakeHtmlWnd wnd;
    ASSERT_EQ(wnd.Create(-1), 1);
    // Clears a signal that creating the window may have left, so that the one seen below can only
    // come from the completion.
    wnd.m_hLoaded.ResetEvent();
    wnd.OnDocumentComplete(QUrl());
    // A wait of 0 only polls. The successful Lock uses the signal up, so the next one fails.
    EXPECT_TRUE(wnd.m_hLoaded.Lock(0));
    EXPECT_FALSE(wnd.m_hLoaded.Lock(0)); // auto-reset
    EXPECT_EQ(wnd.pageLoads, 0);
}

TEST_F(HtmlWndLogic, DestroyKeepsTheObjectAndStopsTheWork)
{
    FakeHtmlWnd wnd;
    wnd.functions["CoordPixel"] = Returns(QStringLiteral("1,2"));
    wnd.functions["PixelCoord"] = Returns(QStringLiteral("1,2"));
    Complete(wnd, 0);
    ASSERT_NE(wnd.m_wndHost, nullptr);
    EXPECT_EQ(wnd.m_wndHost->windowTitle(), QStringLiteral("Html"));
    // A Qt parent deletes its children, and wnd lives on the stack: Destroy has to part it from
    // the host before the host goes.
    EXPECT_EQ(wnd.parentWidget(), wnd.m_wndHost.get());
    EXPECT_FALSE(wnd.m_wndHost->isVisible());

    wnd.Destroy();
    EXPECT_EQ(wnd.m_wndHost, nullptr);
    EXPECT_EQ(wnd.m_pScript, nullptr);
    double x = 0, y = 0;
    // After Destroy the window behaves as before its first completion: calls return 0 instead of
    // reaching for the script that is gone.
    EXPECT_EQ(wnd.CoordinatePixel(1, 2, x, y), 0);
    wnd.OnDocumentComplete(QUrl()); // a late completion loads nothing
    EXPECT_EQ(wnd.pageLoads, 0);
}

namespace {
// Takes the place of the page loader and knows one name, the one asked for in mode 1; any other
// gives null. The page is handed out as a fresh malloc block, not as the static array. The zero at
// the end is copied too but not counted: 11 bytes, length 10.
void* OnePage(const char* name, size_t* length)
{
    if (std::string(name) != "bdbl")
        return nullptr;
    static const char page[] = "<p>bus</p>";
    void* copy = std::malloc(sizeof page);
    std::memcpy(copy, page, sizeof page);
    if (length)
        *length = sizeof page - 1;
    return copy;
}
} // namespace

TEST_F(HtmlWndLogic, PageComesThroughTheLoaderAndAMissingOneOnlyFailsTheWindow)
{
    // LoadCryptData is a global pointer, so it is put back at the end; later tests would otherwise
    // get the small page.
    const LOADCRYPTDATA saved = LoadCryptData;
    for (const bool present : {false, true}) {
        LoadCryptData = present ? &OnePage : saved;
        FakeHtmlWnd wnd;
        wnd.realLoader = true;
        ASSERT_EQ(wnd.Create(1), 1);
        // No functions are set, so the completion leads to a reload, and that is the way to
        // LoadModePage and the loader.
        wnd.OnDocumentComplete(QUrl());
        EXPECT_EQ(wnd.pageLoads, 1);
        EXPECT_EQ(wnd.lastPage, CString(present ? "<p>bus</p>" : "")) << present;
        CString text = "kept";
        // Fails in both rounds: loading the text does not make the page's functions available.
        EXPECT_EQ(wnd.QueryBuslineResult(text), 0);
        EXPECT_EQ(text, CString("kept"));
    }
    LoadCryptData = saved;
}

TEST_F(HtmlWndLogic, QueryHttpsDataRefusesTheWindowThread)
{
    // The real class, because no page is needed: the call is made on the window's own thread and
    // has to be refused at once.
    CHtmlWnd wnd;
    ASSERT_EQ(wnd.Create(-1), 1);
    char bytes[16] = {};
    char* buffer = bytes;
    // Its wait would block the loop that completes the page.
    EXPECT_EQ(wnd.QueryHttpsData("http://127.0.0.1:1/", buffer, int(sizeof bytes)), 0);
}
