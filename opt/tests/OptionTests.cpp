/*
 * Runs COption through saves, loads and first starts, with the option file whole, cut, damaged, of
 * another schema, or missing. The fixture points the program folder and the cache home at a
 * temporary folder through environment variables, which must be set before a COption is
 * constructed because its constructor finds the folders there. Most tests save or write a file,
 * load it into a second object and compare fields, raw bytes or the Serialized form of both.
 * Message boxes get answers listed beforehand, and the list of asked questions shows what the user
 * was told. The last tests check label texts, planet names, the grid pen and GetProgramFolder
 * without an option file.
 */
#include "opt/Option.h"
#include "basekit/FileUtil.h"

#include "ByteWriter.h"
#include "gdiplus/Pen.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using Bytes = std::vector<unsigned char>;

namespace {

// Gives the record of an option in memory. SaveOption puts the same bytes in the file, so tests
// can compare a file with this result directly, and two objects can be compared in all their
// stored fields at once.
Bytes Serialized(COption& option)
{
    CMemFile memory;
    {
        CArchive ar(&memory, CArchive::store);
        option.Serialize(ar);
        // Closing flushes what the archive still buffers into the memory file, so it has to come
        // before Data() is read.
        ar.Close();
    }
    return memory.Data();
}

// Every stored field away from its default; odd values so that a field read
// into the wrong place shows.
void FillNonDefault(COption& o, const CString& cache, int seed = 0)
{
    // Seed 0 counts from 1001 and seed 1 from 1101. The function takes 82 numbers, so the two runs
    // end at 1082 and 1182 and share no value; more than 100 calls would make them overlap.
    int n = 1000 + seed * 100;
    auto next = [&n] { return ++n; };
    o.m_bResumeFailed = next();
    o.m_strCachePath = cache;
    // A newly stored integer belongs in one of these lists. Left at its default it would pass the
    // round trip even if LoadOption skipped it.
    for (int* p : {&o.m_nDownloadThreads, &o.m_bShowCenterCross, &o.m_bWeather, &o.m_nAreaUnit, &o.m_nCoordFormat,
                   &o.m_nLengthUnit, &o.m_nRulerUnit, &o.m_bOruxMapsDB, &o.m_bLog, &o.m_bOfflineMosaic,
                   &o.m_nDemSource, &o.m_bSingleLayer, &o.m_nWheelAction, &o.m_nWheelStep, &o.m_nRetries,
                   &o.m_bQualityFirst, &o.m_bShowScale, &o.m_bStartAtHome, &o.m_bNavBar, &o.m_nFailTimeLimit,
                   &o.m_bShowPlaceNames, &o.m_bSyncViews, &o.m_nJpegQuality, &o.m_bTextButtons,
                   &o.m_bLayerNameInTitle, &o.m_bDblClickFullScreen, &o.m_bMapService, &o.m_bPlacemarkLayer,
                   &o.m_bShowLogo, &o.m_nDistanceMethod})
        *p = next();
    o.m_clrHollowFill = Gdiplus::Color(0x12345678u + seed);
    auto& s = o.m_SideBar;
    for (int* p : {&s.m_bPlacemarkLib, &s.m_bBoundaryQuery, &s.m_bWorldBoundary, &s.m_bLayerLib, &s.m_bBusQuery,
                   &s.m_bAdminPlaceNames, &s.m_bTabIcons})
        *p = next();
    auto& g = o.m_Graticule;
    for (int* p : {&g.m_bInView, &g.m_bInMosaic, &g.m_nLineWidth, &g.m_nColumns, &g.m_nRows, &g.m_nFontSize})
        *p = next();
    g.m_clrLine = Gdiplus::Color(0x01020304u + seed);
    g.m_clrFont = Gdiplus::Color(0xA0B0C0D0u + seed);
    // The seed changes the length of some strings as well as their text, so two filled records
    // differ in size and not just in content.
    g.m_bstrFont = seed ? "宋体" : "微软雅黑";
    auto& c = o.m_ContourOutput;
    for (int* p : {&c.m_nMethod, &c.m_nSurfer, &c.m_nViewChoice, &c.m_nCadProgram})
        *p = next();
    auto& m = c.m_ContourMake;
    for (int* p : {&m.m_nOption1, &m.m_nOption2, &m.m_nStep1, &m.m_nOption3, &m.m_nOption4, &m.m_nStep2,
                   &m.m_nOption5, &m.m_nOption6, &m.m_nStep3, &m.m_b2D, &m.m_nOption7, &m.m_nOption8})
        *p = next();
    m.m_strName = seed ? "精细等高线" : "自定义";
    m.m_clrFirst = Gdiplus::Color(0x11111111u + seed);
    m.m_clrSecond = Gdiplus::Color(0x22222222u + seed);
    m.m_clrThird = Gdiplus::Color(0x33333333u + seed);
    m.m_fLabelFactor = 2.5f + float(seed);
    m.m_ptFirst = Gdiplus::PointF(-3.5f, 4.25f);
    m.m_ptSecond = Gdiplus::PointF(7.75f, -0.125f);
    m.m_fOption = 0.375f;
    auto& e = o.m_GoogleEarth;
    for (int* p : {&e.m_bCloseOnExit, &e.m_nDelay, &e.m_bDrawBox, &e.m_nSpeed, &e.m_nPlanet, &e.m_nImageryVersion,
                   &e.m_nReserved1, &e.m_nReserved2})
        *p = next();
    e.m_fHeightKm = 12.5f;
    auto& d = o.m_DrawItem;
    for (int* p : {&d.m_bEnabled, &d.m_nRunInterval, &d.m_nTimeDisplay, &d.m_bSelectShadow})
        *p = next();
    o.m_AddressLib.m_bEnabled = next();
    o.m_AddressLib.m_bAutoUpdate = next();
    auto& w = o.m_WaterMark;
    w.m_strText = seed ? "另一行水印文字, 长一些" : "水印";
    w.m_nMode = next();
    w.m_strImage = "/图片/logo.png";
    w.m_bImage = next();
    w.m_bText = next();
    w.m_font = CGdiFont("宋体", 33 + seed, Gdiplus::Color(0xFF102030u));
    auto& p = o.m_Snapshot;
    for (int* q : {&p.m_nFormat, &p.m_bWholeWindow, &p.m_nVideoFormat, &p.m_nFrameRate, &p.m_bCursor})
        *q = next();
}

// Puts a variable of the environment as given (null: unset) and gives the
// old value back at the end.
class ScopedEnvironment {
public:
    // The old value is copied into a string before Put runs, because a later setenv may invalidate
    // the pointer getenv gave. The name is kept as a bare pointer and must outlive the object; a
    // literal does.
    ScopedEnvironment(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_saved = old;
        Put(value);
    }
    // An empty optional means the variable did not exist, so it is removed again. A variable that
    // was set but empty comes back as empty.
    ~ScopedEnvironment() { Put(m_saved ? m_saved->c_str() : nullptr); }
    // Can be called again during the object's life, as SetUp does; the value restored at the end
    // is still the one found at construction. The const holds because only the environment
    // changes, and setenv copies the text it is given.
    void Put(const char* value) const
    {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_saved;
};

// Gives each test its own program folder and cache home, so no option file is there unless the
// test writes one. Both variables are put back afterwards: the program folder in TearDown, the
// cache home when the fixture is destroyed.
class OptionTest : public ::testing::Test {
protected:
    // Runs before the test body, so a COption made there already sees both folders. One made as a
    // member of the fixture would be constructed too early.
    void SetUp() override
    {
        m_home = testing_support::MakeTempFolder("opt");
        m_userCache = m_home / "usercache";
        setenv("KELVAR_HOME", m_home.c_str(), 1);
        m_cacheHome.Put(m_userCache.c_str());
    }
    // Other tests of the program find the folders the test main set.
    void TearDown() override { setenv("KELVAR_HOME", testing_support::HomeFolder().c_str(), 1); }

