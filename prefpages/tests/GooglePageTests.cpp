// The Google Earth page against the registry stand-in, the mosaic cache, the
// address page, and the imagery version probe against a local server.

#include "prefpages/ImageryVersionProbe.h"
#include "prefpages/PgOptAddress.h"
#include "prefpages/PgOptGoogle.h"
#include "prefpages/PgOptNormal.h"
#include "prefpages/ShOption.h"

#include "basekit/FileUtil.h"
#include "layerhub/LayerMgr.h"
#include "opt/HtmlWnd.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "testing/Testing.h"
#include "win/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTreeWidget>
#include <QWebEnginePage>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Runs the Qt event loop in slices of up to 20 ms until the condition holds, and returns false
// once ms have passed. LocalMapServer answers from this same loop, so a plain sleep would stop the
// very requests being waited for. The condition is checked before the time, so one that already
// holds succeeds at once.
bool SpinUntil(const std::function<bool()>& condition, int ms = 30000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

template <class W>
W* Control(QWidget* page, UINT id)
{
    // The controls carry their numeric id as object name; an unknown id or a control of another
    // class gives null.
    return page->findChild<W*>(QString::number(id));
}

// theOption a fresh record (cache and temporary folders in the test's
// folder) and the registry in a file of the test's own.
class GoogleFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = testing_support::MakeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        m_option = std::make_unique<COption>();
        m_option->m_strCachePath = CString((m_folder.string() + "/cache/").c_str());
        m_option->m_strTempPath = CString((m_folder.string() + "/temp/").c_str());
        fs::create_directories(m_folder / "temp");
        m_previous = theOption;
        theOption = m_option.get();
        m_registry = (m_folder / "registry.ini").string();
        // Only the path is set and no file is created, so a test starts with no registry keys at
        // all.
        SetRegistryFilePath(m_registry.c_str());
    }
    void TearDown() override
    {
        SetRegistryFilePath(nullptr);
        // theOption goes back before m_option is freed with the fixture, so no later code finds a
        // dangling pointer.
        theOption = m_previous;
    }

    // Creates the Google Earth key with its cache folder value.
    void CreateKey(const char* cachePath)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, CPgOptGoogle::REGISTRY_KEY, 0, nullptr, 0, KEY_ALL_ACCESS,
                                 nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // A null cachePath makes the key alone. The stored size counts the closing zero, as REG_SZ
        // data does.
        if (cachePath)
            ASSERT_EQ(RegSetValueEx(key, "CachePath", 0, REG_SZ, reinterpret_cast<const BYTE*>(cachePath),
                                    DWORD(std::strlen(cachePath) + 1)),
                      ERROR_SUCCESS);
        RegCloseKey(key);
    }
    std::string Value(const char* name)
    {
        HKEY key = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, CPgOptGoogle::REGISTRY_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS)
            return "<no key>";
        char buffer[1024] = {};
        DWORD size = sizeof buffer, type = 0;
        const LONG rc = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? std::string(buffer) : "<no value>";
    }

    fs::path m_folder;
    std::string m_registry;
    std::unique_ptr<COption> m_option;
    COption* m_previous = nullptr;
};

} // namespace

