/*
 * Builds the expected bytes of each work file by hand, then checks that Store writes exactly those
 * bytes and that Load brings sample fields back. Because the expected image does not come from the
 * code under test, a changed field order or width fails here even when Store and Load still agree
 * with each other. The last test feeds Load truncated buffers straight from memory. Numbers are
 * laid out in the host's byte order with no padding between fields.
 */
#include "globelink/GPWorkFiles.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Appends the n raw bytes at v. The template below takes two arguments and this one three, so the
// call inside the template lands here and does not recurse.
void Put(std::vector<BYTE>& out, const void* v, size_t n)
{
    const BYTE* p = static_cast<const BYTE*>(v);
    out.insert(out.end(), p, p + n);
}
// The width written is sizeof(T), so callers name the type where it matters: Put<WORD> adds two
// bytes whatever the type of the argument.
template <class T>
void Put(std::vector<BYTE>& out, T v)
{
    Put(out, &v, sizeof v);
}
// MFC's archive string: a 1-byte length below 255, else 0xFF and 16 bits
// below 0xFFFE, else 0xFF, 0xFFFF and 32 bits.
void PutString(std::vector<BYTE>& out, const std::string& s)
{
    // 254 is the longest length that fits the short form, since a byte of 255 is itself the mark
    // for the longer ones. On a little-endian host 12 gives 0C, 300 gives FF 2C 01, and 70000
    // gives FF FF FF 70 11 01 00.
    if (s.size() < 255) {
        Put<BYTE>(out, BYTE(s.size()));
    } else if (s.size() < 0xfffe) {
        Put<BYTE>(out, 0xff);
        Put<WORD>(out, WORD(s.size()));
    } else {
        Put<BYTE>(out, 0xff);
        Put<WORD>(out, 0xffff);
        Put<std::uint32_t>(out, std::uint32_t(s.size()));
    }
    Put(out, s.data(), s.size());
}

} // namespace

// The cell list and the resume file byte for byte, with each form of the
// string's length.
TEST(GPWorkFiles, ListAndResumeBytes)
{
    const fs::path folder = testing_support::MakeTempFolder("gpfiles");
    // One length for each branch of PutString.
    for (size_t length : {size_t(12), size_t(300), size_t(70000)}) {
        SCOPED_TRACE(length);
        // "/out/" and "map.jpg" take 5 + 7 = 12 characters, so the filler makes up the rest; at
        // length 12 there is none.
        const std::string path = "/out/" + std::string(length - 12, 'm') + "map.jpg";
        ASSERT_EQ(path.size(), length);

        GP_CELL_LIST list;
        list.nColumns = 7, list.nRows = 3, list.bSingle = 0, list.strPath = path.c_str(), list.fAltitude = 1500.5f;
        list.nDelay = 250;
        std::vector<BYTE> expected;
        Put<int>(expected, 7), Put<int>(expected, 3), Put<int>(expected, 0);
        PutString(expected, path);
        Put<float>(expected, 1500.5f), Put<int>(expected, 250);
        const std::string lst = (folder / "gp.lst").string();
        // Every pass stores under the same name, so Store has to replace the earlier contents;
        // appending would fail the comparison.
        ASSERT_TRUE(list.Store(lst.c_str()));
        EXPECT_EQ(testing_support::ReadFileBytes(lst), expected);
        GP_CELL_LIST back;
        ASSERT_TRUE(back.Load(lst.c_str()));
        EXPECT_EQ(std::string(back.strPath.GetString()), path);
        EXPECT_EQ(back.nColumns, 7);
        EXPECT_EQ(back.nDelay, 250);

        GP_EXPORT_STATE state;
        state.strPath = path.c_str(), state.bSingle = 1, state.nDelay = 100, state.bGeographic = 1;
        // These fractions are exact in binary, so the floats can be compared with EXPECT_EQ after
        // the round trip.
        state.nwLng = 100.5f, state.nwLat = 40.25f, state.seLng = 101.75f, state.seLat = 39.5f;
        state.fAltitude = 800, state.nextLng = 100.875f, state.nextLat = 40.25f, state.nColumn = 3, state.nRow = 0;
        expected.clear();
        PutString(expected, path);
        Put<int>(expected, 1), Put<int>(expected, 100), Put<int>(expected, 1);
        // The seven floats lie together: the two corners, the altitude, then the next position.
        for (float f : {100.5f, 40.25f, 101.75f, 39.5f, 800.0f, 100.875f, 40.25f})
            Put<float>(expected, f);
        Put<int>(expected, 3), Put<int>(expected, 0);
        const std::string exp = (folder / "gp.exp").string();
        ASSERT_TRUE(state.Store(exp.c_str()));
        EXPECT_EQ(testing_support::ReadFileBytes(exp), expected);
        GP_EXPORT_STATE again;
        ASSERT_TRUE(again.Load(exp.c_str()));
        EXPECT_EQ(again.nColumn, 3);
        EXPECT_EQ(again.nextLng, 100.875f);
    }
}