    fs::path OptionFile() const { return m_home / "kelvar0.opt"; }
    // The program's own folder below XDG_CACHE_HOME, with the closing separator that COption keeps
    // on its folder paths.
    std::string DefaultCache() const { return (m_userCache / "KelvarHomeEx").string() + "/"; }

    fs::path m_home;
    fs::path m_userCache;
    // Constructed before SetUp, when m_userCache is still empty, so it starts with a placeholder
    // folder and SetUp puts the real one. What matters here is that the old value is saved first.
    ScopedEnvironment m_cacheHome{"XDG_CACHE_HOME", (testing_support::HomeFolder() / "unused").c_str()};
    // Answers one message with OK. Tests of a silent start check that Asked() is empty; tests that
    // need other answers set up their own list.
    testing_support::ScopedMessageBoxAnswers m_answers{{IDOK}};
};

} // namespace

TEST_F(OptionTest, ConstructionFindsTheFoldersAndMakesTheCache)
{
    COption option;
    EXPECT_EQ(option.m_strExePath, CString(m_home.string() + "/"));
    EXPECT_EQ(option.m_strCachePath, CString(DefaultCache()));
    // Until LoadOption runs, temporary files share the cache folder; loading moves them to its
    // temp subfolder.
    EXPECT_EQ(option.m_strTempPath, option.m_strCachePath);
    EXPECT_TRUE(fs::is_directory(DefaultCache()));
}

// The default record, field by field in the stored order.
TEST_F(OptionTest, DefaultFileIsByteExact)
{
    COption option;
    ASSERT_TRUE(option.SaveOption());
    const Bytes file = ReadFileBytes(OptionFile());
    // Stops the test on a short file, since begin() + 8 below would run past its end.
    ASSERT_GE(file.size(), 8u);
    // The header is two little-endian integers: version 2, then schema 84, which is 0x54.
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), (Bytes{0x02, 0, 0, 0, 0x54, 0, 0, 0}));

    ByteWriter w;
    w.i32(2).i32(84);
    w.i32(0).str(DefaultCache());
    // places 3 to 28
    for (int v : {5, 1, 1, 0, 0, 0, 0, 1, 0, 0, 1, 1, 1, 10, 5, 0, 1, 0, 1, 30, 0, 1, 100, 1, 1, 0})
        w.i32(v);
    w.u32(0xff000000); // 29 hollow fill
    w.i32(1).i32(0).i32(1).i32(0); // 30 to 33
    w.i32(1).i32(1).i32(1).i32(1).i32(0).i32(1).i32(1); // side bar
    w.i32(3).i32(3).i32(0).i32(0).u32(0x6400ff00).i32(0).str("Arial").i32(12).u32(0xffffff00); // grid
    w.i32(1).i32(0).i32(1).i32(0);                                                            // contour output
    // This line and the next two are one nested contour record: twelve integers, three colours, a
    // name and six floats, mixed in the stored order.
    w.i32(1).u32(0xff00ff00).u32(0xffffff00).u32(0xffffffff).i32(1).str("标准").i32(50).i32(1).f32(1.0f);
    w.f32(0).f32(0).f32(1.0f).f32(2.0f);
    w.i32(1).i32(1).i32(50).i32(1).i32(50).i32(1).i32(0).f32(10.0f).i32(2);
    // The closing 150 is m_nImageryVersion, which is stored last although FillNonDefault sets it
    // before the two reserved fields. The order of assignment there says nothing about the order
    // in the file.
    w.i32(1).f32(1.0f).i32(100).i32(1).i32(100).i32(0).i32(0).i32(0).i32(150); // Google Earth
    w.i32(0).i32(100).i32(3).i32(1);                                           // drawing items
    w.i32(0).i32(0);                                                           // address library
    // The text is taken from the object, so its wording is not fixed by this test, only its place.
    // The 0 after it is the mode, meaning no watermark. The colour 0x64c80000 is 1690828800 in
    // decimal, as it appears in the font's text form in FileCutAfterTheCacheFolder.
    w.str(option.m_WaterMark.m_strText.str()).i32(0).str("").i32(1).i32(1).font("Arial", 0, 0x64c80000, 0, 14);
    w.i32(0).i32(1).i32(0).i32(5).i32(1); // snapshot
    EXPECT_EQ(file, w.bytes());
}

