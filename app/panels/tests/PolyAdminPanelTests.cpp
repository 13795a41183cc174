// The page "边界查询": its controls and settings, the script source through a
// fake and through the real script page against a service on 127.0.0.1, the
// offline answer from the boundary library, and the ArcGIS sources against a
// local HTTP server serving JSONP fixtures.

#include "app/panels/AdminPolyAdo.h"
#include "testing/WebEngineTesting.h"
#include "app/panels/BoundaryOfflineQuery.h"
#include "app/panels/PolyQueryReply.h"
#include "app/panels/tests/PolyAdminFixture.h"

#include "assetlib/ResMgr.h"
#include "basekit/FileUtil.h"
#include "opt/HtmlWnd.h"
#include "opt/RegFile.h"
#include "opt/Services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

using namespace poly_testing;
namespace fs = std::filesystem;

namespace {

// WebEngine starts as root only with its sandbox off; before any view exists.
const bool g_sandboxOff = [] {
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();

// Ends the path in a slash because file names are appended to such folder strings as they are, the
// way TearDown builds Cache() + file.
std::string Folder(const fs::path& path) { return path.string() + "/"; }

std::string Fixture(const char* name)
{
    const auto bytes =
        testing_support::ReadFileBytes(testing_support::SourceFolder() / "tests" / "data" / "arcgis" / name);
    return std::string(bytes.begin(), bytes.end());
}

// Fixed answers by request target; anything else is 404. A held target is
// answered only when released.
class LocalService {
public:
    // Port 0 lets the system pick a free port, which Address() reads back, so no fixed port can be
    // taken already. The server has no thread of its own: a request is read and answered only
    // while the test runs the event loop, as SpinUntil and QTest::qWait do.
    LocalService()
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several connections, so the queue is drained. The socket is
            // also the context of its own handlers, which end with it.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
                // Deleting the socket sets its QPointer in m_waiting to null, which is how
                // Release() knows that a client has left.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // The target is compared byte for byte with the request line, so it must be in percent-encoded
    // form with its query. A second call for the same target replaces the first answer.
    void Answer(const std::string& target, const std::string& body, int status = 200)
    {
        m_answers[QByteArray::fromStdString(target)] = {status, QByteArray::fromStdString(body)};
    }
    // One target is held at a time; a second call replaces the first. It must come before the
    // request, since a request already answered cannot be held back.
    void Hold(const std::string& target) { m_held = QByteArray::fromStdString(target); }
    void Release()
    {
        // Cleared first, so that from here on a new request for this target is answered at once.
        m_held.clear();
        // A client that gave up has closed its socket meanwhile.
        for (auto& [socket, target] : m_waiting)
            if (socket)
                Reply(socket, target);
        m_waiting.clear();
    }
    // Targets in order of arrival, including held ones and those answered with 404, so a test can
    // wait until a request has reached the service.
    QList<QByteArray> m_requests;

private:
    // Gathers the bytes of one request until the blank line that ends its headers, as TCP may
    // deliver them in several pieces. No body is read, which is enough for GET requests.
    void Serve(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // "GET /boundary?name=x HTTP/1.1" splits into three parts, and part 1 is the target. A
        // line without a space gives an empty target.
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = first.size() > 1 ? first[1] : QByteArray();
        // This ends the life of the string that request refers to. The target was copied out
        // before, and request must not be used below this line.
        m_pending.erase(socket);
        m_requests.append(target);
        // The target is logged above before it is held, so m_requests shows the request although
        // its client still waits.
        if (!m_held.isEmpty() && target == m_held) {
            m_waiting.emplace_back(socket, target);
            return;
        }
        Reply(socket, target);
    }
    // The length counts UTF-8 bytes, not characters, or a body with Chinese names would be cut
    // short. The Allow-Origin header lets a page from another origin read the answer.
    void Reply(QTcpSocket* socket, const QByteArray& target)
    {
        const auto it = m_answers.find(target);
        const int status = it == m_answers.end() ? 404 : it->second.first;
        const QByteArray body = it == m_answers.end() ? QByteArray() : it->second.second;
        socket->write("HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Access-Control-Allow-Origin: *\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the buffered bytes are written; abort() here would lose the answer.
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    std::map<QByteArray, std::pair<int, QByteArray>> m_answers;
    // The part of a request received so far for each socket, kept until its headers are complete.
    std::map<QTcpSocket*, QByteArray> m_pending;
    QByteArray m_held;
    std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> m_waiting;
};

// The path and query of a source's request for the name.
std::string Target(int source, const char* name)
{
    const std::string url = CPolyQueryReply::ArcgisQueryUrl("http://h", source, name).str();
    return url.substr(std::strlen("http://h"));
}

// A library of two levels: 北京 (two rings) and 北京郊区 (one) at level 1,
// 上海 at level 0.
void WriteLibrary(const std::string& program)
{
    // A failed ASSERT here leaves only this function, not the test that called it. Both database
    // objects go out of scope before a panel reads the library.
    CAdminPolyAdo level0, level1;
    ASSERT_EQ(level0.OpenLevelDatabase(0, program.c_str()), 1);
    ASSERT_EQ(level1.OpenLevelDatabase(1, program.c_str()), 1);
    ASSERT_TRUE(level0.AddRecord(0, "上海", {{{121.0f, 31.0f}, {121.5f, 31.0f}, {121.5f, 31.5f}}}));
    // The coordinates are multiples of 0.25, which a float holds exactly, so the tests can compare
    // them as doubles and as reply text without rounding.
    ASSERT_TRUE(level1.AddRecord(1, "北京", {{{116.0f, 39.5f}, {117.0f, 39.5f}, {117.0f, 40.5f}},
                                            {{115.5f, 40.0f}, {115.75f, 40.0f}, {115.75f, 40.25f}}}));
    ASSERT_TRUE(level1.AddRecord(1, "北京郊区", {{{116.5f, 40.5f}, {116.75f, 40.5f}}}));
}

// Unlike FakePolyPanel, it keeps the panel's own QueryPolygon and QueryPolygonResult and leaves
// out just the script window, so the real path to the library is tested.
class OfflinePanel : public CDlgSidepanePolyAdmin {
public:
    OfflinePanel(const char* cache, const char* program) : CDlgSidepanePolyAdmin(nullptr, cache, program) {}
    void CreateScriptWindow() override {}
};

} // namespace

TEST_F(PolyFrameTest, TheFrameAddsThePageWithItsControls)
{
    EXPECT_EQ(page->property("helpId").toUInt(), CDlgSidepanePolyAdmin::HELP_ID);
    EXPECT_EQ(page->findChild<QWidget*>("1128")->toolTip().toStdString(), "所选边界居中显示");
    EXPECT_EQ(page->findChild<QWidget*>("1105")->toolTip().toStdString(), "清除别的边界,只显示所选边界");
    EXPECT_EQ(page->m_btnQuery->text().toStdString(), "获取");
    ASSERT_EQ(page->m_cmbSource->count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(page->m_cmbSource->itemText(i).toStdString(), (std::vector<std::string>{"default", "省", "市", "县"})[size_t(i)]);
    // The hint shows in its colour while the edit is empty.
    EXPECT_EQ(page->m_edtName->text().toStdString(), "");
    // The hint is a placeholder and not text of the edit, so the edit's text above stays empty
    // while the hint is seen.
    EXPECT_EQ(page->m_edtName->placeholderText().toStdString(), CDlgSidepanePolyAdmin::HINT);
    EXPECT_EQ(page->m_edtName->palette().color(QPalette::PlaceholderText), QColor(200, 150, 60));
    // The tree above, the list below, both the page's width.
    EXPECT_LT(page->m_treePoly->geometry().bottom(), list->geometry().top());
    // QRect::bottom() is top + height - 1, so a list that reaches the page's lower edge ends at
    // height() - 1.
    EXPECT_EQ(list->geometry().bottom(), page->height() - 1);
    EXPECT_EQ(page->m_treePoly->width(), page->width());
}

TEST_F(PolyMapTest, TheSettingsAreReadAtTheStartAndWrittenAtEveryChange)
{
    // Written before the panel is built, because the panel has taken its settings over by the end
    // of its constructor.
    theRegFile->SetBool(CDlgSidepanePolyAdmin::CENTRE_KEY, 0);
    theRegFile->SetBool(CDlgSidepanePolyAdmin::CLEAR_KEY, 1);
    theRegFile->SetLong(CDlgSidepanePolyAdmin::SOURCE_KEY, 2);
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    EXPECT_EQ(panel.m_bCentre, 0);
    EXPECT_EQ(panel.m_bClear, 1);
    EXPECT_EQ(panel.m_nSource, 2);
    EXPECT_FALSE(panel.m_chkCentre->isChecked());
    EXPECT_EQ(panel.m_cmbSource->currentIndex(), 2);
    panel.m_chkCentre->click();
    // The default passed in these reads differs from the value expected, so a key that was not
    // there would fail the check instead of passing by its default.
    EXPECT_EQ(theRegFile->GetBool(CDlgSidepanePolyAdmin::CENTRE_KEY, 0), 1);
    panel.m_chkClear->click();
    EXPECT_EQ(theRegFile->GetBool(CDlgSidepanePolyAdmin::CLEAR_KEY, 1), 0);
    panel.m_cmbSource->setCurrentIndex(3);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the test emits
    // it to stand for that choice.
    emit panel.m_cmbSource->activated(3);
    EXPECT_EQ(theRegFile->GetLong(CDlgSidepanePolyAdmin::SOURCE_KEY, 0), 3);
}

TEST_F(PolyMapTest, TheScriptSourcePollsUntilAReplyAndHandsItsPolygonsToTheMap)
{
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    panel.m_cmbSource->setCurrentIndex(0);
    panel.m_chkClear->setChecked(false);
    panel.m_chkCentre->setChecked(true);
    // The empty edit and the hint itself are never asked.
    panel.OnQuery();
    panel.m_edtName->setText(CDlgSidepanePolyAdmin::HINT);
    panel.OnQuery();
    EXPECT_TRUE(panel.m_queries.empty());
    EXPECT_FALSE(panel.IsPolling());

    panel.m_edtName->setText("北京");
    emit panel.m_edtName->returnPressed();
    EXPECT_EQ(panel.m_queries, (std::vector<std::string>{"北京"}));
    EXPECT_TRUE(panel.IsPolling());
    // The fake has no result queued and returns 0, which means "not yet" and must keep the polling
    // alive.
    panel.OnPoll(); // nothing there yet
    EXPECT_TRUE(panel.IsPolling());
    // The layout is the count, then for each polygon its number of points, a colon and the points
    // as x,y, each closed by a semicolon. Here the second polygon has a single point and is
    // dropped, but it still uses up its number: the third becomes "北京-2", not "北京-1".
    panel.m_results.push_back("3;2:116,39;117,40;1:1,1;3:116.2,39.2;116.4,39.2;116.4,39.6;");
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsPolling(); }, 5000)) << "the timer polls";
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"北京", "北京-2"}));
    // The kept polygons span x from 116 to 117, the second lying inside the first, so the middle
    // is 116.5.
    EXPECT_NEAR(view->GetViewCenter().x, 116.5, 0.01);

    // "清除历史" off: the second query adds to the first.
    panel.m_edtName->setText("天津");
    panel.m_btnQuery->click();
    panel.m_results.push_back("1;2:117,39;118,39.5;");
    // Called directly instead of waiting for the timer; the reply is taken from the queue in this
    // call.
    panel.OnPoll();
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"北京", "北京-2", "天津"}));
    // A reply of no polygons ends polling and changes nothing.
    for (const char* reply : {"0;", ""}) {
        panel.OnQuery();
        panel.m_results.push_back(reply);
        panel.OnPoll();
        EXPECT_FALSE(panel.IsPolling());
        EXPECT_EQ(view->m_vecBoundaries.size(), 3u);
    }
    // A script window that cannot start: no polling.
    panel.m_nStart = 0;
    // The fake returns 0 from QueryPolygon here, and the panel must not start to poll for a reply
    // that cannot come.
    panel.OnQuery();
    EXPECT_FALSE(panel.IsPolling());
}