TEST(GPWorkFiles, CellFilesBytes)
{
    const fs::path folder = testing_support::MakeTempFolder("gpcells");
    GP_CELL_DATA data{1.5, 2.5, 1.5, 2.5, 3.25, 1.75};
    std::vector<BYTE> expected;
    for (double d : {1.5, 2.5, 1.5, 2.5, 3.25, 1.75})
        Put<double>(expected, d);
    // The folder is passed with its closing slash, and the two numbers enter the name in argument
    // order.
    const std::string dat = GPCellFile((folder.string() + "/").c_str(), 2, 1, "dat").GetString();
    EXPECT_EQ(fs::path(dat).filename(), "gp_2_1.dat");
    ASSERT_TRUE(data.Store(dat.c_str()));
    EXPECT_EQ(testing_support::ReadFileBytes(dat), expected);
    GP_CELL_DATA back;
    ASSERT_TRUE(back.Load(dat.c_str()));
    EXPECT_EQ(back.east, 3.25);

    GP_CELL_HEIGHTS dem;
    dem.west = 1, dem.north = 2, dem.east = 3, dem.south = 1.5f;
    dem.heights = {10, 20.5, -3, 4000};
    expected.clear();
    for (float f : {1.0f, 2.0f, 3.0f, 1.5f})
        Put<float>(expected, f);
    // The heights follow the 16-byte float header as doubles, with no count before them: 16 + 4 *
    // 8 = 48 bytes here.
    for (double d : dem.heights)
        Put<double>(expected, d);
    const std::string path = (folder / "gp_0_0.dem").string();
    ASSERT_TRUE(dem.Store(path.c_str()));
    EXPECT_EQ(testing_support::ReadFileBytes(path), expected);
    GP_CELL_HEIGHTS heights;
    ASSERT_TRUE(heights.Load(path.c_str()));
    EXPECT_EQ(heights.heights, dem.heights);
    EXPECT_EQ(heights.south, 1.5f);
}

// Short or missing files are refused and leave the record alone.
TEST(GPWorkFiles, ShortFilesRefused)
{
    GP_EXPORT_STATE state;
    // A value planted beforehand, so that a Load that fills fields before it finds the data too
    // short would show.
    state.nColumn = 42;
    std::vector<BYTE> bytes;
    // The path takes 1 + 6 bytes and one int follows; the remaining eleven values of the record
    // are absent.
    PutString(bytes, "/a.jpg");
    Put<int>(bytes, 1);
    EXPECT_FALSE(state.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(state.nColumn, 42);
    // A length that claims more than there is.
    bytes = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
    // After the three mark bytes the length reads 0x7FFFFFFF, with no characters behind it.
    EXPECT_FALSE(state.Load(bytes.data(), bytes.size()));
    GP_CELL_DATA data;
    // One byte short of the six doubles, 48 bytes.
    bytes.assign(47, 0);
    EXPECT_FALSE(data.Load(bytes.data(), bytes.size()));
    GP_CELL_HEIGHTS heights;
    // One byte short of the four-float header.
    bytes.assign(15, 0);
    EXPECT_FALSE(heights.Load(bytes.data(), bytes.size()));
    // The header, one whole height and five bytes over: the count comes from the size, and the
    // incomplete height is dropped, not refused.
    bytes.assign(16 + 8 + 5, 0);
    ASSERT_TRUE(heights.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(heights.heights.size(), 1u);
    EXPECT_FALSE(GP_CELL_LIST().Load("/nonexistent/gp.lst"));
}