// Compares through Serialized, so a field lost in loading shows as a byte difference. Two fields
// swapped alike in writing and reading would still match here; the stored order is checked against
// literal values in DefaultFileIsByteExact.
TEST_F(OptionTest, EveryStoredFieldRoundTrips)
{
    // A space and non-ASCII characters in the folder name check that the path survives storing and
    // can be created on disk.
    const CString cache = CString((m_home / "缓存 目录").string()) + "/";
    COption saved;
    FillNonDefault(saved, cache);
    ASSERT_TRUE(saved.SaveOption());

    COption loaded;
    ASSERT_EQ(loaded.LoadOption(), 1);
    EXPECT_TRUE(m_answers.Asked().empty());
    EXPECT_EQ(Serialized(loaded), Serialized(saved));
    // Keeps the comparison above from passing emptily: if the filled record equalled the defaults,
    // a load that read nothing would match too.
    EXPECT_NE(Serialized(loaded), [] {
        COption fresh;
        return Serialized(fresh);
    }());
    EXPECT_EQ(loaded.m_strCachePath, cache);
    EXPECT_EQ(loaded.m_strTempPath, cache + "temp/");
    EXPECT_TRUE(fs::is_directory(loaded.m_strTempPath.GetString()));
    EXPECT_EQ(CString(loaded.m_WaterMark.m_font.GetData()), CString(saved.m_WaterMark.m_font.GetData()));
    EXPECT_FALSE(fs::exists(OptionFile().string() + ".bad"));
}

