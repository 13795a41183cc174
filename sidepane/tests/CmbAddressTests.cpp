// The address search box on its own: coordinates, the debounce, the web
// sources against a server on 127.0.0.1, their failures, the source commands
// and the place-name source.

#include "AddressTestSupport.h"

#include "basekit/JTabCtrlBar.h"
#include "sidepane/Address.h"
#include "sidepane/CmbAddress.h"
#include "webfetch/WebData.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

using namespace address_test;

namespace {

std::vector<std::string> ListTexts(const QComboBox& box)
{
    std::vector<std::string> out;
    for (int i = 0; i < box.count(); ++i)
        out.push_back(box.itemText(i).toStdString());
    return out;
}

// All four web sources are pointed at the one test server. The keys and the uniqid are made-up
// values that the tests look for again in the requests.
std::string Services(const TestHttpServer& server)
{
    const std::string host = server.Base();
    return "AddressGoogleHost=" + host + "\nAddressBaiduHost=" + host + "\nAddressBaiduKey=0123abcd\n" +
           "AddressAmapHost=" + host + "\nAddressAmapUniqid=11111111-2222-3333-4444-555555555555\n" +
           "AddressAmapKey=feedbeef\nAddressSuggestHost=" + host + "\n";
}

// The box in a fresh world: source commands by catalogue position.
class Box : public ::testing::Test {
protected:
    // The order of the ids matters: the source commands count positions in the catalogue, so
    // ID_ADDRESS_SELECT_FIRST + 3 picks 110. Without service lines no source has a host.
    explicit Box(std::string services = std::string()) : world({8, 111, 112, 110}, services) {}
    void SetUp() override { box.OnCreate(); }
    void Type(const char* text) { box.lineEdit()->setText(QString::fromUtf8(text)); }
    // Runs a search and waits for its reply when it went to the web.
    void Search(const char* text, int web = 1)
    {
        // The spy has to exist before the search starts, or a quick reply could be missed. A
        // search answered without the web is already finished when OnGetAddress returns, and
        // waiting for it would only run into the time limit.
        QSignalSpy done(&box, &CCmbAddress::queryFinished);
        Type(text);
        box.OnGetAddress(web);
        if (box.IsQuerying())
            ASSERT_TRUE(done.wait(60000));
    }
    // The order of these members matters: the box is destroyed first, while the global pointers
    // set by the world and the view are still in place.
    CAddressWorld world;
    CMapView view;
    CCmbAddress box;
};

class WebBox : public Box {
protected:
    // The server is static because the base class is built from its address, and an ordinary
    // member would not exist yet at that point.
    WebBox() : Box(Services(server)) {}
    static TestHttpServer server;
    void SetUp() override
    {
        Box::SetUp();
        // The server outlives each test, so the default reply is set anew. A request that matches
        // no prepared address gets this 404.
        server.SetDefault({404, "not found", 0, "text/plain"});
    }
    std::string LastRequest() const { return server.Requests().empty() ? "" : server.Requests().back(); }
};
TestHttpServer WebBox::server;

} // namespace

TEST_F(Box, CoordinatesMoveTheViewAndOtherTextsAreNames)
{
    // The rows share one view, so a text without a level keeps the zoom left by the row before: 8
    // at the start, then 12 once the second row has set it. A lone number, a semicolon, the cue
    // text and blanks are not coordinates.
    struct Row {
        const char* text;
        bool located;
        double x, y, z;
    } rows[] = {
        {"116.39, 39.9", true, 116.39, 39.9, 8},
        {"116.39,39.9,12", true, 116.39, 39.9, 12},
        {"116.3912345,39.9087654", true, 116.3912345, 39.9087654, 12},
        {"-73.98,40.75", true, -73.98, 40.75, 12},
        {"116.39", false, 0, 0, 0},
        {"116.39;39.9", false, 0, 0, 0},
        {CCmbAddress::CUE_TEXT, false, 0, 0, 0},
        {"   ", false, 0, 0, 0},
    };
    for (const Row& row : rows) {
        const size_t before = view.m_located.size();
        Type(row.text);
        box.OnGetAddress(1);
        // Has to be fatal: with no recorded place, m_records.back() below would read an empty
        // vector.
        ASSERT_EQ(view.m_located.size(), before + (row.located ? 1 : 0)) << row.text;
        if (!row.located)
            continue;
        EXPECT_NEAR(view.m_vCenter.x, row.x, 1e-9) << row.text;
        EXPECT_NEAR(view.m_vCenter.y, row.y, 1e-9) << row.text;
        EXPECT_EQ(view.m_vCenter.z, row.z) << row.text << ": level 0 keeps the zoom";
        EXPECT_EQ(view.m_records.back(), 1);
    }
}