TEST_F(GoogleFixture, RegistryStandInKeysAndValues)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(m_registry)) << "opening writes nothing";
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\A", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                             &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    // The equals sign, the semicolon and the backslash mean something in an ini file or a key
    // path, and the first two characters are not ASCII; the value has to come back unchanged all
    // the same.
    const char text[] = "路径/a;b=c\\d";
    EXPECT_EQ(RegSetValueEx(key, "Value", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text), ERROR_SUCCESS);
    RegCloseKey(key);

    // Names without case, the value whole, a short buffer told its size.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\a", 0, KEY_READ, &key), ERROR_SUCCESS);
    char buffer[64] = {};
    // size goes in as the buffer's length and comes out as the bytes needed, closing zero
    // included: 4 in, 15 out (6 for the two Chinese characters in UTF-8, 8 for the ASCII ones, 1
    // for the zero). That is why it is set again before the next query.
    DWORD size = 4, type = 0;
    EXPECT_EQ(RegQueryValueEx(key, "value", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, sizeof text);
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueEx(key, "VALUE", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(buffer, text);
    EXPECT_EQ(RegQueryValueEx(key, "other", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
    // Another key, and a sub key of an open one, stay apart.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\A\\B", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\A", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    // Only the one file was written.
    std::vector<fs::path> written;
    // The temp folder from SetUp() is passed over as it is no regular file; a lock or scratch file
    // left beside the registry would show up here.
    for (const auto& entry : fs::directory_iterator(m_folder))
        if (entry.is_regular_file())
            written.push_back(entry.path().filename());
    EXPECT_EQ(written, std::vector<fs::path>{"registry.ini"});
}

TEST(PgOptGoogle, KmlFolderWithOrWithoutSeparator)
{
    // A closing slash or backslash is kept as it is; without one a slash is added, so no row gets
    // a doubled separator.
    const struct {
        const char* folder;
        const char* kml;
    } rows[] = {{"/d/ge", "/d/ge/KmlPath"}, {"/d/ge/", "/d/ge/KmlPath"}, {"D:\\ge\\", "D:\\ge\\KmlPath"}};
    for (const auto& row : rows)
        EXPECT_STREQ(CPgOptGoogle::KmlFolderOf(row.folder).GetString(), row.kml) << row.folder;
}

TEST_F(GoogleFixture, ApplyWritesTheCacheFolderOnlyWhenItChanged)
{
    const std::string old = (m_folder / "old").string();
    // Four starting points for one apply: without the key nothing may be written and no message
    // shown, an unchanged folder is left alone, and a new folder is stored as typed, closing slash
    // included.
    const struct {
        const char* name;
        bool key;       // the key exists before
        std::string typed;
        bool message;
        std::string cachePath; // afterwards ("<no key>": still none)
    } rows[] = {
        {"no key", false, (m_folder / "x").string(), false, "<no key>"},
        {"same folder", true, old, false, old},
        {"new folder", true, (m_folder / "ge").string(), true, (m_folder / "ge").string()},
        {"new folder with separator", true, (m_folder / "ge2").string() + "/", true, (m_folder / "ge2").string() + "/"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(m_registry);
        if (row.key)
            CreateKey(old.c_str());
        // Taken before the page exists, so a write while it is constructed or shown would be
        // noticed too.
        const auto before = fs::exists(m_registry) ? fs::last_write_time(m_registry) : fs::file_time_type{};
        CPgOptGoogle page;
        EXPECT_EQ(page.m_strCachePath.str(), row.key ? old : std::string()) << "read at construction";
        page.show();
        auto* edit = Control<QLineEdit>(&page, 1320);
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->text().toStdString(), page.m_strCachePath.str());
        edit->setText(QString::fromStdString(row.typed));
        testing_support::ScopedMessageBoxAnswers answers;
        // OnApply() returns true in all four rows, even where the typed folder is dropped for want
        // of the key.
        EXPECT_TRUE(page.OnApply());
        ASSERT_EQ(answers.Asked().size(), row.message ? 1u : 0u);
        if (row.message)
            EXPECT_STREQ(answers.Asked()[0].text.GetString(), CPgOptGoogle::MOVE_WARNING);
        EXPECT_EQ(Value("CachePath"), row.cachePath);
        if (row.message) {
            // The typed text ends in a slash only in the last row, where the KML folder must come
            // out as ge2/KmlPath with a single slash.
            const std::string kml = (m_folder / (row.typed.back() == '/' ? "ge2" : "ge")).string() + "/KmlPath";
            EXPECT_EQ(Value("KMLPath"), kml);
            EXPECT_TRUE(fs::is_directory(kml));
        } else {
            EXPECT_EQ(fs::exists(m_registry), row.key) << "nothing written without a key";
            if (row.key)
                EXPECT_EQ(fs::last_write_time(m_registry), before) << "nothing written for the same folder";
            EXPECT_FALSE(fs::exists(m_folder / "x"));
        }
    }
}

TEST_F(GoogleFixture, PageControlsAndMosaicCache)
{
    const fs::path temp = m_folder / "temp";
    // The names probe the pattern: ge in either case at the start and a dot later on. ge1.jpg,
    // GE2.tmp and ge.x go, while gex has no dot, and age.jpg and other.jpg do not begin with ge.
    for (const char* name : {"ge1.jpg", "GE2.tmp", "ge.x", "gex", "other.jpg", "age.jpg"})
        std::ofstream(temp / name) << "x";
    // Matches by name, but a folder has to survive the clearing.
    fs::create_directories(temp / "ge.dir");
    CPgOptGoogle page;
    page.show();
    EXPECT_FALSE(Control<QCheckBox>(&page, 1106)->isVisible());
    EXPECT_FALSE(Control<QCheckBox>(&page, 1338)->isVisible());
    auto* planet = Control<QComboBox>(&page, 1225);
    ASSERT_NE(planet, nullptr);
    EXPECT_EQ(planet->count(), 3);
    EXPECT_EQ(planet->itemText(0).toStdString(), "地球");
    EXPECT_EQ(planet->itemText(2).toStdString(), "月球");
    auto* clear = Control<QPushButton>(&page, 1211);
    ASSERT_NE(clear, nullptr);
    EXPECT_TRUE(clear->isEnabled());
    clear->click();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(temp))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"age.jpg", "ge.dir", "gex", "other.jpg"}));
    EXPECT_FALSE(clear->isEnabled());
}