// A fresh install puts no watermark on exported pictures; a user who chose
// one keeps it.
TEST_F(OptionTest, NoWatermarkUntilTheUserChoosesOne)
{
    COption fresh;
    EXPECT_EQ(fresh.m_WaterMark.m_nMode, 0);
    // Mode 0 comes last, when the file still holds 2. As 0 is also the default, a save that failed
    // to replace the file is caught by loading 2.
    for (int mode : {1, 2, 0}) {
        COption saved;
        saved.m_WaterMark.m_nMode = mode;
        ASSERT_TRUE(saved.SaveOption());
        COption loaded;
        ASSERT_EQ(loaded.LoadOption(), 1);
        EXPECT_EQ(loaded.m_WaterMark.m_nMode, mode);
    }
}

// These two members are not part of the record, so the loading object keeps what its constructor
// set, 0 and 500, whatever the saving object held.
TEST_F(OptionTest, NotStoredMembersKeepTheirValues)
{
    COption saved;
    saved.m_bOrbitCalc = 1;
    saved.m_DrawItem.m_nUpdateLimit = 7;
    ASSERT_TRUE(saved.SaveOption());
    COption loaded;
    ASSERT_EQ(loaded.LoadOption(), 1);
    EXPECT_EQ(loaded.m_bOrbitCalc, 0);
    EXPECT_EQ(loaded.m_DrawItem.m_nUpdateLimit, 500);
}

