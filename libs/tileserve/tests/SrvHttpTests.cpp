// The local map service: the strict request parser as a table, and the
// service itself against a tile cache on this machine, read by raw requests
// and by GDAL's WMTS driver.

#include "tileserve/SrvHttp.h"
#include "tileserve/WmtsMgr.h"

#include "layerhub/LayerMgr.h"
#include "testing/Testing.h"
#include "tilestore/ImageMgr.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <future>

namespace {

// Encoding goes through a QBuffer, so the PNG stays in memory. The same bytes can fill the cache
// or be the origin's body, and tests compare them byte for byte with what the service returns.
QByteArray Png(QRgb colour)
{
    QImage image(256, 256, QImage::Format_ARGB32);
    image.fill(colour);
    // A mark in one corner, so that a tile turned or shifted does not compare equal.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Runs work on a thread while this thread's event loop serves; its result.
template <class T>
T WhileServing(std::function<T()> work)
{
    // The work blocks on sockets, and the service answers from this thread's event loop. Run here,
    // the client would wait for an answer that could not be produced until it returned.
    auto future = std::async(std::launch::async, std::move(work));
    QElapsedTimer timer;
    timer.start();
    // The zero wait just polls the future, so the loop keeps handling events until the work is
    // done or a minute has passed.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // After the deadline this still blocks until the work ends, and an exception thrown in the
    // work is rethrown here.
    return future.get();
}

// One request of raw bytes to address:port; the whole answer ("" when no connection).
std::string Raw(const char* address, int port, const std::string& request)
{
    // The lambda copies the request but just the pointer to the address. That holds because
    // WhileServing returns after the work has finished, so a caller's temporary string outlives
    // its use.
    return WhileServing<std::string>([=] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        ::inet_pton(AF_INET, address, &addr.sin_addr);
        // A receive timeout of ten seconds makes recv return -1 if the peer keeps the connection
        // open, so the read loop below ends rather than hanging the test.
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        std::string out;
        // A failed connection leaves the result empty, which the tests read as "nothing listens
        // there".
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            char buf[65536];
            ssize_t n;
            // One answer may arrive in several pieces. Reading goes on until the peer closes (0),
            // or an error or the timeout (-1), and what came before that is kept.
            while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0)
                out.append(buf, size_t(n));
        }
        ::close(fd);
        return out;
    });
}