TEST_F(GoogleFixture, AddressPageTicksTheLayersSources)
{
    const fs::path catalogue = m_folder / "layers.json";
    std::ofstream(catalogue) << R"({"layers": [
        {"id": 1, "name": "甲", "url": "http://127.0.0.1/{z}/{x}/{y}.png", "address": 1},
        {"id": 2, "name": "tiles only", "url": "http://127.0.0.1/b/{z}/{x}/{y}.png"},
        {"id": 3, "name": "乙", "url": "http://127.0.0.1/c/{z}/{x}/{y}.png", "address": 1}]})";
    CLayerMgr layers;
    // All three layers load, but the page lists only the two marked with address 1; row 1 of the
    // list is therefore the layer with id 3.
    ASSERT_EQ(layers.LoadLayers(catalogue.c_str()), 3);
    // theLayers will point at a local object, so it is put back at the end, after the inner block
    // has ended the page's life.
    CLayerMgr* previous = theLayers;
    theLayers = &layers;
    {
        CPgOptAddress page;
        page.show();
        QTreeWidget* list = page.List();
        ASSERT_EQ(list->topLevelItemCount(), 2);
        EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "甲");
        EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "乙");
        EXPECT_EQ(list->topLevelItem(0)->checkState(0), Qt::Checked);
        for (int i = 0; i < 2; ++i)
            list->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
        // Switched on with no source ticked: the apply is refused with one message, and neither
        // the change mark nor the layers' flags move.
        Control<QCheckBox>(&page, 1274)->setChecked(true);
        {
            testing_support::ScopedMessageBoxAnswers answers;
            EXPECT_FALSE(page.OnApply());
            ASSERT_EQ(answers.Asked().size(), 1u);
            EXPECT_STREQ(answers.Asked()[0].text.GetString(), CPgOptAddress::NONE_CHOSEN);
        }
        EXPECT_EQ(layers.GetChanged(), 0);
        EXPECT_EQ(layers.GetAddrEnabled(), (std::vector<int>{1, 1}));
        // Switched off, no source is needed.
        Control<QCheckBox>(&page, 1274)->setChecked(false);
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(layers.GetAddrEnabled(), (std::vector<int>{0, 0}));
        EXPECT_EQ(layers.GetChanged(), 1);
        // On again with the second ticked.
        Control<QCheckBox>(&page, 1274)->setChecked(true);
        list->topLevelItem(1)->setCheckState(0, Qt::Checked);
        EXPECT_TRUE(page.OnApply());
        EXPECT_EQ(layers.GetAddrEnabled(), (std::vector<int>{0, 1}));
        EXPECT_EQ(theOption->m_AddressLib.m_bEnabled, 1);
    }
    theLayers = previous;
}

