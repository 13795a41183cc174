/*
 * Runs the kwpack program as a child process and reads its output back with ReadScrambledData, the
 * loader's own reader. One test packs a text and compares the round trip, one checks the exit
 * codes of failing runs, and one reads a file packed beforehand. The loader is given a bare name
 * without folder or ending, so the tests put the .kwp file into HomeFolder() before they call it.
 */
#include "app/shell/DataLoader.h"

#include "testing/Testing.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace fs = std::filesystem;
using testing_support::HomeFolder;

namespace {

// Gives the tool's exit code, or -1 after a crash, so that a crash can't pass for one of the
// expected codes 1 and 2.
int RunKwpack(const QStringList& args)
{
    QProcess tool;
    tool.start(KWPACK_PROGRAM, args);
    EXPECT_TRUE(tool.waitForFinished(30000));
    return tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

TEST(Kwpack, PackedFileReadsBackThroughTheLoader)
{
    // Text with Chinese characters and more than one table length.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "页面 " + std::to_string(i) + " <script>function f(){}</script>\n";
    const fs::path plain = testing_support::MakeTempFolder("kwpack") / "bdcd.html";
    testing_support::WriteFileBytes(plain, {text.begin(), text.end()});

    ASSERT_EQ(RunKwpack({QString::fromStdString(plain.string()),
                         QString::fromStdString((HomeFolder() / "bdcd.kwp").string())}),
              0);
    const auto stored = testing_support::ReadFileBytes(HomeFolder() / "bdcd.kwp");
    ASSERT_EQ(stored.size(), text.size());
    EXPECT_NE(std::string(stored.begin(), stored.end()), text);

    std::unique_ptr<char, decltype(&std::free)> data(static_cast<char*>(ReadScrambledData("bdcd")), &std::free);
    ASSERT_NE(data, nullptr);
    // No length is asked for here, so the comparison relies on a zero byte after the data; the
    // text itself holds none.
    EXPECT_EQ(std::string(data.get()), text);
}

TEST(Kwpack, BadArgumentsAndMissingInputFail)
{
    EXPECT_EQ(RunKwpack({}), 2);
    const fs::path out = HomeFolder() / "none.kwp";
    EXPECT_EQ(RunKwpack({"/nonexistent/plain.txt", QString::fromStdString(out.string())}), 1);
    EXPECT_FALSE(fs::exists(out));
}

TEST(Kwpack, DataFileBuiltByTheBuildReadsBack)
{
    fs::copy_file(fs::path(KWPACK_TEST_DATA) / "sample.kwp", HomeFolder() / "sample.kwp",
                  fs::copy_options::overwrite_existing);
    const auto plain = testing_support::ReadFileBytes(testing_support::SourceFolder() / "tests/data/sample.js");
    ASSERT_FALSE(plain.empty());
    size_t length = 0;
    std::unique_ptr<char, decltype(&std::free)> data(static_cast<char*>(ReadScrambledData("sample", &length)),
                                                     &std::free);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data.get(), length), std::string(plain.begin(), plain.end()));
}