TEST_F(PolyMapTest, WithoutAServiceTheLibraryAnswersTheScriptSource)
{
    const auto program = testing_support::MakeTempFolder("polylibrary");
    WriteLibrary(Folder(program));
    // A service address would send the query elsewhere, so this must hold for the library to be
    // asked.
    ASSERT_TRUE(theServices->GetValue(SCRIPT_SERVICE_KEY).IsEmpty());
    OfflinePanel panel(Cache().c_str(), Folder(program).c_str());
    panel.m_cmbSource->setCurrentIndex(0);
    panel.m_chkClear->setChecked(true);
    panel.m_edtName->setText("北京");
    panel.OnQuery();
    EXPECT_TRUE(panel.IsPolling());
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsPolling(); }, 10000));
    // Every area whose name holds the text, with all its rings.
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"北京", "北京-1", "北京-2"}));
    ASSERT_EQ(view->m_vecBoundaries[1].m_vCoords.size(), 3u);
    EXPECT_DOUBLE_EQ(view->m_vecBoundaries[1].m_vCoords[2].x, 115.75);
    EXPECT_DOUBLE_EQ(view->m_vecBoundaries[1].m_vCoords[2].y, 40.25);
    EXPECT_EQ(view->m_vecBoundaries[2].m_vCoords.size(), 2u);

    // A name that matches nothing gives nothing and ends polling.
    panel.m_edtName->setText("纽约");
    panel.OnQuery();
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsPolling(); }, 10000));
    // The three polygons stay although "清除历史" is on: an empty reply does not clear the map.
    EXPECT_EQ(view->m_vecBoundaries.size(), 3u);
    // The reply in the script page's layout.
    EXPECT_EQ(CBoundaryOfflineQuery::BuildReply(Folder(program).c_str(), "上海", nullptr).str(),
              "1;3:121,31;121.5,31;121.5,31.5;");
    EXPECT_EQ(CBoundaryOfflineQuery::BuildReply(Folder(program).c_str(), "纽约", nullptr).str(), "");
    // A program folder without the library: nothing, and nothing made.
    const auto empty = testing_support::MakeTempFolder("polynolibrary");
    EXPECT_EQ(CBoundaryOfflineQuery::BuildReply(Folder(empty).c_str(), "北京", nullptr).str(), "");
    // Looking for the library must not create its folder as a side effect.
    EXPECT_FALSE(fs::exists(empty / "data"));
}