// Another schema: nothing is taken, the folders are set up, the file stays
// as it was until the next save (a copy is kept aside for that save).
TEST_F(OptionTest, OtherSchemaGivesTheDefaults)
{
    COption other;
    FillNonDefault(other, CString((m_home / "elsewhere").string()) + "/");
    Bytes bytes = Serialized(other);
    // Byte 4 is the low byte of the second integer, so the schema becomes 83 while the version
    // stays 2. The rest is a complete record with changed values, so any field taken from it would
    // differ from the defaults.
    bytes[4] = 83;
    WriteFileBytes(OptionFile(), bytes);

    COption loaded;
    ASSERT_EQ(loaded.LoadOption(), 1);
    COption fresh;
    EXPECT_EQ(Serialized(loaded), Serialized(fresh));
    EXPECT_EQ(loaded.m_strCachePath, CString(DefaultCache()));
    EXPECT_EQ(loaded.m_strTempPath, CString(DefaultCache() + "temp/"));
    EXPECT_TRUE(fs::is_directory(DefaultCache() + "temp/"));
    EXPECT_EQ(ReadFileBytes(OptionFile()), bytes);
    EXPECT_EQ(ReadFileBytes(OptionFile().string() + ".bad"), bytes);
    // Another schema is handled silently, unlike the damaged files below, which bring up a
    // message.
    EXPECT_TRUE(m_answers.Asked().empty());
    // Kept once: the next start finds the copy and makes no other.
    COption again;
    // The original is still in place, so this load meets the same file again. The kept copy
    // already has its bytes, and no second name is used.
    ASSERT_EQ(again.LoadOption(), 1);
    EXPECT_FALSE(fs::exists(OptionFile().string() + ".bad2"));
}

// A file cut right after the cache folder: the fields before the cut are
// taken, the rest keep their defaults, the folders are still set up, the user
// is told and the damaged file is kept aside.
TEST_F(OptionTest, FileCutAfterTheCacheFolder)
{
    const std::string folder = (m_home / "cut cache").string();
    ByteWriter w;
    // Version, schema, m_bResumeFailed and a cache folder without its closing separator; the data
    // ends there.
    w.i32(2).i32(84).i32(1).str(folder);
    WriteFileBytes(OptionFile(), w.bytes());

    COption loaded;
    ASSERT_EQ(loaded.LoadOption(), 1);
    EXPECT_EQ(loaded.m_bResumeFailed, 1);
    EXPECT_EQ(loaded.m_strCachePath, CString(folder + "/"));
    EXPECT_EQ(loaded.m_strTempPath, CString(folder + "/temp/"));
    EXPECT_TRUE(fs::is_directory(folder + "/temp/"));
    // These fields lie behind the cut and show the same defaults as the full record above: 5
    // threads, JPEG quality 100, imagery version 150.
    EXPECT_EQ(loaded.m_nDownloadThreads, 5);
    EXPECT_EQ(loaded.m_nJpegQuality, 100);
    EXPECT_EQ(loaded.m_GoogleEarth.m_nImageryVersion, 150);
    EXPECT_EQ(CString(loaded.m_WaterMark.m_font.GetData()), CString("0,1690828800,0,14,Arial"));

    // Must hold before Asked()[0] is used, as the index is not valid on an empty list.
    ASSERT_EQ(m_answers.Asked().size(), 1u);
    EXPECT_NE(m_answers.Asked()[0].text.Find("kelvar0.opt.bad"), -1);
    EXPECT_EQ(ReadFileBytes(OptionFile().string() + ".bad"), w.bytes());
    // What was read is in the file now: the next start takes it and says nothing.
    EXPECT_EQ(ReadFileBytes(OptionFile()), Serialized(loaded));
    COption again;
    ASSERT_EQ(again.LoadOption(), 1);
    // Still the one message from the first load, since both loads use the same list.
    EXPECT_EQ(m_answers.Asked().size(), 1u);
    EXPECT_EQ(again.m_strCachePath, CString(folder + "/"));
}

