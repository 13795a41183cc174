/*
 * Checks the unpacking of kmz, zip and rar archives and the two text helpers behind it.
 * CutKmlDocument finds the document inside the unpacked text, and SafeEntryPath turns an entry's
 * name into a path below the target folder or into nothing. Most archives are small files from the
 * test data; those with special sizes or shared data are built in memory. A result of 0 means
 * failure, but a single refused entry does not stop the others from being unpacked, so the tests
 * check both the result and the files left behind.
 */
#include "opt/Unzip.h"
#include "opt/tests/ZipBytes.h"

#include "basekit/Trace.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::SourceFolder;

namespace {

fs::path Fixture(const char* rel) { return SourceFolder() / "tests" / "data" / rel; }

std::string ReadText(const fs::path& p)
{
    const auto bytes = ReadFileBytes(p);
    return std::string(bytes.begin(), bytes.end());
}

// Every file under the folder, as paths relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder)
{
    // Sorted below, since a directory is listed in no fixed order and the tests compare whole
    // lists.
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory())
            files.push_back(fs::relative(e.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

// Switches the log output off around each test, as many of them provoke failures on purpose.
class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override { LogToStderr(false); }
    void TearDown() override { LogToStderr(true); }
};

} // namespace

TEST(CutKmlDocument, KeepsTheDocumentOnly)
{
    using namespace std::string_literals;
    // The rule behind the rows: the text is cut from "<?xml " with its blank up to the first
    // "</kml>" that follows it. If either is missing, the result is empty. An end tag in front of
    // the start does not count. The row with zero bytes needs the s suffix, because a plain
    // literal would end at the first zero.
    struct Row {
        const char* what;
        std::string text;
        std::string expected;
    } rows[] = {
        {"plain", "<?xml v?><kml></kml>", "<?xml v?><kml></kml>"},
        {"byte-order mark in front", "\xEF\xBB\xBF<?xml v?><kml/></kml>", "<?xml v?><kml/></kml>"},
        {"text behind", "<?xml a?><kml></kml>\n<!-- x -->", "<?xml a?><kml></kml>"},
        {"zero bytes in front", "Inflating\0\0\0: <?xml b?></kml>"s, "<?xml b?></kml>"},
        {"first end after the start", "</kml><?xml c?>x</kml></kml>", "<?xml c?>x</kml>"},
        {"no xml declaration", "<kml></kml>", ""},
        {"no end", "<?xml d?><kml>", ""},
        {"declaration without blank", "<?xml?></kml>", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(std::string(CutKmlDocument(r.text)), r.expected) << r.what;
}

TEST(SafeEntryPath, KeepsNamesInsideTheFolder)
{
    // An empty result means the entry is refused. Both kinds of slash separate parts, and empty
    // parts and "." are dropped. A part that is exactly ".." refuses the whole name, while "a..b"
    // and "c.." are ordinary names. A leading slash or a drive letter is refused as well, even
    // "c:evil" without a slash.
    struct Row {
        const char* name;
        const char* expected;
    } rows[] = {
        {"a.txt", "a.txt"},
        {"dir/sub/a.txt", "dir/sub/a.txt"},
        {"dir\\sub\\a.txt", "dir/sub/a.txt"},
        {"./dir//a.txt", "dir/a.txt"},
        {"dir/", "dir"},
        {"a..b/c..", "a..b/c.."},
        {"../evil", ""},
        {"dir/../../evil", ""},
        {"dir\\..\\evil", ""},
        {"/etc/passwd", ""},
        {"\\evil", ""},
        {"C:\\evil", ""},
        {"c:evil", ""},
        {"", ""},
        {"./", ""},
    };
    for (const auto& r : rows)
        EXPECT_EQ(SafeEntryPath(r.name), r.expected) << r.name;
}

TEST_F(UnzipTest, KmzGivesItsDocKmlText)
{
    const fs::path out = MakeTempFolder("kmz") / "kelvar.kml";
    // An old file is in the way on purpose: its content must be replaced, not kept or added to.
    testing_support::WriteFileBytes(out, {'o', 'l', 'd'});
    EXPECT_NE(CUnzip::UncompressFilePkunzip_kmz(Fixture("kmz/doc_bom_trailer.kmz").c_str(), out.c_str()), 0);
    const std::string kml = ReadText(out);
    // The text starts right at the declaration, so the byte-order mark of the packed file has been
    // cut off.
    EXPECT_EQ(kml.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kml ", 0), 0u) << kml;
    EXPECT_NE(kml.find("<name>北京</name>"), std::string::npos);
    EXPECT_TRUE(kml.ends_with("</kml>")) << kml;
}

TEST_F(UnzipTest, KmzWithoutDocumentFailsAndLeavesNoOutput)
{
    const fs::path folder = MakeTempFolder("kmz-missing");
    const fs::path out = folder / "kelvar.kml";
    const fs::path notZip = folder / "not.kmz";
    testing_support::WriteFileBytes(notZip, {'P', 'K', 0, 0});
    for (const fs::path& kmz : {Fixture("kmz/no_doc.kmz"), notZip, folder / "missing.kmz"}) {
        // Written again for each archive, so its absence afterwards shows that a failed call
        // removes the old output. A caller cannot mistake an earlier document for the new one.
        testing_support::WriteFileBytes(out, {'o', 'l', 'd'});
        EXPECT_EQ(CUnzip::UncompressFilePkunzip_kmz(kmz.c_str(), out.c_str()), 0) << kmz;
        EXPECT_FALSE(fs::exists(out)) << kmz;
    }
}

TEST_F(UnzipTest, ZipEntriesLeavingTheFolderAreRefused)
{
    // The target sits two levels down so that "../evil.txt" would still land
    // inside the test's own folder if it escaped.
    const fs::path outer = MakeTempFolder("zip-slip");
    const fs::path target = outer / "a" / "target";
    const fs::path absolute = "/tmp/kelvar-absolute-evil.txt";
    // A file left by an earlier run would make the last check fail.
    fs::remove(absolute);

    // The result is 0 because entries were refused, although the acceptable ones are unpacked all
    // the same.
    EXPECT_EQ(CUnzip::Pkunzip(Fixture("zip/slip_dotdot_absolute_link.zip").c_str(), target.c_str()), 0);

    // The link entry is refused, so the entry behind it lands in a plain folder.
    EXPECT_EQ(FilesUnder(outer),
              (std::vector<std::string> {"a/target/good/keep.txt", "a/target/link/through.txt"}));
    EXPECT_FALSE(fs::is_symlink(target / "link"));
    EXPECT_EQ(ReadText(target / "good" / "keep.txt"), "kept\n");
    EXPECT_FALSE(fs::exists(absolute));
}

TEST_F(UnzipTest, LinkAlreadyInTheTargetIsNotFollowed)
{
    const fs::path outer = MakeTempFolder("zip-link");
    const fs::path target = outer / "target";
    const fs::path elsewhere = outer / "elsewhere";
    fs::create_directories(target);
    fs::create_directories(elsewhere);
    // The archive puts keep.txt into "good". If the existing link were followed, the file would
    // land in the other folder, outside the target.
    fs::create_directory_symlink(elsewhere, target / "good");

    EXPECT_EQ(CUnzip::Pkunzip(Fixture("zip/slip_dotdot_absolute_link.zip").c_str(), target.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The folder stays empty, so the size is checked before the output file is created and no partial
// file has to be removed.
TEST_F(UnzipTest, OversizedEntryIsRefusedBeforeWriting)
{
    const fs::path target = MakeTempFolder("zip-size");
    EXPECT_EQ(CUnzip::Pkunzip(Fixture("zip/forged_size.zip").c_str(), target.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(UnzipTest, ZipUnpacksAndReplacesExistingFiles)
{
    const fs::path target = MakeTempFolder("zip-kmz");
    fs::create_directories(target);
    testing_support::WriteFileBytes(target / "doc.kml", {'o', 'l', 'd'});
    EXPECT_EQ(CUnzip::Pkunzip(Fixture("kmz/doc_bom_trailer.kmz").c_str(), target.c_str()), 1);
    EXPECT_EQ(FilesUnder(target), (std::vector<std::string> {"doc.kml", "files/icon.txt"}));
    // Plain unpacking leaves the bytes as they are: the byte-order mark is still there, unlike in
    // the output of the kmz call.
    EXPECT_EQ(ReadText(target / "doc.kml").rfind("\xEF\xBB\xBF<?xml ", 0), 0u);
}

TEST_F(UnzipTest, RarUnpacks)
{
    const fs::path target = MakeTempFolder("rar");
    EXPECT_EQ(CUnzip::UnRAR(Fixture("rar/stored_two_files.rar").c_str(), target.c_str()), 1);
    EXPECT_EQ(FilesUnder(target), (std::vector<std::string> {"hello.txt", "sub/note.txt"}));
    EXPECT_EQ(ReadText(target / "hello.txt"), "hello from rar\n");
    EXPECT_EQ(ReadText(target / "sub" / "note.txt"), "子目录\n");
}

TEST_F(UnzipTest, RarEntryLeavingTheFolderIsRefused)
{
    const fs::path outer = MakeTempFolder("rar-slip");
    const fs::path target = outer / "target";
    // As with zip, the refused entry makes the call fail while the file ahead of or behind it
    // stays unpacked.
    EXPECT_EQ(CUnzip::UnRAR(Fixture("rar/slip_dotdot.rar").c_str(), target.c_str()), 0);
    EXPECT_EQ(FilesUnder(outer), std::vector<std::string> {"target/ok.txt"});
}

TEST_F(UnzipTest, UnreadableArchivesFail)
{
    const fs::path target = MakeTempFolder("bad");
    EXPECT_EQ(CUnzip::UnRAR((target / "missing.rar").c_str(), target.c_str()), 0);
    // A zip archive given to the rar call, and further down a rar archive given to the zip call:
    // the content decides, and a wrong kind fails without leaving a file.
    EXPECT_EQ(CUnzip::UnRAR(Fixture("kmz/no_doc.kmz").c_str(), target.c_str()), 0);
    EXPECT_EQ(CUnzip::Pkunzip((target / "missing.zip").c_str(), target.c_str()), 0);
    EXPECT_EQ(CUnzip::Pkunzip(Fixture("rar/stored_two_files.rar").c_str(), target.c_str()), 0);
    EXPECT_TRUE(fs::is_empty(target));
}

TEST_F(UnzipTest, ArchivesBeyondTheTotalOrSharingDataAreRefusedWhole)
{
    using zip_bytes::ENTRY;
    // Has both the declaration and the end tag, so that the kmz call succeeds for the plain
    // archive and a failure can only come from the archive's structure.
    const std::string kml = "<?xml version=\"1.0\"?><kml></kml>";
    const std::string small(100, 'x');
    // The large sizes are only declared; the data behind them is 100 bytes. Two times 1100 MiB are
    // 2200 MiB, above the limit of 2048 MiB.
    const struct {
        const char* name;
        std::vector<ENTRY> entries;
        bool refused;
    } cases[] = {
        {"plain", {{"doc.kml", kml}, {"a.png", small}, {"b.png", small}}, false},
        // Each under the entry limit, together past 2 GiB.
        {"total", {{"doc.kml", kml}, {"a.png", small, 1100ull << 20}, {"b.png", small, 1100ull << 20}}, true},
        // Two entries point at one local header.
        {"shared", {{"doc.kml", kml}, {"a.png", small}, {"b.png", "", 0, 1}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = MakeTempFolder(std::string("zip-total-") + c.name);
        const fs::path zip = folder / "in.zip";
        const std::string bytes = zip_bytes::Archive(c.entries);
        testing_support::WriteFileBytes(zip, std::vector<unsigned char>(bytes.begin(), bytes.end()));
        const fs::path target = folder / "out";
        EXPECT_EQ(CUnzip::Pkunzip(zip.c_str(), target.c_str()), c.refused ? 0 : 1);
        // Refused before anything is written.
        EXPECT_EQ(!fs::exists(target) || fs::is_empty(target), c.refused);
        // The kmz call needs just the small document, yet it must refuse the same archives, so the
        // check covers all entries and not only the one wanted.
        EXPECT_EQ(CUnzip::UncompressFilePkunzip_kmz(zip.c_str(), (folder / "doc.kml").c_str()) == 0, c.refused);
    }
    // The limit follows the size of the archive but has a floor. A hundred times 1000 bytes would
    // be far too little, so 2 GiB apply; 100 MiB give 10000 MiB, a hundred times the size.
    EXPECT_EQ(CUnzip::TotalLimit(1000), 2ull << 30);
    EXPECT_EQ(CUnzip::TotalLimit(100ull << 20), 10000ull << 20);
}