TEST(ImageryVersion, NumberAfterThePattern)
{
    // The number must follow the pattern directly. A minus sign, no digits, or a number too large
    // for int all give 0, which stands for no version, and v further along the query does not
    // count because the pattern includes the question mark.
    const char* pattern = "kh.example/kh?v=";
    const struct {
        const char* url;
        int version;
    } rows[] = {
        {"https://kh.example/kh?v=151&x=1&y=2&z=8", 151},
        {"http://kh.example/kh?v=2", 2},
        {"http://kh.example/kh?v=&x=1", 0},
        {"http://kh.example/kh?v=-5", 0},
        {"http://kh.example/kh?v=99999999999999999999", 0},
        {"http://other.example/kh?v=151", 0},
        {"http://kh.example/kh?x=1&v=151", 0},
        {"", 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ImageryVersionOf(row.url, pattern), row.version) << row.url;
    EXPECT_EQ(ImageryVersionOf("http://kh.example/kh?v=1", ""), 0);
    EXPECT_EQ(ImageryVersionOf(nullptr, pattern), 0);
}

TEST(ImageryVersion, ShippedServicesHaveTheTwoKeysEmpty)
{
    const fs::path shipped = testing_support::SourceFolder() / ".." / "data" / "services.ini";
    QSettings settings(QString::fromStdString(shipped.string()), QSettings::IniFormat);
    // Read a second time as plain lines, because the parsed settings do not show comments: each
    // key's line must have a line beginning with "; " right above it.
    std::ifstream in(shipped);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const char* key : {IMAGERY_HOST_KEY, MAPS_SCRIPT_KEY}) {
        EXPECT_TRUE(settings.contains(key)) << key;
        EXPECT_TRUE(settings.value(key).toString().isEmpty()) << key;
        const auto at = std::find(lines.begin(), lines.end(), std::string(key) + "=");
        ASSERT_NE(at, lines.end()) << key;
        ASSERT_NE(at, lines.begin());
        EXPECT_EQ((at - 1)->rfind("; ", 0), 0u) << key << ": no comment above";
    }
}