// Told once: the damaged file is moved aside and the defaults saved in its
// place, so the next start neither warns again nor asks as on a first run.
TEST_F(OptionTest, DamagedFilesAreReportedOnce)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes noise(3000);
    // The fixed seed yields the same noise on every run, so a failure can be repeated.
    std::mt19937 random(52);
    for (auto& b : noise)
        b = (unsigned char)(random() & 0xFF);
    noise[0] = 0x7F; // not the version 2 a file of the program starts with
    const Case cases[] = {
        {"empty", {}},
        {"only the version", {2, 0, 0, 0}},
        {"cache string longer than the file", ByteWriter().i32(2).i32(84).i32(0).u8(200).raw("abc", 3).bytes()},
        {"random bytes", noise},
        {"another version", ByteWriter().i32(3).i32(84).i32(0).bytes()},
    };
    COption fresh;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(OptionFile(), c.bytes);
        // One message is expected. With a second answer ready, an unwanted message at the next
        // start is answered too and shows in the count.
        testing_support::ScopedMessageBoxAnswers answers({IDOK, IDOK});
        {
            COption loaded;
            EXPECT_EQ(loaded.LoadOption(), 1);
            ASSERT_EQ(answers.Asked().size(), 1u);
            EXPECT_EQ(answers.Asked()[0].text,
                      CString("选项文件 " + OptionFile().string() + " 已损坏, 未能读取的设置已恢复为默认值; 原文件已另存为 " +
                              OptionFile().string() + ".bad."));
            EXPECT_EQ(loaded.m_strCachePath, CString(DefaultCache()));
            EXPECT_EQ(loaded.m_strTempPath, CString(DefaultCache() + "temp/"));
            EXPECT_EQ(ReadFileBytes(OptionFile().string() + ".bad"), c.bytes);
        }
        COption next;
        EXPECT_EQ(next.LoadOption(), 1);
        EXPECT_EQ(answers.Asked().size(), 1u) << "nothing said at the next start";
        EXPECT_EQ(Serialized(next), Serialized(fresh));
        // Clears the kept copy so the next case again expects the plain .bad name; with it left
        // behind, the copy would go to .bad2.
        fs::remove(OptionFile().string() + ".bad");
    }
}

// A damaged file met when an earlier one is still kept: neither is lost.
TEST_F(OptionTest, AnEarlierDamagedFileIsNotReplaced)
{
    WriteFileBytes(OptionFile().string() + ".bad", {1, 1});
    // Three bytes are too few even for the version number, so the file counts as damaged.
    WriteFileBytes(OptionFile(), {9, 9, 9});
    COption loaded;
    EXPECT_EQ(loaded.LoadOption(), 1);
    EXPECT_EQ(ReadFileBytes(OptionFile().string() + ".bad"), (Bytes{1, 1}));
    EXPECT_EQ(ReadFileBytes(OptionFile().string() + ".bad2"), (Bytes{9, 9, 9}));
    ASSERT_EQ(m_answers.Asked().size(), 1u);
    EXPECT_NE(m_answers.Asked()[0].text.Find("kelvar0.opt.bad2"), -1);
}

// Without the added separator, the subfolder name would run into the folder name and give "no
// separatortemp/".
TEST_F(OptionTest, MissingSeparatorIsAppended)
{
    const CString folder = CString((m_home / "no separator").string());
    COption saved;
    saved.m_strCachePath = folder;
    ASSERT_TRUE(saved.SaveOption());
    COption loaded;
    ASSERT_EQ(loaded.LoadOption(), 1);
    EXPECT_EQ(loaded.m_strCachePath, folder + "/");
    EXPECT_EQ(loaded.m_strTempPath, folder + "/temp/");
}

// Answering No makes LoadOption return 0 and leaves no option file, so the following start is a
// first run again.
TEST_F(OptionTest, FirstRunDeclined)
{
    testing_support::ScopedMessageBoxAnswers answers({IDNO});
    COption option;
    EXPECT_EQ(option.LoadOption(), 0);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].text, CString("系统初次运行, 下一步将设置离线数据缓存目录."));
    // The mask drops the icon and default-button bits, leaving just the set of buttons to compare.
    EXPECT_EQ(answers.Asked()[0].type & MB_TYPEMASK, MB_YESNO);
    EXPECT_FALSE(fs::exists(OptionFile()));
}