TEST_F(Box, NamesAreSearchedOnceHalfASecondAfterTheLastKey)
{
    // The first key comes at 0xFFFFFF00, 256 ms before the wrap, and the second 200 ms later at
    // 0xFFFFFFC8. Another 200 ms bring the counter round to 144, and the final 300 to 444.
    // Unsigned subtraction, 444 - 0xFFFFFFC8, gives exactly 500.
    DWORD now = 0xFFFFFF00u; // the counter wraps within the burst
    box.SetClock([&] { return now; });
    // Source 110 answers from its cache without the web.
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 3);
    const CVec3Temp<double> p{113.26, 23.13, 10};
    // The place goes into the cache of the source chosen just before, so the command has to come
    // first.
    box.AddAddress(ADDRESS{"广州", 10}, 0, 0, &p);

    for (const char* text : {"广", "广州"}) {
        box.lineEdit()->setText(QString::fromUtf8(text));
        box.OnEditchange();
        now += 200;
        // Only 200 ms have passed since the last key, so the call must neither search nor stop the
        // timer.
        box.OnTimer(); // fired early: waits for the rest
        EXPECT_EQ(box.count(), 0);
        EXPECT_TRUE(box.GetEditTimer().isActive());
    }
    now += 300; // 500 ms after the last key, across the wrap
    box.OnTimer();
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"广州"});
    EXPECT_FALSE(box.GetEditTimer().isActive());

    // A text that begins with a digit waits for Enter.
    box.lineEdit()->setText("113.2");
    box.OnEditchange();
    EXPECT_FALSE(box.GetEditTimer().isActive());
}

TEST_F(Box, TheRealTimerRunsTheSearch)
{
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 3);
    const CVec3Temp<double> p{113.26, 23.13, 10};
    box.AddAddress(ADDRESS{"广州", 10}, 0, 0, &p);
    box.lineEdit()->setText(QString::fromUtf8("广州"));
    box.OnEditchange();
    // Attaching the spy after the timer was started loses nothing: a QTimer fires from the event
    // loop, which first runs inside wait().
    QSignalSpy fired(&box.GetEditTimer(), &QTimer::timeout);
    ASSERT_TRUE(fired.wait(60000));
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"广州"});
}

TEST_F(WebBox, EachSourceAsksItsServiceAndListsTheReply)
{
    // The request itself is checked through the list: an address that differs in one character
    // gets the 404 and lists nothing. The text is sent as percent-encoded UTF-8, with the space as
    // %20.
    server.Set("/maps/api/geocode/json?address=%E5%8C%97%E4%BA%AC%20%E8%B7%AF&sensor=false",
               {200, Fixture("google_chain.json"), 0, "application/json"});
    // The bounds are the view's box with latitude first: bottom, left, top, right.
    server.Set("/place/search?&query=%E5%BA%97&bounds=39.600000,116.000000,40.200000,116.800000&output=json&key="
               "0123abcd",
               {200, Fixture("baidu_abc.json"), 0, "application/json"});
    // The centre sent here is the middle of the view's box, 116.4 between 116.0 and 116.8 and 39.9
    // between 39.6 and 40.2. The range is 0.8, the box's width in degrees, times 111319490.
    server.Set("/gss/simple?encode=utf-8&srctype=POI&number=10&batch=1&range=89055592&resType=json&retvalue=1&"
               "sid=1002&rid=700176&cenX=116.400000&cenY=39.900000&keyword=%E9%97%A8&uniqid=11111111-2222-3333-"
               "4444-555555555555&ia=1",
               {200, Fixture("amap_two.json"), 0, "application/json"});
    // This request uses the view's own centre, 30 and 100, rather than the middle of its box. The
    // span follows from level 8: 180 / 256 = 0.703125 and 360 / 256 = 1.40625.
    server.Set("/maps/suggest?q=%E5%8C%97&cp=2&hl=zh-CN&gl=cn&v=2&clid=2&ll=30.000000,100.000000&spn=0.703125,"
               "1.406250&src=1&num=20&numps=2",
               {200, Fixture("suggest.txt"), 0, "text/plain"});
    struct Row {
        UINT command;
        const char* text;
        std::vector<std::string> listed;
    } rows[] = {
        {CCmbAddress::ID_ADDRESS_SELECT_FIRST + 0, "北京 路", {"1"}},
        {CCmbAddress::ID_ADDRESS_SELECT_FIRST + 1, "店", {"C店 - 丙路3号", "B店 - 乙路2号", "A店 - 甲路1号"}},
        {CCmbAddress::ID_ADDRESS_SELECT_FIRST + 2, "门", {"前门 - 前门大街", "天安门 - 东长安街1号"}},
        {CCmbAddress::ID_GOOGLE_SUGGEST, "北", {"北京", "北京西站"}},
    };
    for (const Row& row : rows) {
        Type(""); // the source commands search the current text: none
        box.OnCommand(row.command);
        Search(row.text);
        EXPECT_EQ(ListTexts(box), row.listed) << row.text;
        EXPECT_NE(LastRequest().find('?'), std::string::npos);
    }
    // AMap's request carries its key as a header.
    bool header = false;
    // The line break in front of the name makes sure that it starts a header line and is not part
    // of some value.
    for (const std::string& head : server.RequestHeads())
        if (head.find("/gss/simple") != std::string::npos)
            header = head.find("\r\nkey: feedbeef") != std::string::npos;
    EXPECT_TRUE(header);
    // The Google reply was stored as received and its places cached.
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 0);
    std::vector<BYTE> stored;
    // The loop ended on another source, so the first one was chosen again before reading its
    // store. The key is made from the search text as typed.
    ASSERT_TRUE(box.GetReplyStore().GetImageData(CAddressAdo::GetReplyKey("北京 路"), stored));
    EXPECT_EQ(std::string(stored.begin(), stored.end()), Fixture("google_chain.json"));
}