namespace {

// A web server on 127.0.0.1 serving a stand-in of the map scripting
// interface and counting the requests for each path and query.
class LocalMapServer : public QObject {
public:
    LocalMapServer()
    {
        // Port 0 lets the system pick a free one, so Host() has to ask the server which it got.
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal can stand for several waiting connections, so all of them are taken. Each
            // socket is deleted when it disconnects.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString Host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }
    // Sums over all requests that begin with start, so "/kh?v=152" counts whatever x, y and z
    // follow.
    int Hits(const std::string& start) const
    {
        int n = 0;
        for (const auto& [path, count] : m_hits)
            if (path.rfind(start, 0) == 0)
                n += count;
        return n;
    }
    bool m_tiles = true; // the map asks for its tiles (151, then 152)

private:
    void Answer(QTcpSocket* socket)
    {
        const QByteArray request = socket->readAll();
        // Of the request only the first line matters: "GET /maps.js HTTP/1.1" splits into three
        // words, the second being path and query.
        const QByteArray line = request.left(request.indexOf("\r\n"));
        const QList<QByteArray> parts = line.split(' ');
        const std::string path = parts.size() > 1 ? parts[1].toStdString() : std::string();
        // Counted before the reply, and for paths without a body too; the tile requests get an
        // empty 200 answer.
        ++m_hits[path];
        QByteArray body, type = "text/plain";
        if (path == "/maps.js") {
            type = "application/javascript";
            const QByteArray host = Host().toUtf8();
            // The map constructor asks for 151 first and for 152 only when that image has
            // finished. An empty text reply is no image, so it is onerror that moves on; with
            // onload alone 152 would not be requested. m_tiles is read here, so changing it does
            // not affect a script already served.
            body = m_tiles ? "window.google = { maps: { Map: function (div, opts) {\n"
                             "  var first = new Image();\n"
                             "  first.onload = first.onerror = function () {\n"
                             "    new Image().src = 'http://" + host + "/kh?v=152&x=1&y=1&z=' + opts.zoom; };\n"
                             "  first.src = 'http://" + host + "/kh?v=151&x=0&y=0&z=' + opts.zoom;\n"
                             "} } };\n"
                           : "window.google = { maps: { Map: function () {} } };\n";
        }
        // no-store makes the browser ask again on each load; the tests count repeated requests,
        // which a cached tile would hide.
        QByteArray answer = "HTTP/1.1 200 OK\r\nContent-Type: " + type +
                            "\r\nCache-Control: no-store\r\nConnection: close\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n" + body;
        socket->write(answer);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<std::string, int> m_hits;
};

// Takes the place of LoadCryptData and reads the page from the source tree. The block comes from
// malloc, with a zero added that length does not count, and freeing it is left to the caller. A
// missing or empty page gives null with length untouched.
void* ReadProbePage(const char* name, size_t* length)
{
    const auto bytes =
        testing_support::ReadFileBytes(testing_support::SourceFolder() / ".." / "data" / "pages" / (std::string(name) + ".html"));
    if (bytes.empty())
        return nullptr;
    void* copy = std::malloc(bytes.size() + 1);
    std::memcpy(copy, bytes.data(), bytes.size());
    static_cast<char*>(copy)[bytes.size()] = 0;
    if (length)
        *length = bytes.size();
    return copy;
}

class ProbeFixture : public GoogleFixture {
protected:
    void SetUp() override
    {
        GoogleFixture::SetUp();
        m_savedLoader = LoadCryptData;
        LoadCryptData = &ReadProbePage;
        const fs::path program = m_folder / "program";
        fs::create_directories(program);
        // An empty settings file, so the probe's two keys are unset until UseServer() gives them.
        std::ofstream(program / CServices::FILE_NAME) << "";
        m_services = std::make_unique<CServices>((program.string() + "/").c_str());
        theServices = m_services.get();
        // Options are saved in the program folder; m_optionFile names that file, which does not
        // exist yet.
        m_option->m_strExePath = CString((program.string() + "/").c_str());
        m_optionFile = program / "kelvar0.opt";
    }
    void TearDown() override
    {
        // Cleared before the object goes, and the base class comes last: the reverse of SetUp(),
        // since the base owns the folder and the option record.
        theServices = nullptr;
        m_services.reset();
        LoadCryptData = m_savedLoader;
        GoogleFixture::TearDown();
    }
    void UseServer(const LocalMapServer& server)
    {
        m_services->SetValue(IMAGERY_HOST_KEY, server.Host().toUtf8().constData());
        m_services->SetValue(MAPS_SCRIPT_KEY, ("http://" + server.Host() + "/maps.js").toUtf8().constData());
    }
    // The identity of the options file: a new one each save.
    ino_t OptionFile() const
    {
        // 0 stands for no file, so the tests can check both that nothing was saved and, by an
        // unchanged number, that nothing was saved again.
        struct stat st = {};
        return ::stat(m_optionFile.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    std::unique_ptr<CServices> m_services;
    LOADCRYPTDATA m_savedLoader = nullptr;
    fs::path m_optionFile;
};

} // namespace

TEST_F(ProbeFixture, WithoutTheSettingsTheButtonSaysSo)
{
    CPgOptNormal page;
    page.show();
    const int version = theOption->m_GoogleEarth.m_nImageryVersion;
    testing_support::ScopedMessageBoxAnswers answers;
    // The message has to name the missing key, no probe may be created, and the version, the
    // button and the disk stay as they were.
    Control<QPushButton>(&page, 1482)->click();
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(std::string(answers.Asked()[0].text.GetString()).find(IMAGERY_HOST_KEY), std::string::npos);
    EXPECT_EQ(page.GetProbe(), nullptr);
    EXPECT_EQ(theOption->m_GoogleEarth.m_nImageryVersion, version);
    EXPECT_TRUE(Control<QPushButton>(&page, 1482)->isEnabled());
    EXPECT_EQ(OptionFile(), 0u);
}

TEST_F(ProbeFixture, FindsTheLatestVersionAndSavesOnlyWhatTheSheetOpenedWith)
{
    // Declared before the sheet, so it is destroyed after it and outlives the pages that ask it.
    LocalMapServer server;
    UseServer(server);
    theOption->m_GoogleEarth.m_nImageryVersion = 150;
    const int threads = theOption->m_nDownloadThreads;
    CShOption sheet("选项");
    sheet.show();
    QWidget* general = sheet.GetPages()[0];
    // An edit of the general page, given to theOption by leaving the page,
    // but not confirmed.
    Control<QLineEdit>(general, 1316)->setText(QString::number(threads + 7));
    // Leaving the tab copies the edit into theOption, so a save of theOption as it now stands
    // would write threads + 7 to the file.
    sheet.GetTabs()->setCurrentIndex(1);
    ASSERT_EQ(theOption->m_nDownloadThreads, threads + 7);
    auto* normal = static_cast<CPgOptNormal*>(general);
    auto* button = Control<QPushButton>(general, 1482);

    // The first press makes the window and loads the page: nothing yet.
    normal->OnVersionProbe();
    ASSERT_NE(normal->GetProbe(), nullptr);
    EXPECT_EQ(dynamic_cast<CImageryVersionProbe&>(*normal->GetProbe()).Window()->m_wndHost->windowTitle().toStdString(),
              "GoogleVersion");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(OptionFile(), 0u);
    // Once 152 has been asked for, 151 has been too, so the probe has had both and must settle on
    // the later one.
    ASSERT_TRUE(SpinUntil([&] { return server.Hits("/kh?v=152") == 1; }));

    // Another window's tile request is never seen.
    QWebEnginePage other;
    // 999 is both higher and later than 152, so if this page's requests reached the probe, the
    // next press would report it.
    other.setUrl(QUrl("http://" + server.Host() + "/kh?v=999&x=0"));
    ASSERT_TRUE(SpinUntil([&] { return server.Hits("/kh?v=999") == 1; }));

    // The second press takes the version seen so far, saves it and switches the button off. It
    // also loads the page anew, which is where the second 152 request below comes from.
    normal->OnVersionProbe();
    EXPECT_EQ(theOption->m_GoogleEarth.m_nImageryVersion, 152);
    EXPECT_FALSE(button->isEnabled());
    const ino_t saved = OptionFile();
    ASSERT_NE(saved, 0u);
    EXPECT_EQ(theOption->m_nDownloadThreads, threads + 7) << "the edit stays in memory";
    {
        // A fresh record loaded from the same folder shows what is really in the file: the new
        // version beside the thread count the sheet opened with.
        COption read;
        read.m_strExePath = theOption->m_strExePath;
        ASSERT_EQ(read.LoadOption(), 1);
        EXPECT_EQ(read.m_GoogleEarth.m_nImageryVersion, 152);
        EXPECT_EQ(read.m_nDownloadThreads, threads) << "no unconfirmed edit in the file";
    }

    // The same version found again: the button goes off, no save.
    button->setEnabled(true);
    // Without this wait the press could come before the reloaded page has asked for a tile, and
    // there would be nothing to find.
    ASSERT_TRUE(SpinUntil([&] { return server.Hits("/kh?v=152") == 2; }));
    normal->OnVersionProbe();
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(OptionFile(), saved);

    // Cancel puts back the edits, not the version found.
    sheet.reject();
    EXPECT_EQ(theOption->m_nDownloadThreads, threads);
    EXPECT_EQ(theOption->m_GoogleEarth.m_nImageryVersion, 152);
}

TEST_F(ProbeFixture, APageWithoutTilesChangesNothingUntilTheyCome)
{
    LocalMapServer server;
    server.m_tiles = false;
    UseServer(server);
    theOption->m_GoogleEarth.m_nImageryVersion = 150;
    CPgOptNormal page;
    page.show();
    auto* button = Control<QPushButton>(&page, 1482);
    page.OnVersionProbe();
    // The script's request shows that the page is loading, not that the map has been made, hence
    // the pause after it: a condition that cannot hold makes SpinUntil() run the loop for the full
    // 500 ms.
    ASSERT_TRUE(SpinUntil([&] { return server.Hits("/maps.js") == 1; }));
    // Time for the map to be made (it asks for nothing).
    SpinUntil([] { return false; }, 500);
    server.m_tiles = true;
    // Nothing was seen, so this press only loads the page again, now with tiles; the third press,
    // after 152 has been requested, finds it and saves.
    page.OnVersionProbe();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(theOption->m_GoogleEarth.m_nImageryVersion, 150);
    EXPECT_EQ(OptionFile(), 0u);
    ASSERT_TRUE(SpinUntil([&] { return server.Hits("/kh?v=152") == 1; }));
    page.OnVersionProbe();
    EXPECT_EQ(theOption->m_GoogleEarth.m_nImageryVersion, 152);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_NE(OptionFile(), 0u);
}