TEST_F(PolyMapTest, TheArcgisSourcesGetTheirPolygonsOnAWorker)
{
    LocalService service;
    // The address is set before the queries, and TearDown empties it again because the settings
    // file is shared by the whole run.
    ASSERT_TRUE(theServices->SetValue(CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY, service.Address().c_str()));
    service.Answer(Target(1, "河北"), Fixture("two-features.js"));
    service.Answer(Target(2, "O'Neil"), Fixture("feature-of-two-rings.js"));
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    panel.m_chkClear->setChecked(true);
    panel.m_chkCentre->setChecked(true);
    panel.m_cmbSource->setCurrentIndex(1);
    panel.m_edtName->setText("河北");
    panel.OnQuery();
    // The user interface goes on while the request runs, under the wait cursor.
    EXPECT_TRUE(panel.IsWaiting());
    // ASSERT and not EXPECT, as the next line dereferences the pointer.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_FALSE(panel.IsPolling());
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsWaiting(); }, 20000));
    // Qt stacks override cursors, so null means that each one set was also restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"河北", "河北-1"}));
    EXPECT_NEAR(view->GetViewCenter().x, 116.8, 0.01); // fitted to both
    // The ArcGIS sources bypass QueryPolygon, so the fake has recorded nothing.
    EXPECT_TRUE(panel.m_queries.empty());

    // "清除历史" off: a second query, with a quote, adds to the first.
    panel.m_chkClear->setChecked(false);
    panel.m_chkCentre->setChecked(false);
    panel.m_cmbSource->setCurrentIndex(2);
    panel.m_edtName->setText("O'Neil");
    // Taken before the query: with centring off, the new polygons must leave the view where it is.
    const CVec3Temp<double> centre = view->GetViewCenter();
    panel.OnQuery();
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsWaiting(); }, 20000));
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"河北", "河北-1", "O'Neil", "O'Neil-1"}));
    EXPECT_DOUBLE_EQ(view->GetViewCenter().x, centre.x);
    EXPECT_TRUE(service.m_requests.contains(QByteArray::fromStdString(Target(2, "O'Neil"))));
}