TEST_F(WebBox, AmapRangeOfAWorldWideViewIsClamped)
{
    // 360 degrees at the rate of the request above come to about 40 billion, far beyond an int, so
    // the result stops at the limit on either side. The lower limit is written as a subtraction
    // because 2147483648 does not fit an int literal.
    EXPECT_EQ(CCmbAddress::AmapRange(-180, 180), 2147483647);
    EXPECT_EQ(CCmbAddress::AmapRange(180, -180), -2147483647 - 1);
    view.m_lt = {-180, 85};
    view.m_rb = {180, -85};
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 2);
    // The default 404 answers this search; only the address that was asked for matters.
    Search("门");
    EXPECT_NE(LastRequest().find("&range=2147483647&"), std::string::npos) << LastRequest();
}

TEST_F(WebBox, FailedRepliesLeaveAnEmptyListAndStoreNothing)
{
    int connect = 0, total = 0;
    // The time limits are shared by the whole process, so they are read here and put back at the
    // end for the tests that follow.
    GetWebTimeout(connect, total);
    // Each row fails at a different point: the status, the time limit, an empty body, unreadable
    // text, and a page that arrives with status 200 but is no reply of the service.
    struct Row {
        const char* what;
        TestHttpServer::Reply reply;
    } rows[] = {
        {"404", {404, "no such page", 0, "text/plain"}},
        {"time-out", {200, Fixture("google_chain.json"), 3000, "application/json"}},
        {"empty", {200, "", 0, "application/json"}},
        {"garbage", {200, "\x01\x02 nothing to read here {[", 0, "application/json"}},
        {"html page", {200, "<!DOCTYPE html><html><body>login</body></html>", 0, "text/html"}},
    };
    for (const Row& row : rows) {
        // Only the late reply meets the short limit (and comes long after it);
        // the rest get room for a loaded machine.
        if (row.reply.delayMs > 0)
            SetWebTimeout(connect, 400);
        else
            SetWebTimeout(30000, 60000);
        server.SetDefault(row.reply);
        // Search waits for queryFinished, so a failed query has to send that signal too.
        Search("某路");
        EXPECT_EQ(box.count(), 0) << row.what;
        EXPECT_EQ(box.GetReplyStore().GetImageCount(), 0) << row.what;
        // Besides the list and the stored replies, the cache of places must stay empty, or a later
        // search could be answered from a failed one.
        ADDRESS_RESULTS cached;
        box.EnumData(cached);
        EXPECT_TRUE(cached.empty()) << row.what;
    }
    SetWebTimeout(connect, total);
}