// Yes: the folder picker opens on the default cache folder; the chosen folder
// becomes the cache folder and the file is written.
TEST_F(OptionTest, FirstRunChoosesTheCacheFolder)
{
    const fs::path chosen = m_home / "我的缓存";
    fs::create_directories(chosen);
    testing_support::ScopedMessageBoxAnswers answers({IDYES});

    QString startFolder, title;
    QTimer picker;
    // LoadOption blocks while the picker is open, so the choice has to come from a timer that the
    // dialog's own event loop serves. Each tick looks for the active modal dialog and returns
    // until the right one is up.
    QObject::connect(&picker, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != "BrowseFolder")
            return;
        // Stopped before choosing, so no later tick handles the same dialog a second time.
        picker.stop();
        startFolder = dialog->directory().absolutePath();
        title = dialog->windowTitle();
        EXPECT_TRUE(testing_support::ChooseFile(*dialog, chosen));
    });
    picker.start(10);

    COption option;
    ASSERT_EQ(option.LoadOption(), 1);
    EXPECT_EQ(title, QString("请设置离线数据缓存目录"));
    // absolutePath() has no closing separator, while DefaultCache() has one.
    EXPECT_EQ(startFolder + "/", QString::fromStdString(DefaultCache()));
    EXPECT_EQ(option.m_strCachePath, CString(chosen.string() + "/"));
    EXPECT_EQ(option.m_strTempPath, CString(DefaultCache())); // until the next start

    COption next;
    ASSERT_EQ(next.LoadOption(), 1);
    EXPECT_EQ(next.m_strCachePath, CString(chosen.string() + "/"));
    EXPECT_EQ(next.m_strTempPath, CString(chosen.string() + "/temp/"));
    EXPECT_EQ(answers.Asked().size(), 1u);
}

// A file cannot be renamed over a folder, so the save gets as far as its last step and fails
// there. It must return false, tell the user and remove its temporary file.
TEST_F(OptionTest, FailedSaveIsReportedAndKeepsTheOldFile)
{
    // A folder where the file should be: the rename over it fails.
    fs::create_directories(OptionFile());
    COption option;
    EXPECT_FALSE(option.SaveOption());
    ASSERT_EQ(m_answers.Asked().size(), 1u);
    EXPECT_NE(m_answers.Asked()[0].text.Find("无法保存选项文件"), -1);
    EXPECT_TRUE(fs::is_directory(OptionFile()));
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_home))
        ++entries;
    EXPECT_EQ(entries, 2); // the folder in the file's place and systemp: no temporary file left
}

// A process killed at any moment of a save leaves the old file or the new
// one, each whole.
TEST_F(OptionTest, KillWhileSavingLeavesAWholeFile)
{
    COption first, second;
    FillNonDefault(first, CString((m_home / "a").string()) + "/", 0);
    FillNonDefault(second, CString((m_home / "a much longer cache folder name").string()) + "/", 1);
    const Bytes bytesFirst = Serialized(first), bytesSecond = Serialized(second);
    // Different lengths also make it visible if the end of a longer record stays behind a shorter
    // one.
    ASSERT_NE(bytesFirst.size(), bytesSecond.size());
    ASSERT_TRUE(first.SaveOption());

    for (int round = 0; round < 30; ++round) {
        // Let the child finish a few saves, then kill it wherever it is.
        ASSERT_TRUE(testing_support::KillAfterSteps([&](int i) { (i % 2 ? first : second).SaveOption(); },
                                                    size_t(1 + round % 7)));
        // Each round starts from whatever the killed child of the round before left, so either
        // record may be on disk.
        const Bytes file = ReadFileBytes(OptionFile());
        EXPECT_TRUE(file == bytesFirst || file == bytesSecond) << "round " << round << ", " << file.size() << " bytes";
    }
    // The next start reads the file whole and clears what the killed saves
    // left behind.
    COption loaded;
    EXPECT_EQ(loaded.LoadOption(), 1);
    EXPECT_TRUE(m_answers.Asked().empty());
    for (const auto& entry : fs::directory_iterator(m_home))
        EXPECT_EQ(entry.path().filename().string().find("kelvar0.opt.tmp"), std::string::npos) << entry.path();
}