TEST_F(PolyMapTest, AnArcgisErrorOrAClosedPortGivesNothingWhileTheWindowGoesOn)
{
    LocalService service;
    service.Answer(Target(3, "县"), "server error", 500);
    // A port nobody listens on.
    QTcpServer closed;
    // Listening briefly gets a free port number from the system; once closed, a connection to it
    // is refused.
    closed.listen(QHostAddress::LocalHost, 0);
    const std::string closedAddress = "http://127.0.0.1:" + std::to_string(closed.serverPort());
    closed.close();
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    std::vector<CDIPolygon> before = {Polygon("old", {{1, 1}, {2, 2}})};
    // A polygon already on the map shows that a failed query neither adds nor clears.
    view->SetBoundaryPolygons(before, 1, 0);
    // Two kinds of failure take the same way: an answer with status 500 and a connection that is
    // refused.
    for (const std::string& base : {service.Address(), closedAddress}) {
        ASSERT_TRUE(theServices->SetValue(CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY, base.c_str()));
        panel.m_cmbSource->setCurrentIndex(3);
        panel.m_edtName->setText("县");
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        // With interval 0 the timer fires whenever the event loop runs, so ticks would stay at 0
        // if the thread were blocked until the answer came.
        tick.start(0);
        panel.OnQuery();
        // The request runs on: the query returned without its answer.
        EXPECT_TRUE(panel.IsWaiting()) << base;
        ASSERT_TRUE(SpinUntil([&] { return !panel.IsWaiting(); }, 20000)) << base;
        EXPECT_GT(ticks, 0) << "a timer fired during the wait";
        EXPECT_EQ(KeptNames(), (std::vector<std::string>{"old"})) << base;
    }
}