TEST_F(WebBox, TheWindowPaintsWhileAReplyIsSlow)
{
    class Painted : public QWidget {
    public:
        int count = 0;
        void paintEvent(QPaintEvent*) override { ++count; }
    } window;
    window.resize(50, 50);
    window.show();
    // Late enough that it is still under way on a loaded machine.
    server.SetDefault({200, Fixture("google_chain.json"), 5000, "application/json"});
    QSignalSpy done(&box, &CCmbAddress::queryFinished);
    Type("某路");
    box.OnGetAddress(1);
    ASSERT_TRUE(box.IsQuerying());
    EXPECT_EQ(box.cursor().shape(), Qt::WaitCursor);
    // update() only schedules a paint, which processEvents then delivers. The count can rise only
    // if the pending query leaves the event loop free.
    const int before = window.count;
    window.update();
    QApplication::processEvents();
    EXPECT_GT(window.count, before);
    EXPECT_TRUE(box.IsQuerying()) << "the reply is still under way while the window paints";
    ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"1"});
    // The wait cursor set when the query started has to be gone once the reply is listed.
    EXPECT_NE(box.cursor().shape(), Qt::WaitCursor);
}

TEST_F(WebBox, ANewerSearchDropsTheReplyOfAnOlderOne)
{
    server.Set("/maps/api/geocode/json?address=old&sensor=false",
               {200, Fixture("google_chain.json"), 800, "application/json"});
    server.Set("/maps/api/geocode/json?address=new&sensor=false",
               {200, Fixture("google_point.json"), 0, "application/json"});
    QSignalSpy done(&box, &CCmbAddress::queryFinished);
    Type("old");
    box.OnGetAddress(1);
    Type("new");
    box.OnGetAddress(1);
    // Waits until no query is left instead of trusting the first signal, which might belong to the
    // older search. That one's reply would list "1", as the other tests with this fixture show.
    while (box.IsQuerying())
        ASSERT_TRUE(done.wait(60000));
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"旗杆"});
}

TEST_F(WebBox, TheAlwaysQueryFlagDecidesWhetherTheCacheAnswersFirst)
{
    const CVec3Temp<double> p{116.41, 39.91, 16};
    // The cached name differs from the one the server would send, so the listed text tells which
    // of the two answered.
    box.AddAddress(ADDRESS{"某路口", 19}, 0, 0, &p);
    server.SetDefault({200, Fixture("google_point.json"), 0, "application/json"});
    // The server is shared with the other tests, so only the difference in requests counts.
    const size_t asked = server.Requests().size();
    Search("某路口", box.GetAlwaysQuery());
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"某路口"});
    EXPECT_EQ(server.Requests().size(), asked) << "answered from the cache";

    // The command turns the flag on and stores it. The same text then goes to the web although the
    // cache still holds a match.
    box.OnCommand(CCmbAddress::ID_ADDRESS_UPDATE);
    EXPECT_EQ(box.GetAlwaysQuery(), 1);
    EXPECT_EQ(world.m_reg.GetBool("addr_update", 0), 1);
    Search("某路口", box.GetAlwaysQuery());
    EXPECT_EQ(server.Requests().size(), asked + 1);
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"旗杆"});
}

TEST_F(Box, ASourceWithoutItsHostAnswersFromItsCache)
{
    ASSERT_EQ(box.GetSource(), 8);
    const CVec3Temp<double> p{116.41, 39.91, 16};
    box.AddAddress(ADDRESS{"某路口", 19}, 0, 0, &p);
    // Even with the web asked for, a source without a host falls back to its cache at once, so no
    // query is pending afterwards.
    Search("某路口", 1); // Enter
    EXPECT_EQ(ListTexts(box), std::vector<std::string>{"某路口"});
    EXPECT_FALSE(box.IsQuerying());
}

