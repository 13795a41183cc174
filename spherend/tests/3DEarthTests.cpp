// The globe: its sphere's vertices and pictures, and the daylight image
// fetched from a server on 127.0.0.1 with the clock set by the test.

#include "SpherendTestSupport.h"

#include "geodex/Math.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "spherend/3DEarth.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace DirectX;
namespace fs = std::filesystem;
namespace ts = testing_support;

namespace {

// Answers every request with the same body, after a delay; counts requests.
class ImageServer {
public:
    // The port is left at 0, so the system picks a free one and getsockname reads it back for
    // Host. The socket listens before the thread starts, so a client that connects early waits in
    // the queue instead of being refused.
    explicit ImageServer(std::string body, int delayMs = 0) : m_body(std::move(body)), m_delayMs(delayMs)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        listen(m_fd, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    ~ImageServer()
    {
        // The flag ends a delay in Serve, and the shutdown makes a blocked accept return with an
        // error. Without them the join would wait for a request that never comes.
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        close(m_fd);
        m_thread.join();
    }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Atomic because the tests read it while the server thread counts.
    std::atomic<int> m_requests{0};
    std::string m_path;

private:
    void Serve()
    {
        while (!m_stop) {
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            char buf[2048];
            const ssize_t n = recv(c, buf, sizeof buf - 1, 0);
            if (n > 0) {
                // recv was given one byte less than the buffer holds, which leaves room for this
                // terminator.
                buf[n] = 0;
                // A request line reads "GET /path HTTP/1.1", so the path is what lies between the
                // first two spaces.
                const char* sp = std::strchr(buf, ' ');
                if (sp)
                    m_path = std::string(sp + 1, std::strcspn(sp + 1, " "));
            }
            // Counted after m_path is stored and before the delay. A test that sees the count can
            // therefore read the path, and can also tell that a request has arrived while its
            // reply is still held back.
            ++m_requests;
            // Sleeping in slices of 20 ms lets the destructor interrupt even a delay of many
            // seconds.
            for (int waited = 0; waited < m_delayMs && !m_stop; waited += 20)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                                     std::to_string(m_body.size()) + "\r\nConnection: close\r\n\r\n";
            // The client may have gone during the delay. MSG_NOSIGNAL turns that into a failed
            // send instead of a SIGPIPE that would end the test program.
            send(c, head.data(), head.size(), MSG_NOSIGNAL);
            send(c, m_body.data(), m_body.size(), MSG_NOSIGNAL);
            close(c);
        }
    }
    std::string m_body;
    int m_delayMs;
    int m_fd = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Encodes a picture of one colour as PNG in memory, so the server can send it as a body and a test
// can recognise it by its colour.
std::string PngBytes(QColor colour)
{
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// Program and cache folders, profile and services of one test.
class DaylightSetting {
public:
    // Keeps the previous globals, then writes the world picture and services.ini before CServices
    // is made from that folder. An empty host leaves the service unset, which the tests use to get
    // a globe without any fetch.
    explicit DaylightSetting(const std::string& host)
        : m_previousOption(theOption), m_previousReg(theRegFile), m_previousServices(theServices)
    {
        const fs::path root = ts::MakeTempFolder("earth");
        fs::create_directories(root / "program" / "images");
        QImage world(64, 32, QImage::Format_RGB32);
        world.fill(QColor(0, 0, 200));
        world.save(QString::fromStdString((root / "program" / "images" / "world.jpg").string()));
        // The temporary stream is closed at the end of this statement, so the line is on disk
        // before the services are made.
        std::ofstream(root / "program" / "services.ini") << "DaylightEarthService=" << host << "\n";
        m_option.m_strExePath = ((root / "program").string() + "/").c_str();
        m_option.m_strCachePath = ((root / "cache").string() + "/").c_str();
        theOption = &m_option;
        m_reg.Open("Kelvar%d.krg", 0);
        m_reg.SetString("EARIMG", ""); // the profile file is shared by the tests
        theRegFile = &m_reg;
        m_services = std::make_unique<CServices>(m_option.m_strExePath.GetString());
        theServices = m_services.get();
    }
    // This body runs before the members are destroyed, so the globals have stopped pointing at
    // them by then. A globe must be declared after its setting, so that it goes first.
    ~DaylightSetting()
    {
        theServices = m_previousServices;
        theRegFile = m_previousReg;
        theOption = m_previousOption;
    }
    // The file name under which a daylight image fetched at that time is expected. It uses local
    // time and stops at the minute, so two times within one minute share a file.
    CString Target(time_t when) const
    {
        char stamp[32];
        struct tm local {};
        localtime_r(&when, &local);
        std::strftime(stamp, sizeof stamp, "%y-%m-%d %H-%M", &local);
        CString target;
        target.Format("%sdownload/earth %s.png", m_option.m_strCachePath.GetString(), stamp);
        return target;
    }
    CString World() const { return m_option.m_strExePath + "images/world.jpg"; }

    COption m_option;
    CRegFile m_reg;
    std::unique_ptr<CServices> m_services;

private:
    COption* m_previousOption;
    CRegFile* m_previousReg;
    CServices* m_previousServices;
};

// Adding 60 to it gives the next minute and so another target file.
constexpr time_t kNow = 1790000000; // a fixed minute

// Waits for the worker to end and for its queued installation.
void Settle(C3DEarth& earth)
{
    // Gives up after about 5 seconds, 500 waits of 10 ms, so a worker that never ends does not
    // hang the run here.
    for (int i = 0; i < 500 && earth.IsLoading(); ++i)
        QTest::qWait(10);
    QCoreApplication::processEvents();
    QTest::qWait(20);
}

// Copies the vertices out under a read-only lock, so that the tests can compare them after the
// mesh is unlocked.
std::vector<TILE_VERTEX> EarthVertices(C3DEarth& earth)
{
    std::vector<TILE_VERTEX> out(earth.m_pMesh->GetNumVertices());
    void* data = nullptr;
    earth.m_pMesh->LockVertexBuffer(D3DLOCK_READONLY, &data);
    std::memcpy(out.data(), data, out.size() * sizeof(TILE_VERTEX));
    earth.m_pMesh->UnlockVertexBuffer();
    return out;
}

} // namespace

// A grid of 72 x 36 cells has 73 * 37 = 2701 vertices and 72 * 36 * 2 = 5184 triangles; 240 x 120
// gives 241 * 121 = 29161 and 57600 in the same way.
TEST_F(SpherendTest, TheSphereHasItsVertexCountsAndEachVertexItsOwnPlaceInThePicture)
{
    DaylightSetting setting("");
    struct Case {
        int cols, rows;
        DWORD vertices, faces;
    } cases[] = {{72, 36, 2701, 5184}, {240, 120, 29161, 57600}};
    for (const Case& c : cases) {
        C3DEarth earth;
        // One size names its picture and the other passes null, so both ways of choosing a picture
        // must end with a texture.
        ASSERT_TRUE(earth.CreateEarth(c.cols, c.rows, c.cols == 72 ? setting.World().GetString() : nullptr));
        EXPECT_FALSE(earth.IsLoading()) << "no service set";
        EXPECT_EQ(earth.m_pMesh->GetNumVertices(), c.vertices);
        EXPECT_EQ(earth.m_pMesh->GetNumFaces(), c.faces);
        EXPECT_NE(earth.m_pRing, nullptr);
        EXPECT_NE(earth.m_pTexture, nullptr) << "the picture is in the texture part";
        const std::vector<TILE_VERTEX> v = EarthVertices(earth);
        // Steps of 37 keep the check short and, sharing no factor with rows of 73 or 241 vertices,
        // still reach different columns.
        for (size_t k = 0; k < v.size(); k += 37) {
            CVec2Temp<double> ll;
            CMath::XyzToLnglat(D3DXVECTOR3(v[k].x, v[k].y, v[k].z), ll);
            if (std::fabs(ll.y) > 89.9)
                continue; // the poles have no longitude of their own
            double lon = ll.x;
            // The last column closes the sphere at the same place as the first, but belongs to the
            // picture's right edge. A longitude of -180 becomes 180 there, so u is expected to be
            // 1 and not 0.
            if (k % size_t(c.cols + 1) == size_t(c.cols) && lon < 0)
                lon += 360;
            // Longitude 0 gives u = 0.5; latitude 90 gives v = 0 and -90 gives v = 1.
            EXPECT_NEAR(v[k].u, (lon + 180) / 360, 1e-5) << k;
            EXPECT_NEAR(v[k].v, (90 - ll.y) / 180, 1e-5) << k;
        }
        if (c.cols == 240) {
            // Row 1 (latitude 89) starts at vertex 241; whole degrees, 1 and 2 apart.
            const double first[] = {-180, -179, -177, -176, -174};
            // 240 columns are 1.5 degrees apart, and those that fall on half degrees are expected
            // on a whole one: -178.5 at -179 and -175.5 at -176.
            for (int i = 0; i < 5; ++i) {
                const TILE_VERTEX& p = v[size_t(241 + i)];
                CVec2Temp<double> ll;
                CMath::XyzToLnglat(D3DXVECTOR3(p.x, p.y, p.z), ll);
                // The remainder treats -180 and 180 as the same longitude.
                EXPECT_NEAR(std::remainder(ll.x - first[i], 360.0), 0, 1e-3) << i;
                EXPECT_NEAR(ll.y, 89, 1e-3);
                EXPECT_NEAR(p.u, (first[i] + 180) / 360, 1e-6) << i;
            }
        }
    }
}

TEST_F(SpherendTest, TheDaylightImageIsFetchedCheckedAndPutInPlace)
{
    // The refused bodies fail for different reasons: a foreign signature, only part of the right
    // one, and the right one followed by BUFFER_SIZE more bytes.
    struct Case {
        const char* what;
        std::string body;
        bool taken;
    } cases[] = {
        {"a PNG", PngBytes(Qt::green), true},
        {"a JPEG", std::string("\xff\xd8\xff\xe0", 4) + std::string(100, 'j'), false},
        {"three bytes", std::string("\x89PN", 3), false},
        {"too large", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(C3DEarth::BUFFER_SIZE, 'x'), false},
    };
    for (const Case& c : cases) {
        // Declared before the globe and so destroyed after it, which keeps the server there for as
        // long as the globe's worker may use it.
        ImageServer server(c.body);
        DaylightSetting setting(server.Host());
        int installed = 0;
        C3DEarth earth;
        // The clock and the callback are set before CreateEarth, since that call starts the fetch.
        earth.m_now = [] { return kNow; };
        earth.m_onImage = [&] { ++installed; };
        ASSERT_TRUE(earth.CreateEarth(36, 18, nullptr));
        // Until the reply is installed, the globe shows the world picture.
        EXPECT_EQ(earth.GetImage(), setting.World()) << c.what;
        Settle(earth);
        // A refused reply is not asked for again.
        EXPECT_EQ(server.m_requests, 1) << c.what;
        EXPECT_EQ(server.m_path, C3DEarth::IMAGE_REQUEST);
        const CString target = setting.Target(kNow);
        EXPECT_EQ(fs::exists(target.GetString()), c.taken) << c.what;
        EXPECT_EQ(installed, c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(earth.GetImage(), c.taken ? target : setting.World()) << c.what;
        // The profile remembers a picture only once it has been accepted; after a refusal the
        // entry is still empty.
        EXPECT_EQ(setting.m_reg.GetString("EARIMG", ""), c.taken ? target : CString()) << c.what;
    }
}

TEST_F(SpherendTest, NoFetchWhenThisMinutesImageIsThereAndAMissingOneFallsBack)
{
    ImageServer server(PngBytes(Qt::green));
    DaylightSetting setting(server.Host());
    const CString target = setting.Target(kNow);
    // The picture for this minute is stored under the expected name beforehand, so the globe has
    // no reason to fetch it.
    fs::create_directories(fs::path(target.GetString()).parent_path());
    QImage image(8, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    image.save(QString::fromUtf8(target.GetString()), "PNG");
    setting.m_reg.SetString("EARIMG", target.GetString());
    {
        C3DEarth earth;
        earth.m_now = [] { return kNow; };
        earth.CreateEarth(36, 18, nullptr);
        EXPECT_FALSE(earth.IsLoading());
        EXPECT_EQ(earth.GetImage(), target);
    }
    EXPECT_EQ(server.m_requests, 0);

    // The profile now names a file that was never written, which forces the fallback to the world
    // picture.
    setting.m_reg.SetString("EARIMG", (setting.m_option.m_strCachePath + "download/gone.png").GetString());
    C3DEarth earth;
    // The next minute's file does not exist yet, so this globe does fetch, unlike the one above.
    earth.m_now = [] { return kNow + 60; };
    earth.CreateEarth(36, 18, nullptr);
    EXPECT_EQ(earth.GetImage(), setting.World());
    Settle(earth);
    EXPECT_EQ(server.m_requests, 1);
}

TEST_F(SpherendTest, DestroyingTheGlobeDuringASlowReplyEndsInTime)
{
    // The delay of 20 seconds is twice the limit checked below, so a destructor that waited for
    // the whole reply would fail the test.
    ImageServer server(PngBytes(Qt::green), 20000);
    DaylightSetting setting(server.Host());
    const auto start = std::chrono::steady_clock::now();
    {
        C3DEarth earth;
        earth.m_now = [] { return kNow; };
        earth.CreateEarth(36, 18, nullptr);
        // Waits up to about 2 seconds for the request to arrive, so that the globe is destroyed
        // while its worker is waiting for the reply and not before it has connected.
        for (int i = 0; i < 200 && server.m_requests == 0; ++i)
            QTest::qWait(10);
        EXPECT_TRUE(earth.IsLoading());
    }
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 10);
    // Lets anything the worker still queued run now, with the globe gone, before checking that no
    // file was written.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fs::exists(setting.Target(kNow).GetString()));
}

namespace {

// The first texel of a texture, ARGB.
DWORD FirstTexel(IDirect3DTexture9* texture)
{
    D3DLOCKED_RECT locked{};
    // The 0 returned for a missing texture or a failed lock passes neither the blue nor the green
    // check of the tests below.
    if (!texture || FAILED(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return 0;
    DWORD texel = 0;
    std::memcpy(&texel, locked.pBits, sizeof texel);
    texture->UnlockRect(0);
    return texel;
}

} // namespace

// The globe built in steps with the long one on another thread: the sphere
// CreateEarth makes, and the picture read on that thread is the one shown
// (not read again here). A stop gives up.
TEST_F(SpherendTest, BuiltOnAnotherThreadTheGlobeIsCreateEarthsWithThePictureReadThere)
{
    // Without a service no daylight picture can arrive and replace the one the build reads.
    DaylightSetting setting("");
    C3DEarth earth;
    C3DEarth::EARTH_PLAN plan;
    ASSERT_TRUE(earth.PlanEarth(36, 18, nullptr, plan));
    EXPECT_EQ(plan.image, setting.World());
    C3DEarth::EARTH_PARTS parts;
    bool built = false;
    // The join comes before any use of built and parts, so the thread's writes to them are
    // complete and visible here.
    std::thread([&] { built = C3DEarth::BuildSphere(plan, parts); }).join();
    ASSERT_TRUE(built);
    ASSERT_NE(parts.texture, nullptr);
    // Kept apart from parts, which are handed to TakeEarth, so that the pointer can still be
    // compared afterwards.
    IDirect3DTexture9* const read = parts.texture;
    const DWORD texel = FirstTexel(read);
    // The limits are loose because the picture is a JPEG, which does not keep the blue of 200
    // exactly.
    EXPECT_TRUE((texel >> 16 & 0xff) < 30 && (texel >> 8 & 0xff) < 30 && (texel & 0xff) > 170)
        << std::hex << texel << ": the world picture's blue";
    ASSERT_TRUE(earth.TakeEarth(plan, parts));
    EXPECT_EQ(earth.m_pTexture, read);
    EXPECT_EQ(earth.GetImage(), setting.World());

    C3DEarth direct;
    ASSERT_TRUE(direct.CreateEarth(36, 18, nullptr));
    // The same pointer in a second globe shows that the texture is shared between them.
    EXPECT_EQ(direct.m_pTexture, read) << "the picture is read once";
    const std::vector<TILE_VERTEX> a = EarthVertices(earth), b = EarthVertices(direct);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TILE_VERTEX)), 0);
    EXPECT_EQ(earth.m_pMesh->GetNumFaces(), direct.m_pMesh->GetNumFaces());
    EXPECT_EQ(earth.m_fSize, direct.m_fSize);
    EXPECT_NE(earth.m_pRing, nullptr);

    // The callback asks for a stop from the first time it is called, so BuildSphere must report
    // failure.
    C3DEarth::EARTH_PARTS stopped;
    EXPECT_FALSE(C3DEarth::BuildSphere(plan, stopped, [] { return true; }));
}

// A daylight picture that came in while the globe was being built is newer
// than the one the build planned: it stays.
TEST_F(SpherendTest, ADaylightPictureThatCameInDuringTheBuildStays)
{
    ImageServer server(PngBytes(Qt::green));
    DaylightSetting setting(server.Host());
    int installed = 0;
    C3DEarth earth;
    earth.m_now = [] { return kNow; };
    earth.m_onImage = [&] { ++installed; };
    C3DEarth::EARTH_PLAN plan;
    // Planning already starts the fetch, which is why the picture can be installed before the
    // sphere is built.
    ASSERT_TRUE(earth.PlanEarth(36, 18, nullptr, plan));
    EXPECT_EQ(plan.image, setting.World());
    Settle(earth);
    ASSERT_EQ(installed, 1);
    C3DEarth::EARTH_PARTS parts;
    // The plan still names the world picture, so TakeEarth is offered an older picture than the
    // one the globe shows.
    ASSERT_TRUE(C3DEarth::BuildSphere(plan, parts));
    ASSERT_TRUE(earth.TakeEarth(plan, parts));
    EXPECT_EQ(earth.GetImage(), setting.Target(kNow));
    // The mask drops the alpha byte. PNG is lossless, so the green can be compared exactly.
    EXPECT_EQ(FirstTexel(earth.m_pTexture) & 0xffffff, 0x00ff00u) << "the daylight picture's green";
}

TEST(DaylightReply, OnlyAWholePngSignatureCounts)
{
    const std::string png("\x89PNG\r\n\x1a\n", 8);
    // The eight signature bytes are enough by themselves; the following lines change the length,
    // the pointer or the bytes.
    EXPECT_TRUE(C3DEarth::IsDaylightReply(png.data(), 8));
    EXPECT_FALSE(C3DEarth::IsDaylightReply(png.data(), 7));
    EXPECT_FALSE(C3DEarth::IsDaylightReply(png.data(), 0));
    EXPECT_FALSE(C3DEarth::IsDaylightReply(nullptr, 8));
    EXPECT_FALSE(C3DEarth::IsDaylightReply("\xff\xd8\xff\xe0....", 8));
}

TEST(DaylightReply, TheShippedServicesFileHasTheKeyEmptyUnderItsComment)
{
    const fs::path shipped = ts::SourceFolder() / ".." / "data" / "services.ini";
    std::ifstream in(shipped);
    ASSERT_TRUE(in) << shipped;
    std::string previous, line;
    bool found = false;
    while (std::getline(in, line)) {
        // The whole line must match, so a value or a space after the equals sign would count as
        // not found.
        if (line == std::string(C3DEarth::SERVICE_KEY) + "=") {
            found = true;
            // Searching backwards from position 0 can only match at the start, so this tests for a
            // prefix.
            EXPECT_EQ(previous.rfind("; ", 0), 0u) << "no comment above";
        }
        // Updated last, so that during the checks it still holds the line above.
        previous = line;
    }
    EXPECT_TRUE(found);
}