TEST_F(PolyMapTest, TheAnswerToAnOlderQueryIsDropped)
{
    LocalService service;
    ASSERT_TRUE(theServices->SetValue(CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY, service.Address().c_str()));
    service.Answer(Target(1, "旧"), Fixture("two-features.js"));
    service.Answer(Target(1, "新"), Fixture("last-ring-cut-one.js"));
    service.Hold(Target(1, "旧"));
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    // With clearing off, an old answer let through would add its polygons beside the new one and
    // show in the names below.
    panel.m_chkClear->setChecked(false);
    panel.m_cmbSource->setCurrentIndex(1);
    panel.m_edtName->setText("旧");
    panel.OnQuery();
    // The old request must have reached the service before the next query starts, or nothing would
    // be held and the test would prove nothing.
    ASSERT_TRUE(SpinUntil([&] { return service.m_requests.size() == 1; }, 20000));
    panel.m_edtName->setText("新");
    panel.OnQuery();
    // The waiting ends with the newer answer, while the older request is still held.
    ASSERT_TRUE(SpinUntil([&] { return !panel.IsWaiting(); }, 20000));
    service.Release();
    // Time for the old answer to come, were it still awaited.
    QTest::qWait(300);
    EXPECT_EQ(KeptNames(), (std::vector<std::string>{"新"}));
}

