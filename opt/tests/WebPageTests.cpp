// The script browser window with real WebEngine pages: the program's own
// pages "bdcd", "bdbl" and "bpyg" from data/pages, and a web service played
// by a small HTTP server on 127.0.0.1.

#include "opt/HtmlWnd.h"
#include "testing/WebEngineTesting.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/Services.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>

namespace {

// WebEngine starts as root only with its sandbox off. CTest sets this too;
// here it also holds when the program is run by hand. Before any view exists.
const bool g_sandboxOff = [] {
    // Runs during static initialisation, so before main() and before a test can create a window.
    testing_support::TurnOffWebEngineSandbox();
    return true;
}();

// Pages replaced for one test, by data file name.
std::map<std::string, std::string> g_pageOverrides;

// The loader hook for these tests: the readable page sources of the repository.
void* ReadPageSource(const char* name, size_t* length)
{
    std::string text;
    // The key is the name without ".html", so "bdbl" replaces bdbl.html.
    if (auto it = g_pageOverrides.find(name); it != g_pageOverrides.end()) {
        text = it->second;
    } else {
        const auto bytes =
            testing_support::ReadFileBytes(testing_support::SourceFolder() / ".." / "data" / "pages" / (std::string(name) + ".html"));
        text.assign(bytes.begin(), bytes.end());
    }
    // An empty page counts as missing, whether it comes from the disk or from an override.
    if (text.empty())
        return nullptr;
    // The copy comes from malloc, so whoever takes it over has to release it with free(). It
    // includes the closing NUL, which the reported length leaves out.
    void* copy = std::malloc(text.size() + 1);
    std::memcpy(copy, text.c_str(), text.size() + 1);
    if (length)
        *length = text.size();
    return copy;
}

// Runs the event loop until the condition holds; false when it did not
// within the bound (so that a broken page fails the test instead of hanging).
template <class Condition>
bool SpinUntil(Condition condition, int boundMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested first, so one that already holds returns without handling an event.
    // The time is looked at only between tests of the condition; a condition that itself spins can
    // therefore run past the bound.
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// A web service on 127.0.0.1: fixed answers by path (query included), every
// request target recorded. Answers allow any origin, as the service must for
// pages loaded from the program folder.
class LocalHttpServer {
public:
    LocalHttpServer()
    {
        // Port 0 lets the system choose a free one, which Address() then reports. The server works
        // on the test's own thread, so it answers only while the event loop runs, as in SpinUntil.
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // With the socket as context, the connection goes away together with it.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Serve(socket); });
                // Deleted later, not at once, because the socket is still sending this very
                // signal.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Address() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }
    // The target must match the request line byte for byte, with its query and percent-encoding. A
    // second answer for the same target replaces the first.
    void Answer(const QByteArray& target, const QByteArray& body) { m_answers[target] = body; }
    const QList<QByteArray>& Requests() const { return m_requests; }

private:
    void Serve(QTcpSocket* socket)
    {
        // A request can arrive in pieces, so the bytes are gathered per socket until the blank
        // line that ends the headers. A body is not waited for, which suits GET requests.
        QByteArray& request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n"))
            return;
        // "GET /lib.js HTTP/1.1" splits into three parts, and the second is the target.
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        const QByteArray target = first.size() > 1 ? first[1] : QByteArray();
        // Ends the life of the bytes that the request reference names; target has its own hold on
        // its data and stays valid.
        m_pending.erase(socket);
        // Recorded before the answer is looked up, so targets that get a 404 are listed as well.
        m_requests.append(target);
        const auto it = m_answers.find(target);
        const QByteArray status = it == m_answers.end() ? "404 Not Found" : "200 OK";
        const QByteArray body = it == m_answers.end() ? QByteArray() : it->second;
        // Content-Length is the size in bytes, as HTTP wants it; for Chinese text in UTF-8 that is
        // more than the number of characters.
        socket->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain; charset=utf-8\r\n"
                      "Access-Control-Allow-Origin: *\r\nContent-Length: " + QByteArray::number(body.size()) +
                      "\r\nConnection: close\r\n\r\n" + body);
        // Closes only after the waiting bytes have been written, so the answer is not cut off.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QByteArray, QByteArray> m_answers;
    std::map<QTcpSocket*, QByteArray> m_pending;
    QList<QByteArray> m_requests;
};

// A port nothing listens on.
quint16 ClosedPort()
{
    QTcpServer probe;
    // The system picks a free port and gets it back at once, so a connection to it is refused.
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// The provider's Mercator in C++, the same published formulas the page uses.
struct BaiduMercator {
    // Lower limits of the bands, in metres here and in degrees below. Row i of a coefficient table
    // belongs to limit i, so the limits have to stay in falling order.
    static constexpr double MCBAND[6] = {12890594.86, 8362377.87, 5591021, 3481989.83, 1678043.12, 0};
    static constexpr double LLBAND[6] = {75, 60, 45, 30, 15, 0};
    // In each row, entries 0 and 1 give the straight line for x, 2 to 8 the polynomial for y, and
    // 9 the divisor that scales y first. LL2MC has the same layout for the other direction.
    static constexpr double MC2LL[6][10] = {
        {1.410526172116255e-8, 0.00000898305509648872, -1.9939833816331, 200.9824383106796, -187.2403703815547,
         91.6087516669843, -23.38765649603339, 2.57121317296198, -0.03801003308653, 17337981.2},
        {-7.435856389565537e-9, 0.000008983055097726239, -0.78625201886289, 96.32687599759846, -1.85204757529826,
         -59.36935905485877, 47.40033549296737, -16.50741931063887, 2.28786674699375, 10260144.86},
        {-3.030883460898826e-8, 0.00000898305509983578, 0.30071316287616, 59.74293618442277, 7.357984074871,
         -25.38371002664745, 13.45380521110908, -3.29883767235584, 0.32710905363475, 6856817.37},
        {-1.981981304930552e-8, 0.000008983055099779535, 0.03278182852591, 40.31678527705744, 0.65659298677277,
         -4.44255534477492, 0.85341911805263, 0.12923347998204, -0.04625736007561, 4482777.06},
        {3.09191371068437e-9, 0.000008983055096812155, 0.00006995724062, 23.10934304144901, -0.00023663490511,
         -0.6321817810242, -0.00663494467273, 0.03430082397953, -0.00466043876332, 2555164.4},
        {2.890871144776878e-9, 0.000008983055095805407, -3.068298e-8, 7.47137025468032, -0.00000353937994,
         -0.02145144861037, -0.00001234426596, 0.00010322952773, -0.00000323890364, 826088.5}};
    static constexpr double LL2MC[6][10] = {
        {-0.0015702102444, 111320.7020616939, 1704480524535203, -10338987376042340, 26112667856603880,
         -35149669176653700, 26595700718403920, -10725012454188240, 1800819912950474, 82.5},
        {0.0008277824516172526, 111320.7020463578, 647795574.6671607, -4082003173.641316, 10774905663.51142,
         -15171875531.51559, 12053065338.62167, -5124939663.577472, 913311935.9512032, 67.5},
        {0.00337398766765, 111320.7020202162, 4481351.045890365, -23393751.19931662, 79682215.47186455,
         -115964993.2797253, 97236711.15602145, -43661946.33752821, 8477230.501135234, 52.5},
        {0.00220636496208, 111320.7020209128, 51751.86112841131, 3796837.749470245, 992013.7397791013,
         -1221952.21711287, 1340652.697009075, -620943.6990984312, 144416.9293806241, 37.5},
        {-0.0003441963504368392, 111320.7020576856, 278.2353980772752, 2485758.690035394, 6070.750963243378,
         54821.18345352118, 9540.606633304236, -2710.55326746645, 1405.483844121726, 22.5},
        {-0.0003218135878613132, 111320.7020701615, 0.00369383431289, 823725.6402795718, 0.46104986909093,
         2351.343141331292, 1.58060784298199, 8.77738589078284, 0.37238884252424, 7.45}};

    static void Convert(double x, double y, const double* f, double& ox, double& oy)
    {
        // Both results are computed from absolute values and get the sign of their input at the
        // end, so x and -x give mirrored results.
        ox = f[0] + f[1] * std::fabs(x);
        const double c = std::fabs(y) / f[9];
        oy = f[2] + f[3] * c + f[4] * c * c + f[5] * c * c * c + f[6] * c * c * c * c + f[7] * c * c * c * c * c +
             f[8] * c * c * c * c * c * c;
        ox = x < 0 ? -ox : ox;
        oy = y < 0 ? -oy : oy;
    }
    static void ToMercator(double lng, double lat, double& x, double& y)
    {
        // Because of this limit the row for 75 degrees and above is never chosen.
        lat = std::clamp(lat, -74.0, 74.0);
        const double* f = nullptr;
        // Takes the first limit that the latitude reaches: 39.915 is below 45 but not below 30, so
        // row 3 applies and y is scaled to 39.915 / 37.5 = 1.0644.
        for (int i = 0; i < 6 && !f; ++i)
            if (lat >= LLBAND[i])
                f = LL2MC[i];
        for (int i = 5; i >= 0 && !f; --i)
            if (lat <= -LLBAND[i])
                f = LL2MC[i];
        Convert(lng, lat, f, x, y);
    }
    static void ToLongitudeLatitude(double x, double y, double& lng, double& lat)
    {
        const double* f = MC2LL[5];
        // The same search by metres: 4825923.77 is below 5591021 but not below 3481989.83, so row
        // 3 again, scaled by 4482777.06.
        for (int i = 0; i < 6; ++i)
            if (std::fabs(y) >= MCBAND[i]) {
                f = MC2LL[i];
                break;
            }
        Convert(x, y, f, lng, lat);
    }
};

// Gives each test its own services file and the readable pages through the globals theServices and
// LoadCryptData, and puts the loader back afterwards. Tests set services and overrides first, then
// create a window, and run the event loop while they wait for it.
class WebPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogToStderr(false);
        m_savedLoader = LoadCryptData;
        LoadCryptData = &ReadPageSource;
        // The program folder with the services file the install ships.
        const auto folder = testing_support::MakeTempFolder("services");
        // Tests change settings, so they work on a copy and leave the repository's file alone.
        // copy_file fails if the target exists, so the folder must not hold one yet.
        std::filesystem::copy_file(testing_support::SourceFolder() / ".." / "data" / "services.ini",
                                   folder / CServices::FILE_NAME);
        m_services = std::make_unique<CServices>((folder.string() + "/").c_str());
        theServices = m_services.get();
    }
    void TearDown() override
    {
        // Cleared before the object is deleted, so the global never points to freed memory. The
        // windows are locals of the test bodies and are already gone by now.
        theServices = nullptr;
        m_services.reset();
        LoadCryptData = m_savedLoader;
        // Otherwise the next test would get this one's replacement page instead of the real one.
        g_pageOverrides.clear();
        LogToStderr(true);
    }

    // A window of the mode whose page is loaded and has its functions.
    void CreateReady(CHtmlWnd& wnd, int mode)
    {
        // A failed ASSERT leaves only this helper; the test that called it goes on.
        ASSERT_EQ(wnd.Create(mode), 1);
        // The ids stay 0 until the page's functions are found. A replacement page for mode 1 must
        // therefore define both the query and the result function, even if one of them does
        // nothing.
        ASSERT_TRUE(SpinUntil([&] {
            return mode == 0 ? wnd.m_idCoordPixel && wnd.m_idPixelCoord
                             : mode == 1 ? wnd.m_idBusResult && wnd.m_idQuerBusLine
                                         : wnd.m_idPolygonResult && wnd.m_idQuerPolygon;
        })) << "page of mode " << mode << " never got ready";
    }

    // Polls the page's GetQueryResult as the panels do, until it answers.
    int PollResult(CHtmlWnd& wnd, int mode, CString& text)
    {
        // 0 means that the query is still running, so 0 is also what the caller gets when the time
        // runs out.
        int rc = 0;
        SpinUntil([&] {
            rc = mode == 1 ? wnd.QueryBuslineResult(text) : wnd.QueryPolygonResult(text);
            return rc != 0;
        });
        return rc;
    }

    std::unique_ptr<CServices> m_services;
    LOADCRYPTDATA m_savedLoader = nullptr;
};

} // namespace

TEST_F(WebPage, CoordinatePageAnswersWithTheProvidersFormulas)
{
    CHtmlWnd wnd;
    wnd.SetName("Baidu Coord");
    CreateReady(wnd, 0);

    struct Row {
        double lng, lat;
        // Rows with NAN are compared only with the C++ formulas above, not with published metres.
        double mx, my; // Mercator metres of a published example, or NAN
    } rows[] = {
        {116.404, 39.915, 12958175.0, 4825923.77}, // Beijing, Tian'anmen
        {121.499, 31.240, 13525353.98, 3641593.36}, // Shanghai, the Bund
        {114.0579, 22.5431, NAN, NAN},
        {87.6168, 43.8256, NAN, NAN},
        {-74.0060, 40.7128, NAN, NAN},
        {91.1322, 29.6604, NAN, NAN},
        {0, 0, NAN, NAN},
    };
    for (const auto& r : rows) {
        double ex = 0, ey = 0;
        BaiduMercator::ToMercator(r.lng, r.lat, ex, ey);
        double x = 0, y = 0;
        ASSERT_EQ(wnd.CoordinatePixel(r.lng, r.lat, x, y), 1) << r.lng << "," << r.lat;
        EXPECT_NEAR(x, ex, 1e-6) << r.lng << "," << r.lat;
        EXPECT_NEAR(y, ey, 1e-6) << r.lng << "," << r.lat;
        // A comparison with NAN is false, so EXPECT_NEAR would fail for the rows without published
        // values.
        if (!std::isnan(r.mx)) {
            EXPECT_NEAR(x, r.mx, 0.01);
            EXPECT_NEAR(y, r.my, 0.01);
        }
        // And back: PixelCoordinate takes the same metres.
        double lng = 0, lat = 0, elng = 0, elat = 0;
        // Fed with the page's own x and y, so that both inverse conversions start from the same
        // input.
        BaiduMercator::ToLongitudeLatitude(x, y, elng, elat);
        ASSERT_EQ(wnd.PixelCoordinate(x, y, lng, lat), 1);
        EXPECT_NEAR(lng, elng, 1e-9);
        EXPECT_NEAR(lat, elat, 1e-9);
        // Looser than the check before, because the tables for the two directions are separate
        // approximations and don't undo each other exactly.
        EXPECT_NEAR(lng, r.lng, 1e-4);
        EXPECT_NEAR(lat, r.lat, 1e-4);
    }
}

TEST_F(WebPage, WorkerThreadGetsThePagesPixelsInTime)
{
    CHtmlWnd wnd;
    CreateReady(wnd, 0);
    double a = 116.404, b = 39.915;
    // -1 stands for "not finished"; the worker overwrites it with the result of the call.
    std::atomic<int> rc{-1};
    // The call has to come from another thread while this one runs the event loop, since the
    // page's answer arrives through that loop. Joining at once would block it.
    std::thread worker([&] { rc = wnd.GetCoordinatePixelFromThread(a, b); });
    // The bound only keeps a broken call from hanging the test; the call's
    // own time-out ends it first.
    EXPECT_TRUE(SpinUntil([&] { return rc != -1; }, 2 * CHtmlWnd::INVOKE_TIMEOUT_MS));
    worker.join();
    double ex = 0, ey = 0;
    BaiduMercator::ToMercator(116.404, 39.915, ex, ey);
    EXPECT_EQ(rc, 1);
    // The call replaces the degrees in a and b with pixels, which are half the metres: 12958175
    // becomes about 6479087.5. Both are read only after the join, as the worker writes them.
    EXPECT_NEAR(a, ex / 2, 1e-6);
    EXPECT_NEAR(b, ey / 2, 1e-6);
}

TEST_F(WebPage, BusLineQueryGetsTheServiceAnswer)
{
    LocalHttpServer server;
    // Line breaks and Chinese text are included to show that the answer arrives unchanged.
    const QByteArray reply = "北京:\n1\n1路(公主坟-四惠)\n:2\n116.3,39.9;116.4,39.9;:1\n公主坟:116.3,39.9;";
    // The city is 北京 in percent-encoded UTF-8. If the page encoded it otherwise, the server would
    // answer 404 and the text would stay empty.
    server.Answer("/busline?city=%E5%8C%97%E4%BA%AC&line=1", reply);
    ASSERT_TRUE(m_services->SetValue(SCRIPT_SERVICE_KEY, server.Address().toUtf8().constData()));

    CHtmlWnd wnd;
    CreateReady(wnd, 1);
    CString text;
    EXPECT_EQ(wnd.QueryBuslineResult(text), 1) << "nothing asked yet: finished without result";
    ASSERT_EQ(wnd.QueryBusline("北京", "1"), 1);
    EXPECT_EQ(PollResult(wnd, 1, text), 1);
    EXPECT_EQ(text, CString(reply.constData()));
}

TEST_F(WebPage, BoundaryQueryGetsTheServiceAnswer)
{
    LocalHttpServer server;
    const QByteArray reply = "1;3:116.1,39.1;116.2,39.1;116.2,39.2;";
    server.Answer("/boundary?name=%E6%B5%B7%E6%B7%80%E5%8C%BA", reply);
    // The closing slash is deliberate: the page must not double it, because "//boundary" would
    // match no answer.
    ASSERT_TRUE(m_services->SetValue(SCRIPT_SERVICE_KEY, (server.Address() + "/").toUtf8().constData()));

    CHtmlWnd wnd;
    CreateReady(wnd, 2);
    ASSERT_EQ(wnd.QueryPolygon("海淀区"), 1);
    CString text;
    EXPECT_EQ(PollResult(wnd, 2, text), 1);
    EXPECT_EQ(text, CString(reply.constData()));
}

TEST_F(WebPage, UnreachableServiceAnswersNone)
{
    LocalHttpServer server; // answers 404 to everything
    struct Row {
        const char* what;
        QString service;
    } rows[] = {
        {"closed port", QStringLiteral("http://127.0.0.1:%1").arg(ClosedPort())},
        {"error status", server.Address()},
        {"no service set", QString()},
    };
    for (const auto& r : rows) {
        // Set before the row's window is created, so each page starts with the service of its own
        // row.
        ASSERT_TRUE(m_services->SetValue(SCRIPT_SERVICE_KEY, r.service.toUtf8().constData()));
        CHtmlWnd wnd;
        CreateReady(wnd, 1);
        ASSERT_EQ(wnd.QueryBusline("北京", "1"), 1) << r.what;
        // Filled beforehand, so that the empty text below proves the call has overwritten it.
        CString text = "old";
        EXPECT_EQ(PollResult(wnd, 1, text), 1) << r.what;
        EXPECT_EQ(text, CString("")) << r.what;
    }
}

TEST_F(WebPage, PagesReachNoLocalFileOutsideTheirFolderAndNoRemoteScript)
{
    LocalHttpServer server;
    server.Answer("/lib.js", "var LIBRARY_LOADED = true;");
    const QString folder = QString::fromStdString(testing_support::HomeFolder().string());
    // Lies in the folder that the page is allowed to read, as the counterpart to the refused file.
    testing_support::WriteFileBytes(testing_support::HomeFolder() / "own.txt", {'m', 'i', 'n', 'e'});
    // A page that loads a remote script, and reads a file it is given.
    g_pageOverrides["bdbl"] = ("<html><head><meta charset='utf-8'><script src='" + server.Address() +
                               "/lib.js'></script><script>"
                               "var r='0';"
                               "function QuerBusLine(u){if(u==='lib'){r=typeof LIBRARY_LOADED;return;}"
                               "r='0';var x=new XMLHttpRequest();"
                               "x.onload=function(){r='read:'+x.responseText;};x.onerror=function(){r='refused';};"
                               "try{x.open('GET',u);x.send();}catch(e){r='refused';}}"
                               "function GetQueryResult(){return r;}"
                               "</script></head></html>")
                                  .toStdString();

    CHtmlWnd wnd;
    CreateReady(wnd, 1);
    CString text;
    ASSERT_EQ(wnd.QueryBusline("lib", ""), 1);
    EXPECT_EQ(PollResult(wnd, 1, text), 1);
    // typeof gives "undefined" for a name that was never declared, so the remote script did not
    // run.
    EXPECT_EQ(text, CString("undefined"));
    // The script was stopped before a request went out, not merely kept from running.
    EXPECT_FALSE(server.Requests().contains("/lib.js"));

    ASSERT_EQ(wnd.QueryBusline("file:///etc/hostname", ""), 1);
    EXPECT_EQ(PollResult(wnd, 1, text), 1);
    EXPECT_EQ(text, CString("refused"));

    // Shows that reading a local file works as such, so the refusal above comes from the file's
    // place.
    ASSERT_EQ(wnd.QueryBusline((QStringLiteral("file://") + folder + "/own.txt").toUtf8().constData(), ""), 1);
    EXPECT_EQ(PollResult(wnd, 1, text), 1);
    EXPECT_EQ(text, CString("read:mine"));
}

TEST_F(WebPage, RemoteScriptNamedBySettingLoads)
{
    LocalHttpServer server;
    server.Answer("/lib.js", "var LIBRARY_LOADED = true;");
    // The setting names the full address of the script, the same one the page asks for.
    ASSERT_TRUE(m_services->SetValue(SCRIPT_LIBRARY_KEY, (server.Address() + "/lib.js").toUtf8().constData()));
    // QuerBusLine does nothing, but CreateReady waits until it is there.
    g_pageOverrides["bdbl"] = ("<html><head><meta charset='utf-8'><script src='" + server.Address() +
                               "/lib.js'></script><script>"
                               "function QuerBusLine(){}"
                               "function GetQueryResult(){return typeof LIBRARY_LOADED;}"
                               "</script></head></html>")
                                  .toStdString();
    CHtmlWnd wnd;
    CreateReady(wnd, 1);
    CString text;
    EXPECT_EQ(PollResult(wnd, 1, text), 1);
    // The type of the variable that the script sets to true, so the script has run.
    EXPECT_EQ(text, CString("boolean"));
}

TEST_F(WebPage, QueryHttpsDataFetchesThroughThePage)
{
    LocalHttpServer server;
    // The length is given because of the NUL after "GIF89a": without it the array would end after
    // 6 bytes. The last two bytes are not valid UTF-8, so data passed on as text would come out
    // changed.
    QByteArray payload("GIF89a\0\1\2\3 binary \xff\xfe", 20);
    server.Answer("/tile.bin", payload);

    CHtmlWnd wnd;
    wnd.SetName("GoogleVersion");
    // CreateReady would wait for the polygon functions here, as it does for any mode other than 0
    // and 1.
    ASSERT_EQ(wnd.Create(-1), 1);
    struct Row {
        QString url;
        int size;
        QByteArray expected;
    } rows[] = {
        {server.Address() + "/tile.bin", 64, payload},
        {server.Address() + "/tile.bin", 6, payload.left(6)},
        {server.Address() + "/missing", 64, QByteArray()},
        {QStringLiteral("http://127.0.0.1:%1/x").arg(ClosedPort()), 64, QByteArray()},
    };
    for (const auto& r : rows) {
        // The filler makes bytes that the call counts but doesn't write show up in the comparison.
        std::vector<char> bytes(size_t(r.size), 'x');
        char* buffer = bytes.data();
        std::atomic<int> n{-1};
        const std::string url = r.url.toStdString();
        std::thread worker([&] { n = wnd.QueryHttpsData(url.c_str(), buffer, r.size); });
        EXPECT_TRUE(SpinUntil([&] { return n != -1; }, 2 * CHtmlWnd::QUERY_HTTPS_TIMEOUT_MS));
        // Comes before the ASSERT, which may leave the test: destroying a thread that is not
        // joined ends the program.
        worker.join();
        ASSERT_EQ(n.load(), r.expected.size()) << url;
        EXPECT_EQ(QByteArray(bytes.data(), n.load()), r.expected) << url;
    }
}

namespace {

std::string ReadLog(const std::filesystem::path& path)
{
    const auto bytes = testing_support::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

// services.ini edited by hand while the window is up: the page is loaded
// again and asks the new address.
TEST_F(WebPage, ServiceAddressEditedOnDiskReachesThePage)
{
    LocalHttpServer server;
    server.Answer("/busline?city=%E5%8C%97%E4%BA%AC&line=2", "2路");
    CHtmlWnd wnd;
    // The services file names no service yet, so this first page has no address to ask.
    CreateReady(wnd, 1);
    const std::string path = m_services->GetPath().GetString();
    std::string text = ReadLog(path);
    const std::string empty = "ScriptPageService=\n";
    // Without this check a changed line in the shipped file would make replace() throw instead of
    // giving a clear failure.
    ASSERT_NE(text.find(empty), std::string::npos);
    // The blanks around "=" are those of a hand-made edit, and the reader has to accept them.
    text.replace(text.find(empty), empty.size(), "ScriptPageService = " + server.Address().toStdString() + "\n");
    testing_support::WriteFileBytes(path, {text.begin(), text.end()});

    CString text2;
    // The query is repeated because the moment of the reload is unknown: the functions may be
    // missing for a while, and the old page answers without the service. Only the text from the
    // new address ends the loop.
    ASSERT_TRUE(SpinUntil([&] {
        if (!wnd.m_idQuerBusLine || !wnd.QueryBusline("北京", "2"))
            return false;
        // A short bound of its own, so that a query lost in the reload costs 2 seconds and not the
        // whole wait.
        SpinUntil([&] { return wnd.QueryBuslineResult(text2) != 0; }, 2000);
        return text2 == CString("2路");
    }));
    EXPECT_TRUE(server.Requests().contains("/busline?city=%E5%8C%97%E4%BA%AC&line=2"));
}

// The values may be keys: whatever the page and the file do, none of them
// reaches the trace.
TEST_F(WebPage, ServiceValuesNeverReachTheTrace)
{
    const auto log = testing_support::MakeTempFolder("trace") / "KelvarHomeEx.log";
    ASSERT_TRUE(LogOpen(log.c_str()));
    LocalHttpServer server;
    // Both values contain "SECRET", so one search at the end finds either of them.
    const QString service = server.Address() + "/svc-SECRET-1";
    const QString library = server.Address() + "/lib.js?key=SECRET-2";
    server.Answer("/svc-SECRET-1/busline?city=%E5%8C%97%E4%BA%AC&line=1", "1路");
    ASSERT_TRUE(m_services->SetValue(SCRIPT_SERVICE_KEY, service.toUtf8().constData()));
    ASSERT_TRUE(m_services->SetValue(SCRIPT_LIBRARY_KEY, library.toUtf8().constData()));
    // A page that also asks for a script at the service's address (refused).
    g_pageOverrides["bdbl"] = ("<html><head><meta charset='utf-8'><script src='" + service +
                               "/x.js'></script><script>"
                               "var r='0';function QuerBusLine(c,l){var x=new XMLHttpRequest();"
                               "x.onload=function(){r=x.responseText;};"
                               "x.open('GET',KELVAR_SERVICE+'/busline?city='+encodeURIComponent(c)+'&line='+l);x.send();}"
                               "function GetQueryResult(){return r;}</script></head></html>")
                                  .toStdString();
    {
        // The inner block destroys the window while the log is still open, so whatever it traces
        // on closing is searched too.
        CHtmlWnd wnd;
        CreateReady(wnd, 1);
        ASSERT_EQ(wnd.QueryBusline("北京", "1"), 1);
        CString text;
        // Waits for the right text as well, so that the whole exchange with the service has taken
        // place before the trace is searched.
        EXPECT_TRUE(SpinUntil([&] { return wnd.QueryBuslineResult(text) == 1 && text == CString("1路"); }));
    }
    // Reads the file once more while both values are in it, so that the tracing of a reload is
    // covered.
    m_services->Reload();
    // Closed before it is read, so that the file is complete.
    LogClose();
    const std::string trace = ReadLog(log);
    // These two checks show that the trace was written at all; an empty one would pass the search
    // for "SECRET" without proving anything.
    EXPECT_NE(trace.find("services: "), std::string::npos) << "the file's reading is traced";
    EXPECT_NE(trace.find("page request refused"), std::string::npos) << "the refused script is traced";
    EXPECT_EQ(trace.find("SECRET"), std::string::npos) << trace;
}
