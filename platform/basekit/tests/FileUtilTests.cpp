/*
 * Exercises the file, number, text and dialog helpers against the real system: temporary folders,
 * the process locale, the clipboard and a live Qt dialog. Path splitting runs from a parameter
 * table, while the disk tests each build their own folder and check the result through
 * std::filesystem or raw bytes. The locale and the loader hook are process-wide state, so the
 * tests that change them put the earlier value back for whatever runs next. The clipboard and
 * dialog tests need a running QApplication.
 */
#include "basekit/FileUtil.h"

#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/statvfs.h>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;

namespace {

struct NameCase {
    const char* path;
    const char* ext;
    const char* name;
    const char* title;
};

class FileNameTest : public ::testing::TestWithParam<NameCase> {};

// Switches the whole process to a locale that writes 1,5 for 1.5 and restores the former one when
// the scope ends, also when an ASSERT leaves the test early.
class DecimalCommaLocale {
public:
    // The name is copied into m_old before the switch, because the next setlocale call may
    // overwrite the buffer it came from. The second call gives null when the locale is not
    // installed, which makes m_ok false.
    DecimalCommaLocale() : m_old(std::setlocale(LC_ALL, nullptr)) { m_ok = std::setlocale(LC_ALL, "de_DE.UTF-8"); }
    ~DecimalCommaLocale() { std::setlocale(LC_ALL, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    std::string m_old;
    bool m_ok = false;
};

} // namespace

TEST_P(FileNameTest, SplitsThePath)
{
    const NameCase& c = GetParam();
    EXPECT_STREQ(GetFileExt(c.path), c.ext) << c.path;
    EXPECT_STREQ(GetFileName(c.path), c.name) << c.path;
    EXPECT_STREQ(GetFileTitle(c.path), c.title) << c.path;
}

// A leading dot does start an extension here: ".kml" gives "kml" and an empty title, whereas
// SplitFileExt leaves "dir/.hidden" whole.
INSTANTIATE_TEST_SUITE_P(Cases, FileNameTest,
                         ::testing::Values(NameCase{"/data/map.kml", "kml", "map.kml", "map"},
                                           NameCase{"a.b/c", "", "c", "c"},          // the dot is the folder's
                                           NameCase{"x.", "", "x.", "x"},
                                           NameCase{".kml", "kml", ".kml", ""},
                                           NameCase{"dir/Photo.TIF", "TIF", "Photo.TIF", "Photo"}, // case kept
                                           NameCase{"arch.tar.gz", "gz", "arch.tar.gz", "arch.tar"},
                                           NameCase{"C:\\maps\\北京.kmz", "kmz", "北京.kmz", "北京"},
                                           NameCase{"folder/", "", "", ""},
                                           NameCase{"", "", "", ""}));

TEST(FileUtilTest, CreatePathMakesNestedFoldersAndAcceptsExisting)
{
    const fs::path root = MakeTempFolder("createpath");
    // The closing '/' makes the last part a folder to create; without it CreatePath takes that
    // part for a file name, as the snapshot case below shows.
    const std::string nested = (root / "a" / "b" / "缓存").string() + "/";
    EXPECT_TRUE(CreatePath(nested.c_str()));
    EXPECT_TRUE(fs::is_directory(root / "a" / "b" / "缓存"));
    EXPECT_TRUE(CreatePath(nested.c_str()));
    // The folders of a file path, not the file ("%ssnap/%s.%s").
    const std::string snapshot = (root / "snap" / "26-12-16 21-47-10.png").string();
    EXPECT_TRUE(CreatePath(snapshot.c_str()));
    EXPECT_TRUE(fs::is_directory(root / "snap"));
    EXPECT_FALSE(fs::exists(snapshot));
    // A file in the way is a failure, not a success.
    testing_support::WriteFileBytes(root / "file", {1});
    // Appending an empty part to the path adds the closing '/', so "sub" is asked for as a folder
    // beneath a plain file.
    EXPECT_FALSE(CreatePath((root / "file" / "sub" / "").string().c_str()));
}

TEST(FileUtilTest, FileBufferWriteReplacesTheWholeFile)
{
    const fs::path dir = MakeTempFolder("bufferwrite");
    const std::string path = (dir / "out.bin").string();
    const char first[] = "first content, longer";
    ASSERT_TRUE(FileBufferWrite(first, std::strlen(first), path.c_str()));
    // Four bytes over a longer text: leftovers of the first write would show in the comparison.
    // The leading 0 shows that the length decides how much is written, not a terminator.
    const unsigned char second[] = {0, 1, 2, 0xFF};
    ASSERT_TRUE(FileBufferWrite(second, sizeof second, path.c_str()));
    EXPECT_EQ(ReadFileBytes(path), (std::vector<unsigned char>{0, 1, 2, 0xFF}));
    // No ".part" file may stay beside the target after a successful write.
    EXPECT_FALSE(fs::exists(path + ".part"));
    // Null is accepted together with length 0 and leaves an empty file, not a missing one.
    ASSERT_TRUE(FileBufferWrite(nullptr, 0, path.c_str()));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST(FileUtilTest, FileBufferWriteIntoAMissingFolderFailsAndKeepsNothing)
{
    const fs::path dir = MakeTempFolder("bufferwrite-missing");
    const std::string path = (dir / "no" / "such" / "x.bin").string();
    EXPECT_FALSE(FileBufferWrite("abc", 3, path.c_str()));
    EXPECT_FALSE(fs::exists(dir / "no"));
}

TEST(FileUtilTest, RenameFileReplacesTheTargetAndDeletePathRemovesTrees)
{
    const fs::path dir = MakeTempFolder("rename");
    testing_support::WriteFileBytes(dir / "a", {1});
    testing_support::WriteFileBytes(dir / "b", {2, 2});
    EXPECT_TRUE(RenameFile((dir / "a").string().c_str(), (dir / "b").string().c_str()));
    EXPECT_EQ(ReadFileBytes(dir / "b"), std::vector<unsigned char>{1});
    // The first rename moved "a" away, so this one has no source and must report failure.
    EXPECT_FALSE(RenameFile((dir / "a").string().c_str(), (dir / "c").string().c_str()));

    fs::create_directories(dir / "t" / "u");
    testing_support::WriteFileBytes(dir / "t" / "u" / "f", {3});
    EXPECT_TRUE(DeletePath((dir / "t").string().c_str()));
    EXPECT_FALSE(fs::exists(dir / "t"));
}

TEST(FileUtilTest, DiskFreeSpaceAgreesWithStatvfs)
{
    const std::string home = testing_support::HomeFolder().string();
    struct statvfs st{};
    ASSERT_EQ(statvfs(home.c_str(), &st), 0);
    // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. Casting first
    // keeps the product in 64 bits.
    const ULONGLONG expected = ULONGLONG(st.f_bavail) * st.f_frsize;
    const ULONGLONG got = GetDiskFreeSpaceA(home.c_str());
    // Other programs write meanwhile: allow 64 MiB of drift.
    const ULONGLONG drift = 64ull << 20;
    EXPECT_GT(got, 0u);
    // The values are unsigned, so the smaller is taken from the larger; the other way round the
    // difference would wrap to a huge number.
    EXPECT_LE(got > expected ? got - expected : expected - got, drift);
    EXPECT_EQ(GetDiskFreeSpaceA((home + "/does/not/exist").c_str()), 0u);
}

TEST(FileUtilTest, NumbersUseAPointUnderADecimalCommaLocale)
{
    DecimalCommaLocale locale;
    ASSERT_TRUE(locale.ok()) << "de_DE.UTF-8 is needed for this test";
    // "text" has the digits needed to read the same double back, hence 0.30000000000000004. "zero"
    // is the rounded form: 0.1 + 0.2 becomes 0.3, and -0.0000001 becomes 0 with no sign left.
    struct {
        double value;
        const char* text;
        const char* zero;
    } rows[] = {
        {1.5, "1.5", "1.5"},
        {120.396, "120.396", "120.396"},
        {-36.2096, "-36.2096", "-36.2096"},
        {2.0, "2", "2"},
        {0.0, "0", "0"},
        {1e-7, "0.0000001", "0"},
        {123456789.125, "123456789.125", "123456789.125"},
        {0.1 + 0.2, "0.30000000000000004", "0.3"},
        {-0.0000001, "-0.0000001", "0"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(FloatToString(r.value), r.text) << r.value;
        EXPECT_STREQ(FloatToString_Zero(r.value), r.zero) << r.value;
        // Exact equality on purpose: a tolerance would hide a lost last digit.
        EXPECT_EQ(ParseDoubleC(FloatToString(r.value)), r.value) << "reads back the same";
    }
    // Widened to double, 0.1f is about 0.10000000149. The float argument must therefore be written
    // with float precision, and the _Zero form must round the excess away.
    EXPECT_STREQ(FloatToString(0.1f), "0.1");
    EXPECT_STREQ(FloatToString_Zero(double(0.1f)), "0.1");
}

TEST(FileUtilTest, GbkRoundTrip)
{
    const struct {
        const char* utf8;
        // Raw GBK bytes, two for each Chinese character here, so 北京 takes four against six in
        // UTF-8. ASCII is the same in both.
        std::string gbk;
    } rows[] = {
        {"北京", std::string("\xB1\xB1\xBE\xA9")},
        {"abc 123", std::string("abc 123")},
        {"", std::string()},
        {"经度,纬度", std::string("\xBE\xAD\xB6\xC8,\xCE\xB3\xB6\xC8")},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(ConvertUtf8ToGBK(r.utf8).str(), r.gbk) << r.utf8;
        EXPECT_STREQ(ConvertGBKToUtf8(r.gbk.c_str()), r.utf8);
    }
}

TEST(FileUtilTest, ClipboardCarriesText)
{
    ASSERT_TRUE(CopyTextToClipboard("120.396,36.2096 北京"));
    EXPECT_STREQ(GetTextFromClipboard(), "120.396,36.2096 北京");
    // Copying an empty text succeeds and replaces the earlier one; the old text must not show
    // through.
    ASSERT_TRUE(CopyTextToClipboard(""));
    EXPECT_STREQ(GetTextFromClipboard(), "");
}

TEST(FileUtilTest, LoaderHooksReportMissingFilesUntilFilled)
{
    // Starts at 99 so that the 0 checked below must have been written by the call.
    size_t length = 99;
    EXPECT_EQ(LoadCryptData("bdcd0", &length), nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(LoadCryptFile("tur", "/tmp/x"), 0);

    // The hook is a global function pointer. It is kept here and put back at the end, so later
    // tests meet the unfilled one again.
    const LOADCRYPTDATA previous = LoadCryptData;
    LoadCryptData = [](const char* name, size_t* len) -> void* {
        const size_t n = std::strlen(name);
        // The block comes from malloc and the caller releases it with free. It holds n + 1 bytes
        // with the terminator while the reported length is n: "gp" takes 3 bytes and reports 2.
        auto* p = static_cast<char*>(std::malloc(n + 1));
        std::memcpy(p, name, n + 1);
        if (len)
            *len = n;
        return p;
    };
    char* data = static_cast<char*>(LoadCryptData("gp", nullptr));
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data, "gp");
    std::free(data);
    LoadCryptData = previous;
}

// The folder dialog is modal: answer it from the event loop as a user would.
TEST(FileUtilTest, BrowseFolderWritesTheChoiceBackAndCancelKeepsIt)
{
    const fs::path start = MakeTempFolder("browse");
    fs::create_directories(start / "picked");
    CString folder(start.string());

    // BrowseFolder blocks in the dialog's own event loop, so the answer has to be queued before
    // the call; the zero timer fires once that loop runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Leaves only the lambda, not the test, but keeps the lines below from using a null
        // dialog.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("请设置离线数据缓存目录"));
        EXPECT_TRUE(testing_support::ChooseFile(*dialog, start / "picked"));
    });
    EXPECT_TRUE(BrowseFolder(folder, "请设置离线数据缓存目录", nullptr));
    EXPECT_EQ(folder.str(), (start / "picked").string() + "/") << "a folder keeps its trailing '/'";

    const CString before = folder;
    // Closing the dialog counts as cancel: the call returns false and the folder stays as it was.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    EXPECT_FALSE(BrowseFolder(folder, "缓存目录选择", nullptr));
    EXPECT_EQ(folder, before);
}