TEST_F(PolyMapTest, AnArcgisSourceWithoutAnAddressSaysSo)
{
    // The key is shipped empty under its comment.
    const auto shipped = testing_support::ReadFileBytes(testing_support::SourceFolder() / ".." / ".." / "data" /
                                                        CServices::FILE_NAME);
    const std::string text(shipped.begin(), shipped.end());
    const std::string line = std::string("\n") + CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY + "=\n";
    // The search text has a line break on both sides of "key=", so it matches only a whole line
    // with an empty value.
    const size_t at = text.find(line);
    ASSERT_NE(at, std::string::npos);
    // The left side finds the last line up to here that starts with "; ", the right side the start
    // of the line just above the key. In "x\n; c\nKEY=\n" the key's line break is at 5 and both
    // sides give 1.
    EXPECT_EQ(text.rfind("\n; ", at), text.rfind('\n', at - 1)) << "a comment line right above";
    ASSERT_TRUE(theServices->GetValue(CDlgSidepanePolyAdmin::ARCGIS_SERVICE_KEY).IsEmpty());
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    panel.m_cmbSource->setCurrentIndex(2);
    panel.m_edtName->setText("石家庄");
    // Must be in place before the query, because the message is shown inside OnQuery().
    testing_support::ScopedMessageBoxAnswers answers;
    panel.OnQuery();
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text.str(), CDlgSidepanePolyAdmin::NO_ARCGIS_SERVICE);
    EXPECT_FALSE(panel.IsWaiting());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(PolyMapTest, TheSplitterMovesTheTreeAndTheListWithinItsLimits)
{
    FakePolyPanel panel(Cache().c_str(), Program().c_str());
    panel.resize(240, 500);
    panel.show();
    QCoreApplication::processEvents();
    const int top = panel.m_nTreeTop;
    // The middle of the strip between tree and list, where the splitter is gripped.
    const int gap = (panel.m_treePoly->geometry().bottom() + panel.m_lstRegion->geometry().top()) / 2;
    // The move events are built by hand so that each states its buttons: none for hovering, the
    // left one for dragging.
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, gap), panel.mapToGlobal(QPointF(100, gap)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &hover);
    EXPECT_EQ(panel.cursor().shape(), theRes->m_hCursor115.shape());
    QTest::mousePress(&panel, Qt::LeftButton, {}, QPoint(100, gap));
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 300), panel.mapToGlobal(QPointF(100, 300)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &move);
    // The split at y = 300 leaves 2 pixels free on either side: the tree's last row is 297 and the
    // list starts at 302, with 500 - 302 = 198 rows.
    EXPECT_EQ(panel.m_treePoly->geometry(), QRect(0, top, 240, 300 - top - 2));
    EXPECT_EQ(panel.m_lstRegion->geometry(), QRect(0, 302, 240, 500 - 302));
    // Beyond the limits nothing moves.
    for (int y : {top - 1, 500 - 10}) {
        // The first y lies above the tree's top, the second 10 pixels from the page's lower edge;
        // both leave the list at 302.
        QMouseEvent beyond(QEvent::MouseMove, QPointF(100, y), panel.mapToGlobal(QPointF(100, y)), Qt::NoButton,
                           Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&panel, &beyond);
        EXPECT_EQ(panel.m_lstRegion->geometry().top(), 302) << y;
    }
    QTest::mouseRelease(&panel, Qt::LeftButton, {}, QPoint(100, 300));
    // Once released, a move does not split.
    QMouseEvent after(QEvent::MouseMove, QPointF(100, 200), panel.mapToGlobal(QPointF(100, 200)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&panel, &after);
    // A drag still active would have put the list at 202.
    EXPECT_EQ(panel.m_lstRegion->geometry().top(), 302);
    // A wider page: the tree keeps its height, the list its place below.
    panel.resize(300, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel.m_treePoly->geometry(), QRect(0, top, 300, 300 - top - 2));
    // The added height goes to the list alone, which grows from 198 to 298 rows.
    EXPECT_EQ(panel.m_lstRegion->geometry(), QRect(0, 302, 300, 600 - 302));
}