TEST_F(Box, IconsFollowTheTableAndChoosingAnItemMovesTheMap)
{
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 3);
    const CVec3Temp<double> p{113.26, 23.13, 10};
    // AddAddress returns the id of the new place, which the next level passes on as its parent
    // together with the parent's type: 5 for the country, 6 for the province.
    const long country = box.AddAddress(ADDRESS{"中国", 5}, 0, 0, &p);
    const long province = box.AddAddress(ADDRESS{"广东省", 6}, country, 5, &p);
    box.AddAddress(ADDRESS{"广州", 10}, province, 6, &p);
    box.AddAddress(ADDRESS{"广州南站", 25}, 0, 0, &p);
    Search("广");
    const std::vector<std::string> listed = ListTexts(box);
    // 中国 does not contain the text, so three of the four places match. The assertion is fatal
    // because the lines below index the list.
    ASSERT_EQ(listed.size(), 3u);
    for (int i = 0; i < box.count(); ++i)
        EXPECT_EQ(box.GetItemImage(i), GetAddressImage(box.GetResult(i)->type)) << listed[size_t(i)];
    EXPECT_EQ(box.GetItemImage(0), 2); // 中国广东省, a province
    EXPECT_EQ(listed[0], "中国广东省");
    EXPECT_EQ(box.GetItemImage(2), 8); // a train station
    // The chosen item carries level 10, so the map moves and also leaves its starting zoom of 8.
    box.OnSelchange(1);
    ASSERT_FALSE(view.m_located.empty());
    EXPECT_DOUBLE_EQ(view.m_vCenter.x, 113.26);
    EXPECT_EQ(view.m_vCenter.z, 10);
}

TEST_F(Box, SourceCommandsAreStored)
{
    // A catalogue source is stored by its layer id, 111 or 112, not by its position. The suggest
    // and place-name sources have no layer and use numbers of their own.
    struct Row {
        UINT command;
        int source;
    } rows[] = {{CCmbAddress::ID_GOOGLE_SUGGEST, 32922},
                {CCmbAddress::ID_ADDRESS_SELECT_FIRST + 1, 111},
                {CCmbAddress::ID_ADDR_NAME, 32952},
                {CCmbAddress::ID_ADDRESS_SELECT_FIRST + 2, 112}};
    for (const Row& row : rows) {
        EXPECT_TRUE(box.OnCommand(row.command));
        EXPECT_EQ(box.GetSource(), row.source);
        EXPECT_EQ(world.m_reg.GetLong("addr_search", 0), row.source);
    }
    // The source menu checks the current layer.
    std::unique_ptr<QMenu> menu(box.BuildSourceMenu(nullptr));
    // The menu's actions are named after their command numbers; 40002 is the third catalogue
    // position, the layer 112 chosen last in the loop.
    QAction* amap = menu->findChild<QAction*>("40002");
    ASSERT_TRUE(amap);
    EXPECT_TRUE(amap->isChecked());
    EXPECT_FALSE(menu->findChild<QAction*>("32952")->isEnabled()) << "no place-name page";
    // A command that is not the box's own is reported as not handled.
    EXPECT_FALSE(box.OnCommand(12345));
}

TEST(BoxLayers, Command40003WithThreeAddressLayersChangesNothing)
{
    CAddressWorld world({8, 111, 112});
    CMapView view;
    CCmbAddress box;
    box.OnCreate();
    // Starting from 111 rather than the default 8 makes a fall-back to the first source visible as
    // well. Three layers fill positions 0 to 2, so the last command, position 3, finds none.
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 1);
    ASSERT_EQ(box.GetSource(), 111);
    box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_LAST);
    EXPECT_EQ(box.GetSource(), 111);
    EXPECT_EQ(world.m_reg.GetLong("addr_search", 0), 111);
    EXPECT_TRUE(box.IsOpen());
}

TEST_F(Box, PlaceNamesWithoutTheirPageGiveAnEmptyList)
{
    box.OnCommand(CCmbAddress::ID_ADDR_NAME);
    // The source can be chosen without its page, so a search on it has to end with nothing listed
    // rather than fail.
    Search("广");
    EXPECT_EQ(box.count(), 0);
}

TEST(BoxStart, TheStoredPlaceNameSourceNeedsItsPage)
{
    CAddressWorld world;
    // OnCreate reads the stored source, so the value has to be there first. The Box fixture would
    // be too late, as its SetUp already calls OnCreate.
    world.m_reg.SetLong("addr_search", 32952);
    world.m_option.m_SideBar.m_bAdminPlaceNames = 0;
    CCmbAddress box;
    box.OnCreate();
    // With the page switched off, the stored choice is dropped for the first layer of the
    // catalogue.
    EXPECT_EQ(box.GetSource(), 8);
    // The cue is the line edit's placeholder and not its text, so it does not count as something
    // typed.
    EXPECT_EQ(box.lineEdit()->placeholderText().toStdString(), CCmbAddress::CUE_TEXT);
    EXPECT_EQ(box.lineEdit()->palette().color(QPalette::PlaceholderText), QColor(180, 180, 180));
}