// Both functions give two decimals, keep the minus sign and end in an asterisk. Rounding may reach
// the limit: 179.999 becomes 180.00.
TEST_F(OptionTest, GridLabelTexts)
{
    COption option;
    struct Case {
        float value;
        const char* text;
    };
    const Case cases[] = {{116.5f, "116.50*"}, {-33.333f, "-33.33*"}, {0.0f, "0.00*"}, {179.999f, "180.00*"}};
    for (const auto& c : cases) {
        EXPECT_EQ(option.GetTextLng(c.value), CString(c.text)) << c.value;
        EXPECT_EQ(option.GetTextLat(c.value), CString(c.text)) << c.value;
    }
}

// Numbers outside 0 to 2 give an empty string and not null, which EXPECT_STREQ would tell apart.
TEST_F(OptionTest, PlanetNames)
{
    const std::pair<int, const char*> cases[] = {{0, "地球"}, {1, "火星"}, {2, "月球"}, {3, ""}, {-1, ""}};
    COption::GOOGLE_EARTH earth;
    for (const auto& [planet, name] : cases) {
        earth.m_nPlanet = planet;
        EXPECT_STREQ(earth.GetPlanetName(), name) << planet;
    }
}

// The stored width counts from zero, so 4 gives a pen 5 wide and the default 0 gives 1. The caller
// owns the pen, hence the unique_ptr, and the colour keeps its alpha of 0x80.
TEST_F(OptionTest, GridPenWidthIsIndexPlusOne)
{
    COption::GRATICULE grid;
    grid.m_nLineWidth = 4;
    grid.m_clrLine = Gdiplus::Color(0x80FF0000u);
    std::unique_ptr<Gdiplus::Pen> pen(grid.CreatePen());
    ASSERT_TRUE(pen);
    EXPECT_FLOAT_EQ(pen->GetWidth(), 5.0f);
    Gdiplus::Color color;
    pen->GetColor(&color);
    EXPECT_EQ(color.GetValue(), 0x80FF0000u);
}

// The rows show the order of choice: KELVAR_HOME as it stands, then KelvarHomeEx below
// XDG_DATA_HOME, then below .local/share in HOME. An empty KELVAR_HOME counts as unset, a relative
// XDG_DATA_HOME is passed over, and a closing separator is added only where it is lacking.
TEST(ProgramFolderTest, FromTheEnvironment)
{
    // Copied into a string at once, because the setenv calls in the loop may invalidate what
    // getenv returned.
    const std::string saved = std::getenv("KELVAR_HOME") ? std::getenv("KELVAR_HOME") : "";
    struct Case {
        const char* kelvarHome;
        const char* xdgDataHome;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/data/kelvar", "/xdg", "/home/u", "/data/kelvar/"},
        {"/data/kelvar/", nullptr, "/home/u", "/data/kelvar/"},
        {nullptr, "/xdg", "/home/u", "/xdg/KelvarHomeEx/"},
        {"", "/xdg/", "/home/u", "/xdg/KelvarHomeEx/"},
        {nullptr, "relative", "/home/u", "/home/u/.local/share/KelvarHomeEx/"},
        {nullptr, nullptr, "/home/u", "/home/u/.local/share/KelvarHomeEx/"},
    };
    const std::string savedXdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const auto& c : cases) {
        put("KELVAR_HOME", c.kelvarHome);
        put("XDG_DATA_HOME", c.xdgDataHome);
        put("HOME", c.home);
        // A failed EXPECT_EQ lets the loop go on, so the variables are still restored below; an
        // ASSERT_EQ would leave the function first.
        EXPECT_EQ(GetProgramFolder(), CString(c.folder));
    }
    setenv("KELVAR_HOME", saved.c_str(), 1);
    put("XDG_DATA_HOME", savedXdg.empty() ? nullptr : savedXdg.c_str());
    put("HOME", savedHome.empty() ? nullptr : savedHome.c_str());
}