// The code is read from offset 9, just past "HTTP/1.1 ": for "HTTP/1.1 404 Not Found" atoi starts
// at the 4 and stops at the space. Three digits end at offset 12, so a shorter answer, such as the
// empty one of a failed connection, gives 0.
int StatusOf(const std::string& answer)
{
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

// The body starts four bytes after the first CR LF CR LF. An answer without that blank line gives
// the same empty string as an empty body, so callers check the status too.
std::string BodyOf(const std::string& answer)
{
    const size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// The code stays -1 when the program could not be started, so a check for 0 fails then as well.
struct RUN {
    int code = -1;
    QString out;
};

// Starts a child process and polls it while handling events. The child sends its requests to the
// service living in this process, so a blocking wait would leave them unanswered.
RUN RunWhileServing(const QString& program, const QStringList& args)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a proxy set in the environment, the child might send its loopback requests there
    // instead of to the service.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        env.remove(name);
    env.insert("GDAL_HTTP_TIMEOUT", "20");
    // With GDAL's caches off, a tile left by an earlier run cannot stand in for one read from the
    // service.
    env.insert("GDAL_ENABLE_WMS_CACHE", "NO");
    env.insert("CPL_VSIL_CURL_USE_CACHE", "NO");
    process.setProcessEnvironment(env);
    // Error output is merged into the same text, so a failed assertion can print what the program
    // complained about.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForStarted(10000))
        return {};
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    process.waitForFinished(1000);
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

TEST(TileServeParser, RequestsAreParsedStrictly)
{
    using K = HTTP_REQUEST;
    // Rows that expect no tile leave out the four numbers. They are then zero and are not
    // compared.
    struct Case {
        const char* head;
        K::KIND kind;
        int layer, z;
        long x, y;
    };
    // A malformed request line gives BAD, another method BAD_METHOD, and a well-formed line with
    // an unknown path NOT_FOUND. Level 3 has 2^3 = 8 columns, 0 to 7, so x = 5 is accepted and x =
    // 8 is not. Percent escapes are not decoded: "%33" would be the digit 3, yet the path is
    // refused.
    const Case cases[] = {
        {"GET /tiles/7/3/5/2 HTTP/1.1\r\nHost: a\r\n", K::TILE, 7, 3, 5, 2},
        {"HEAD /tiles/12/0/0/0 HTTP/1.0\r\n", K::TILE, 12, 0, 0, 0},
        {"GET /wmts/1.0.0/WMTSCapabilities.xml HTTP/1.1\r\n", K::CAPABILITIES},
        {"GET /wmts/1.0.0/WMTSCapabilities.xml?SERVICE=WMTS&REQUEST=GetCapabilities HTTP/1.1\r\n", K::CAPABILITIES},
        // Numbers: no sign, no leading zero, no letters, within the level.
        {"GET /tiles/7/3/05/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/-1/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/+1/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/8/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/23/0/0 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/1e1/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/0/3/1/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/1234567890/3/1/2 HTTP/1.1\r\n", K::NOT_FOUND},
        // Nothing else of the disk or of the path space.
        {"GET /tiles/7/3/5/2.png HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/5/2/ HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/5 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles//3/5/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/3/5/2?x=1 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/../../etc/passwd HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /tiles/7/%33/5/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET //tiles/7/3/5/2 HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET / HTTP/1.1\r\n", K::NOT_FOUND},
        {"GET /etc/passwd HTTP/1.1\r\n", K::NOT_FOUND},
        // Not a request this service answers.
        {"POST /tiles/7/3/5/2 HTTP/1.1\r\n", K::BAD_METHOD},
        {"DELETE /wmts/1.0.0/WMTSCapabilities.xml HTTP/1.1\r\n", K::BAD_METHOD},
        {"GET /tiles/7/3/5/2 HTTP/2\r\n", K::BAD},
        {"GET http://host/tiles/7/3/5/2 HTTP/1.1\r\n", K::BAD},
        {"GET /tiles/7/3/5/2\r\n", K::BAD},
        {"GET  /tiles/7/3/5/2 HTTP/1.1\r\n", K::BAD},
        {"", K::BAD},
        {"\r\n", K::BAD},
    };
    for (const Case& c : cases) {
        const HTTP_REQUEST r = CSrvHttp::ParseRequest(QByteArray(c.head));
        EXPECT_EQ(r.kind, c.kind) << c.head;
        // The numbers are compared when both sides are tiles. A wrong kind has already been
        // reported above, and comparing fields then would just add noise.
        if (c.kind == K::TILE && r.kind == K::TILE) {
            EXPECT_EQ(r.layer, c.layer) << c.head;
            EXPECT_EQ(r.z, c.z) << c.head;
            EXPECT_EQ(r.x, c.x) << c.head;
            EXPECT_EQ(r.y, c.y) << c.head;
        }
    }
    EXPECT_TRUE(CSrvHttp::ParseRequest("HEAD /tiles/1/1/1/1 HTTP/1.1\r\n").head);
    EXPECT_EQ(CSrvHttp::ParseRequest(QByteArray(CSrvHttp::MAX_HEAD_BYTES + 1, 'a')).kind, K::BAD);
}

// Builds the whole chain anew for each test: an origin server, a catalogue with two layers
// pointing at it, a tile cache in a temporary folder and the service on top. The layers, cache and
// service are the program's globals, so these tests cannot run side by side in one process.
class TileServe : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The path is the layer's {z}/{x}/{y} template filled in for level 2, column 1, row 3.
        origin.Set("/2/1/3.png", {200, std::string(originTile.constData(), size_t(originTile.size()))});
        dir = testing_support::MakeTempFolder("tileserve");
        const std::string catalogue = (dir / "layers.json").string();
        // The stream is a temporary, closed at the end of this statement, so the catalogue is
        // completely written before LoadLayers opens it. The first name holds "&", "<" and ">" to
        // exercise the escaping in the capabilities.
        std::ofstream(catalogue) << R"({"companies": ["测试"], "layers": [
            {"id": 41, "index": 41, "name": "瓦片 & <图>", "company": 0, "coord": 1, "minLevel": 0, "maxLevel": 2,
             "format": "png", "url": ")" << origin.Base() << R"(/{z}/{x}/{y}.png"},
            {"id": 42, "index": 42, "name": "百度", "coord": 4, "minLevel": 0, "maxLevel": 5, "format": "png",
             "url": ")" << origin.Base() << R"(/b/{z}/{x}/{y}.png"}]})";
        theLayers = new CLayerMgr;
        ASSERT_EQ(theLayers->LoadLayers(catalogue.c_str()), 2);
        theImageMgr = new CImageMgr;
        // Without retries a failed fetch is not repeated, which keeps the origin's request counts
        // predictable.
        theImageMgr->m_nRetries = 0;
        theImageMgr->OnInitialize((dir.string() + "/").c_str(), 2);
        layer = theLayers->GetMapServerById(41);
        ASSERT_NE(layer, nullptr);
        // Tile (2, 1) of level 2 is cached.
        CImageFile* file = theImageMgr->GetImageFile(layer.get());
        ASSERT_NE(file, nullptr);
        // TileKey takes column, row, level, while the address puts the level first: this tile is
        // /tiles/41/2/2/1.
        ASSERT_TRUE(file->AddImageData(layer->TileKey(2, 1, 2), cachedTile.constData(), int(cachedTile.size()), 1));
        theWmts = new CSrvHttp;
        // Port 0 lets the system pick a free port, so the number has to be read back after the
        // start.
        ASSERT_TRUE(theWmts->Start("127.0.0.1", 0)) << theWmts->GetError().GetString();
        port = theWmts->GetPort();
    }
    void TearDown() override
    {
        // Reverse of the order in SetUp: the service goes first because it answers from the cache
        // and the layers, and the pointers are cleared so that no test sees a deleted object.
        delete theWmts;
        theWmts = nullptr;
        delete theImageMgr;
        theImageMgr = nullptr;
        delete theLayers;
        theLayers = nullptr;
    }
    // The empty line at the end completes the request head. The port is the one stored by SetUp,
    // so a test that restarts the service elsewhere cannot use this.
    std::string Get(const std::string& path) { return Raw("127.0.0.1", port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n"); }

    TestHttpServer origin;
    // The two tiles differ in colour, so a test can tell a cached tile from one fetched from the
    // origin.
    QByteArray cachedTile = Png(qRgb(200, 40, 40));
    QByteArray originTile = Png(qRgb(30, 90, 220));
    std::filesystem::path dir;
    MAPSERVER_PTR layer;
    int port = 0;
};

TEST_F(TileServe, ServesCachedTilesAndQueuesTheOthers)
{
    const std::string cached = Get("/tiles/41/2/2/1");
    EXPECT_EQ(StatusOf(cached), 200);
    EXPECT_NE(cached.find("Content-Type: image/png"), std::string::npos);
    // Equality of the bytes, not just of the picture, shows that the cached file is passed on
    // without being encoded again.
    EXPECT_EQ(BodyOf(cached), std::string(cachedTile.constData(), size_t(cachedTile.size())));
    // HEAD has to give the status of the matching GET but no body.
    const std::string head = Raw("127.0.0.1", port, "HEAD /tiles/41/2/2/1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusOf(head), 200);
    EXPECT_TRUE(BodyOf(head).empty());

    // Not cached: not found now, fetched from the layer's source meanwhile,
    // then served.
    EXPECT_EQ(StatusOf(Get("/tiles/41/2/1/3")), 404);
    QElapsedTimer timer;
    timer.start();
    CImageFile* file = theImageMgr->GetImageFile(layer.get());
    // The wait keeps the event loop running so that the fetch can complete. If it has not after
    // twenty seconds, the loop ends and the checks below fail.
    while (!file->HasImage(layer->TileKey(1, 3, 2)) && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // A single request for the missing tile must lead to exactly one request to the origin.
    EXPECT_EQ(origin.RequestCount("/2/1/3.png"), 1);
    const std::string fetched = Get("/tiles/41/2/1/3");
    EXPECT_EQ(StatusOf(fetched), 200);
    EXPECT_EQ(BodyOf(fetched), std::string(originTile.constData(), size_t(originTile.size())));

    // Refused: beyond the layer's levels, an unknown layer, paths of the disk,
    // other methods, a broken request.
    EXPECT_EQ(StatusOf(Get("/tiles/41/3/0/0")), 404);
    // The address is well formed and its numbers fit the level, so the parser accepts it. The
    // refusal comes from looking up the layer.
    EXPECT_EQ(StatusOf(Get("/tiles/99/1/0/0")), 404);
    EXPECT_EQ(StatusOf(Get("/tiles/41/2/2/1.png")), 404);
    EXPECT_EQ(StatusOf(Get("/../layers.json")), 404);
    // This file exists, and its full path is sent as the request path, so a 404 shows that paths
    // are not mapped onto the disk.
    EXPECT_EQ(StatusOf(Get((dir / "layers.json").string())), 404);
    EXPECT_EQ(StatusOf(Raw("127.0.0.1", port, "PUT /tiles/41/2/2/1 HTTP/1.1\r\n\r\n")), 405);
    EXPECT_EQ(StatusOf(Raw("127.0.0.1", port, "hello\r\n\r\n")), 400);
    // These bytes contain no blank line, so the head never ends. The service has to refuse it by
    // its length instead of waiting for more.
    EXPECT_EQ(StatusOf(Raw("127.0.0.1", port, std::string(CSrvHttp::MAX_HEAD_BYTES + 10, 'x'))), 400);
    // Nothing of those reached the layer's source.
    EXPECT_EQ(origin.RequestCount("/3/0/0.png"), 0);
}

TEST_F(TileServe, ListensOnTheLoopbackOnlyUnlessTheUserSetsAnother)
{
    EXPECT_STREQ(theWmts->GetAddress(), "127.0.0.1");
    QString outside;
    // The last IPv4 address that is not loopback is used. On a machine without one the text stays
    // empty and the checks from outside are skipped.
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            outside = address.toString();
    if (!outside.isEmpty()) {
        EXPECT_EQ(Raw(outside.toUtf8().constData(), port, "GET /tiles/41/2/2/1 HTTP/1.1\r\n\r\n"), "")
            << "reached through " << outside.toStdString();
    }
    // Another address only when asked for; a bad one is refused.
    EXPECT_FALSE(theWmts->Start("not an address", 0));
    // The service was running on the loopback before this call, so a refused start also leaves the
    // earlier listener stopped.
    EXPECT_FALSE(theWmts->IsRunning());
    EXPECT_FALSE(theWmts->GetError().IsEmpty());
    ASSERT_TRUE(theWmts->Start("0.0.0.0", 0));
    // Starting with port 0 again may give another port, hence GetPort() here rather than the
    // fixture's stored one.
    if (!outside.isEmpty())
        EXPECT_EQ(StatusOf(Raw(outside.toUtf8().constData(), theWmts->GetPort(), "GET /tiles/41/2/2/1 HTTP/1.1\r\n\r\n")),
                  200);
}

TEST_F(TileServe, GdalReadsTheCapabilitiesAndATile)
{
    // The "WMTS:" prefix makes GDAL open the address with its WMTS driver.
    const QString capabilities = "WMTS:" + QString::fromUtf8(theWmts->GetCapabilitiesUrl().GetString());
    const RUN info = RunWhileServing("gdalinfo", {capabilities});
    ASSERT_EQ(info.code, 0) << info.out.toStdString();
    // The Web Mercator layer, with its escaped title; Baidu's own plane is not WMTS.
    EXPECT_TRUE(info.out.contains("EPSG") || info.out.contains("Pseudo-Mercator")) << info.out.toStdString();
    // The layer's highest level is 2, with 2^2 = 4 tiles a side, and 4 x 256 = 1024 pixels.
    // Several spellings are accepted because the wording of the output can vary.
    EXPECT_TRUE(info.out.contains("1024, 1024") || info.out.contains("1024 x 1024") || info.out.contains("1024,1024"))
        << info.out.toStdString();

    // The cached tile (2, 1) of level 2, through GDAL.
    const QString out = QString::fromStdString((dir / "tile.png").string());
    // The window starts at pixel (2 x 256, 1 x 256) = (512, 256) and is one tile in size, so it
    // covers exactly the cached tile and needs no resampling.
    const RUN translate =
        RunWhileServing("gdal_translate", {"-q", "-of", "PNG", "-srcwin", "512", "256", "256", "256", capabilities, out});
    ASSERT_EQ(translate.code, 0) << translate.out.toStdString();
    QImage got(out), expected;
    expected.loadFromData(cachedTile);
    ASSERT_FALSE(got.isNull());
    ASSERT_EQ(got.size(), expected.size());
    // GDAL writes its own PNG, whose bytes and pixel format may differ from the cached file. Both
    // pictures are brought to one format and compared by pixel.
    got = got.convertToFormat(QImage::Format_RGB32);
    expected = expected.convertToFormat(QImage::Format_RGB32);
    // Counting gives one failure with a number instead of up to 65536 separate messages.
    int differ = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
            differ += got.pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(differ, 0);
}

TEST_F(TileServe, CapabilitiesListTheWebMercatorLayers)
{
    const std::string answer = Get("/wmts/1.0.0/WMTSCapabilities.xml");
    EXPECT_EQ(StatusOf(answer), 200);
    const std::string body = BodyOf(answer);
    EXPECT_NE(body.find("<ows:Identifier>41</ows:Identifier>"), std::string::npos);
    EXPECT_NE(body.find("瓦片 &amp; &lt;图&gt;"), std::string::npos) << "the title is escaped";
    EXPECT_EQ(body.find("<ows:Identifier>42</ows:Identifier>"), std::string::npos) << "Baidu's plane";
    // The standard's placeholders stand for level, column and row, in the same order as in the
    // addresses the parser accepts.
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/tiles/41/{TileMatrix}/{TileCol}/{TileRow}";
    EXPECT_NE(body.find(url), std::string::npos);
}

TEST_F(TileServe, TheManagerShowsTemplatesCopiesAndStartsAndStops)
{
    CDlgWmtsMgr dialog;
    EXPECT_EQ(dialog.m_address->text(), "127.0.0.1");
    EXPECT_EQ(dialog.m_port->value(), port);
    // Both layers are listed here, although the capabilities leave out the one in Baidu's plane.
    ASSERT_EQ(dialog.m_layers->topLevelItemCount(), 2);
    const QString expected = QString("http://127.0.0.1:%1/tiles/41/{z}/{x}/{y}").arg(port);
    EXPECT_EQ(dialog.m_layers->topLevelItem(0)->text(2), expected);
    // The selection matters: without one, OnCopy would put the capabilities address on the
    // clipboard.
    dialog.m_layers->setCurrentItem(dialog.m_layers->topLevelItem(0));
    dialog.OnCopy();
    EXPECT_EQ(QApplication::clipboard()->text(), expected);
    EXPECT_EQ(dialog.m_capabilities->text(), QString::fromUtf8(theWmts->GetCapabilitiesUrl().GetString()));

    dialog.OnStartStop();
    EXPECT_FALSE(theWmts->IsRunning());
    // An empty answer means that the connection itself failed, so the port is really closed.
    EXPECT_EQ(Raw("127.0.0.1", port, "GET /tiles/41/2/2/1 HTTP/1.1\r\n\r\n"), "");
    EXPECT_TRUE(dialog.m_layers->topLevelItem(0)->text(2).isEmpty());
    // The old port is set again because Get() below still uses the number stored by SetUp.
    dialog.m_port->setValue(port);
    dialog.OnStartStop();
    ASSERT_TRUE(theWmts->IsRunning());
    EXPECT_EQ(StatusOf(Get("/tiles/41/2/2/1")), 200);
}

} // namespace
