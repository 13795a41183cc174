/*
 * Checks the log by what it leaves on disk: the stamp and thread name on a line, numbers printed
 * the C way under another locale, a path that cannot be opened, and the switch to a second file at
 * a size limit. Text goes in through AfxTraceTime, the log is closed, and Lines reads the file
 * back. The log is state shared by the whole process, so the tests that open one turn the stderr
 * output off first and on again after closing.
 */
#include "basekit/Trace.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(TraceTest, LinesAreStampedNamedAndNumbersStayC)
{
    const std::string path = (testing_support::MakeTempFolder("trace") / "kelvar.log").string();
    LogToStderr(false);
    ASSERT_TRUE(LogOpen(path.c_str()));
    // setlocale returns a pointer whose text a later call may overwrite, so the name is copied
    // before the locale changes.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    // German conventions would print 1.5 as 1,5; the check below wants the point.
    AfxTraceTime("image size: %d,%d = %g", 512, 256, 1.5);
    std::setlocale(LC_ALL, old.c_str());
    std::thread([] {
        pthread_setname_np(pthread_self(), "LoadMapImage");
        AfxTraceTime("drawitem db exit\n");
    }).join();
    LogClose();
    AfxTraceTime("after close");
    LogToStderr(true);

    const auto lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[[^\]]*\] .*$)");
    EXPECT_TRUE(std::regex_match(lines[0], stamped)) << lines[0];
    EXPECT_NE(lines[0].find("image size: 512,256 = 1.5"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("[LoadMapImage] drawitem db exit"), std::string::npos) << lines[1];
}

TEST(TraceTest, AFolderThatCannotHoldTheLogIsReported)
{
    EXPECT_FALSE(LogOpen("/proc/no-such-folder/kelvar.log"));
    LogClose();
}

TEST(TraceTest, TheLogKeepsTheLastLinesOnly)
{
    namespace fs = std::filesystem;
    const fs::path dir = testing_support::MakeTempFolder("trace-rotate");
    const std::string path = (dir / "kelvar.log").string();
    // A log left large by an earlier run starts over at the open.
    testing_support::WriteFileBytes(path, std::vector<unsigned char>(5000, 'o'));
    LogToStderr(false);
    ASSERT_TRUE(LogOpen(path.c_str(), 4096));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(fs::file_size(path + ".1"), 5000u);
    const std::string text(100, 'x');
    for (int i = 0; i < 1000; ++i)
        AfxTraceTime("line %d %s", i, text.c_str());
    LogClose();
    LogToStderr(true);

    EXPECT_LT(fs::file_size(path), 4096u);
    // The older file may pass the limit by the line that filled it, and a line here is little more
    // than 100 bytes long.
    EXPECT_LT(fs::file_size(path + ".1"), 4096u + 200);
    EXPECT_FALSE(fs::exists(path + ".2"));
    const auto last = Lines(path);
    ASSERT_FALSE(last.empty());
    EXPECT_NE(last.back().find("line 999 "), std::string::npos) << last.back();
    // Nothing is lost at the switch: the older file ends where the new one starts.
    const auto older = Lines(path + ".1");
    ASSERT_FALSE(older.empty());
    auto number = [](const std::string& line) { return std::stoi(line.substr(line.find("] line ") + 7)); };
    EXPECT_EQ(number(older.back()) + 1, number(last.front()));
}
