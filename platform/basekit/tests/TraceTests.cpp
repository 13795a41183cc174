#include "basekit/Trace.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <clocale>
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
    const std::string old = std::setlocale(LC_ALL, nullptr);
    std::setlocale(LC_ALL, "de_DE.UTF-8");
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
