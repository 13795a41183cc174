// The bus-line page end to end: the real script window with the program's
// bus-line page, asking a bus-line service played by a server on 127.0.0.1.

#include "app/panels/tests/BusLineFixture.h"
#include "testing/WebEngineTesting.h"

#include "basekit/FileUtil.h"
#include "opt/HtmlWnd.h"
#include "opt/Services.h"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

using namespace bus_testing;

namespace {

using testing_support::SpinUntil;

// WebEngine starts as root only with its sandbox off; before any view exists.
const bool g_sandboxOff = [] {
    // As the initialiser of a namespace-scope constant this runs during static initialisation,
    // ahead of main and so ahead of the fixtures; the bool only gives the lambda something to
    // initialise.
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();

// The program's own page sources, readable in the repository.
void* ReadPageSource(const char* name, size_t* length)
{
    const auto bytes = testing_support::ReadFileBytes(testing_support::SourceFolder() / ".." / ".." / "data" /
                                                      "pages" / (std::string(name) + ".html"));
    // Empty contents are reported as null, and *length is then left as it was.
    if (bytes.empty())
        return nullptr;
    // The buffer comes from malloc and passes to the caller. One extra byte holds a closing zero
    // that *length leaves out: a page of 10 bytes takes 11 and reports 10.
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    static_cast<char*>(copy)[bytes.size()] = 0;
    if (length)
        *length = bytes.size();
    return copy;
}

// Fixed answers by request target; anything else is 404.
class LocalBusService {
public:
    LocalBusService()
    {
        // Port 0 lets the system pick a free port, so Address() has its value only once listen()
        // has run. The fixture relies on this when it writes the address into its services file.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One newConnection signal can stand for several waiting sockets, hence the loop until
            // null.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }
    // The target must match the request byte for byte, percent-encoding and parameter order
    // included. A second answer for the same target replaces the first.
    void Answer(const QByteArray& target, const QByteArray& body) { m_answers[target] = body; }
    QList<QByteArray> m_requests;

private:
    // Runs on each readyRead and collects the pieces until the blank line that ends the headers,
    // so a request split over several packets is answered once. For "GET /busline?x HTTP/1.1" the
    // split at spaces gives the target as the second piece.
    void Serve(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = first.size() > 1 ? first[1] : QByteArray();
        // Ends the life of the reference request, so the target has to be copied out before this
        // line.
        m_pending.erase(socket);
        m_requests.append(target);
        const auto it = m_answers.find(target);
        const QByteArray status = it == m_answers.end() ? "404 Not Found" : "200 OK";
        const QByteArray body = it == m_answers.end() ? QByteArray() : it->second;
        // The page's script comes from another origin than this server, so the browser engine
        // needs the allow-origin header to let it read the reply. Content-Length counts UTF-8
        // bytes, not characters.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Access-Control-Allow-Origin: *\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Closes after the written bytes have gone out; the disconnected signal then deletes the
        // socket.
        socket->disconnectFromHost();
    }
    QTcpServer m_server;
    std::map<QByteArray, QByteArray> m_answers;
    std::map<QTcpSocket*, QByteArray> m_pending;
};

// The page with its real script window and query.
class ServicePanel : public CDlgSidepaneBusline {
public:
    explicit ServicePanel(const char* cache) : CDlgSidepaneBusline(nullptr, cache) {}
    // Null when the panel holds some other kind of window or none, which the test asserts against
    // before using it.
    CHtmlWnd* Script() const { return dynamic_cast<CHtmlWnd*>(m_pHtml.get()); }
    bool Polling() const { return m_nTimer != 0; }
};

class BusServiceTest : public BusMapTest {
protected:
    void SetUp() override
    {
        BusMapTest::SetUp();
        m_savedLoader = LoadCryptData;
        LoadCryptData = &ReadPageSource;
        const auto folder = testing_support::MakeTempFolder("busservices");
        // The file must hold the server's address before CServices is built from this folder. Both
        // globals are in place before a test creates its page.
        std::ofstream(folder / CServices::FILE_NAME) << "ScriptPageService=" << m_service.Address() << "\n";
        m_services = std::make_unique<CServices>((folder.string() + "/").c_str());
        m_savedServices = theServices;
        theServices = m_services.get();
    }
    void TearDown() override
    {
        // The page goes first, while the loader and services it was created with are still
        // installed. The globals are restored before m_services is destroyed with the fixture, so
        // theServices does not dangle.
        m_page.reset();
        theServices = m_savedServices;
        LoadCryptData = m_savedLoader;
        BusMapTest::TearDown();
    }

    LocalBusService m_service;
    std::unique_ptr<ServicePanel> m_page;
    LOADCRYPTDATA m_savedLoader = nullptr;
    std::unique_ptr<CServices> m_services;
    CServices* m_savedServices = nullptr;
};

} // namespace

TEST_F(BusServiceTest, BeijingLine113IsAskedParsedShownAndKept)
{
    // The city is expected as percent-encoded UTF-8, three bytes for each of the two characters.
    m_service.Answer("/busline?city=%E5%8C%97%E4%BA%AC&line=113", kReply113);
    m_page = std::make_unique<ServicePanel>(Folder(m_cache).c_str());
    m_page->resize(300, 500);
    m_page->show();
    ASSERT_NE(m_page->Script(), nullptr);
    // The page loads through the event loop, so the test has to spin until both ids are nonzero
    // before it asks anything.
    ASSERT_TRUE(SpinUntil([&] { return m_page->Script()->m_idQuerBusLine && m_page->Script()->m_idBusResult; }))
        << "the bus-line page never got ready";
    m_page->m_chkAutoCentre->setChecked(true);
    m_page->m_cmbCity->setEditText("北京");
    m_page->m_cmbLine->setEditText("113");
    m_page->m_cmbLine->lineEdit()->setFocus();
    emit m_page->m_cmbLine->lineEdit()->returnPressed();
    // The query returns at once and the reply arrives later through the event loop. Until the
    // timer is gone the city box stays locked.
    EXPECT_TRUE(m_page->Polling());
    EXPECT_FALSE(m_page->m_cmbCity->isEnabled());
    ASSERT_TRUE(SpinUntil([&] { return !m_page->Polling(); }));
    EXPECT_TRUE(m_page->m_cmbCity->isEnabled());
    ASSERT_EQ(m_page->m_lstStations->topLevelItemCount(), 3);
    EXPECT_EQ(m_page->m_lstStations->topLevelItem(1)->text(1).toStdString(), "天安门");
    ASSERT_NE(view->m_pBusLine, nullptr);
    EXPECT_EQ(view->m_pBusLine->m_strName.str(), "113路");
    EXPECT_NEAR(view->GetViewCenter().x, 116.4, 0.05);
    EXPECT_TRUE(std::filesystem::exists(m_cache / "-1.bls"));
    EXPECT_TRUE(std::filesystem::exists(m_cache / "0.bls"));

    // A line the service does not know: empty list, nothing on the map.
    m_page->m_cmbLine->setEditText("999");
    // No answer is registered for 999, so the server sends a 404 with an empty body, and the
    // previous line must disappear from both list and map.
    m_page->OnQuery();
    ASSERT_TRUE(SpinUntil([&] { return !m_page->Polling(); }));
    EXPECT_EQ(m_page->m_lstStations->topLevelItemCount(), 0);
    EXPECT_EQ(view->m_pBusLine, nullptr);
    // Shows that the empty result followed a real request and was not produced without asking.
    EXPECT_TRUE(m_service.m_requests.contains("/busline?city=%E5%8C%97%E4%BA%AC&line=999"));
}
