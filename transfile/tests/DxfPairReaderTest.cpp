#include "transfile/DxfPairReader.h"

#include "ExchangeTestUtil.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace exchange_test;

namespace {

// The reader refills its buffer a mebibyte at a time: pairs are put just
// before, across and after that edge too.
constexpr size_t kEdge = size_t(1) << 20;

struct READ {
    std::vector<std::pair<int, std::string>> pairs;
    CDxfPairReader::STATE last = CDxfPairReader::PAIR_END;
};

READ ReadAll(const fs::path& path, bool recordsOnly)
{
    CDxfPairReader reader;
    READ read;
    EXPECT_TRUE(reader.Open(path.string().c_str()));
    int code = 0;
    std::string_view value;
    for (;;) {
        read.last = recordsOnly ? reader.NextRecord(code, value) : reader.Next(code, value);
        if (read.last != CDxfPairReader::PAIR_READ)
            return read;
        read.pairs.emplace_back(code, std::string(value));
    }
}

// A comment pair of the given length in bytes (at least 6).
std::string Filler(size_t bytes)
{
    return "999\n" + std::string(bytes - 5, 'x') + "\n";
}

} // namespace

// Every form of code line, each placed at several distances from the
// buffer's edge: the pair read as the whole-file reading reads it, a line
// that is no code read as a bad pair, and only the "0" pairs when the
// records alone are asked for.
TEST(DxfPairReaderTest, CodeLinesEverywhereInTheBuffer)
{
    const struct {
        const char* line;
        int code; // -1000: no code
    } rows[] = {
        {"  0", 0},      {"0", 0},       {"00", 0},      {"000", 0},     {" 00", 0},      {"  5", 5},
        {"5", 5},        {" 10", 10},    {"10", 10},     {"330", 330},   {"1071", 1071},  {"  -5", -5},
        {"\t10", 10},    {" 10 ", 10},   {"10\r", 10},   {"  0\r\r", 0}, {"     10", 10}, {"00010", 10},
        {"1 0", -1000},  {"   ", -1000}, {"", -1000},    {"123456", -1000}, {"+5", -1000}, {"x", -1000},
        {" 1x", -1000},  {"1-", -1000},  {"-", -1000},   {"10 1", -1000}, {" -0", 0},     {"0 ", 0},
    };
    const fs::path folder = testing_support::MakeTempFolder("dxfpairs");
    const fs::path path = folder / "pairs.dxf";
    for (const auto& row : rows) {
        const std::string line = row.line;
        for (size_t back : {size_t(200), size_t(1), size_t(2), size_t(3), size_t(4), size_t(6), size_t(9)}) {
            // The row's code line starts `back` bytes before the edge (the first: far from it).
            const std::string head = Filler(kEdge - back - 11) + "  5\nABCDEF\n";
            ASSERT_EQ(head.size(), kEdge - back);
            const std::string text = head + line + "\n  value \n  0\n NEXT \n  8\nlayer\n";
            WriteText(path, text);
            const READ all = ReadAll(path, false);
            const READ records = ReadAll(path, true);
            const std::string where = "'" + line + "' at " + std::to_string(back);
            if (row.code == -1000) {
                EXPECT_EQ(all.last, CDxfPairReader::PAIR_BAD) << where;
                ASSERT_EQ(all.pairs.size(), 2u) << where;
                EXPECT_EQ(records.last, CDxfPairReader::PAIR_BAD) << where;
                EXPECT_TRUE(records.pairs.empty()) << where;
                continue;
            }
            EXPECT_EQ(all.last, CDxfPairReader::PAIR_END) << where;
            ASSERT_EQ(all.pairs.size(), 5u) << where;
            EXPECT_EQ(all.pairs[1], (std::pair<int, std::string>(5, "ABCDEF"))) << where;
            // A "0" pair's value is trimmed, others keep their spaces.
            EXPECT_EQ(all.pairs[2], (std::pair<int, std::string>(row.code, row.code ? "  value " : "value"))) << where;
            EXPECT_EQ(all.pairs[3], (std::pair<int, std::string>(0, "NEXT"))) << where;
            EXPECT_EQ(all.pairs[4], (std::pair<int, std::string>(8, "layer"))) << where;
            std::vector<std::pair<int, std::string>> zeros;
            for (const auto& pair : all.pairs)
                if (pair.first == 0)
                    zeros.push_back(pair);
            EXPECT_EQ(records.pairs, zeros) << where;
            EXPECT_EQ(records.last, CDxfPairReader::PAIR_END) << where;
        }
    }
}

// How a file ends: a blank last line, a code whose value line is empty and
// last, a code or a value with no line end, and a line longer than the
// buffer.
TEST(DxfPairReaderTest, Endings)
{
    const struct {
        const char* name;
        std::string text;
        size_t pairs;
        CDxfPairReader::STATE last;
    } rows[] = {
        {"whole", "  0\nLINE\n 10\n1\n", 2, CDxfPairReader::PAIR_END},
        {"blank last line", "  0\nLINE\n 10\n1\n  \n", 2, CDxfPairReader::PAIR_END},
        {"no last line end", "  0\nLINE\n 10\n1", 2, CDxfPairReader::PAIR_END},
        {"code and an empty last line", "  0\nLINE\n 10\n", 2, CDxfPairReader::PAIR_END},
        {"code without line end", "  0\nLINE\n 10", 1, CDxfPairReader::PAIR_BAD},
        {"long value", "  0\nLINE\n  1\n" + std::string(3 * kEdge, 'y') + "\n 10\n1\n", 3, CDxfPairReader::PAIR_END},
        {"empty", "", 0, CDxfPairReader::PAIR_END},
    };
    const fs::path folder = testing_support::MakeTempFolder("dxfpairs");
    for (const auto& row : rows) {
        const fs::path path = folder / "end.dxf";
        WriteText(path, row.text);
        for (bool recordsOnly : {false, true}) {
            const READ read = ReadAll(path, recordsOnly);
            EXPECT_EQ(read.last, row.last) << row.name;
            EXPECT_EQ(read.pairs.size(), recordsOnly ? std::min<size_t>(row.pairs, 1) : row.pairs) << row.name;
        }
    }
}