// ------------------------------------------------------------ the real script page

namespace {

// The program's own page sources, readable in the repository.
void* ReadPageSource(const char* name, size_t* length)
{
    // Stands in for LoadCryptData, so it must keep that function's signature.
    const auto bytes = testing_support::ReadFileBytes(testing_support::SourceFolder() / ".." / ".." / "data" /
                                                      "pages" / (std::string(name) + ".html"));
    if (bytes.empty())
        return nullptr;
    // One byte more than the file for a closing zero, which *length does not count. The buffer
    // comes from malloc and is left to the caller; nothing here keeps it.
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    static_cast<char*>(copy)[bytes.size()] = 0;
    if (length)
        *length = bytes.size();
    return copy;
}

class ScriptPanel : public CDlgSidepanePolyAdmin {
public:
    ScriptPanel(const char* cache, const char* program) : CDlgSidepanePolyAdmin(nullptr, cache, program) {}
    // Null when the panel has no script window or it is of another class, hence the ASSERT before
    // its use.
    CHtmlWnd* Script() const { return dynamic_cast<CHtmlWnd*>(m_pHtml.get()); }
};

} // namespace

TEST_F(PolyMapTest, TheScriptSourceAsksTheServiceThroughTheBoundaryPage)
{
    LocalService service;
    // The name is asked for as percent-encoded UTF-8, three bytes for each of the two characters.
    service.Answer("/boundary?name=%E5%8C%97%E4%BA%AC", "2;3:116,39.5;117,39.5;117,40.5;2:115,40;115.5,40.5;");
    const LOADCRYPTDATA savedLoader = LoadCryptData;
    // Replaced before the panel exists, so that its script window loads the page through this
    // reader.
    LoadCryptData = &ReadPageSource;
    ASSERT_TRUE(theServices->SetValue(SCRIPT_SERVICE_KEY, service.Address().c_str()));
    {
        // The library folder is empty, so the polygons found below can come only from the service.
        const auto library = testing_support::MakeTempFolder("polyunused");
        ScriptPanel panel(Cache().c_str(), Folder(library).c_str());
        panel.resize(240, 400);
        panel.show();
        ASSERT_NE(panel.Script(), nullptr);
        // Both ids are set once the page is ready for calls; a query sent earlier would have no
        // page to answer it.
        ASSERT_TRUE(SpinUntil([&] { return panel.Script()->m_idQuerPolygon && panel.Script()->m_idPolygonResult; }))
            << "the boundary page never got ready";
        panel.m_cmbSource->setCurrentIndex(0);
        panel.m_chkClear->setChecked(true);
        panel.m_edtName->setText("北京");
        panel.OnQuery();
        EXPECT_TRUE(panel.IsPolling());
        ASSERT_TRUE(SpinUntil([&] { return !panel.IsPolling(); }));
        EXPECT_EQ(KeptNames(), (std::vector<std::string>{"北京", "北京-1"}));
        EXPECT_TRUE(service.m_requests.contains("/boundary?name=%E5%8C%97%E4%BA%AC"));

        // The service knows nothing of that name (404): nothing, polling ends.
        panel.m_edtName->setText("纽约");
        panel.OnQuery();
        ASSERT_TRUE(SpinUntil([&] { return !panel.IsPolling(); }));
        // A 404 ends the polling like an empty reply and, although clearing is on, leaves the
        // earlier polygons.
        EXPECT_EQ(KeptNames(), (std::vector<std::string>{"北京", "北京-1"}));
    }
    // Put back after the inner block has destroyed the panel, so the script window never outlives
    // the reader it was started with.
    LoadCryptData = savedLoader;
}
