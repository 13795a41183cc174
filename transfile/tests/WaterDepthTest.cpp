// Water-depth collections: the class rule, the source converter against
// grids GDAL writes, the stored form and its damaged variants, the dialog.

#include "transfile/DlgWaterDepth.h"
#include "transfile/WaterDepth.h"

#include "ToolRun.h"
#include "basekit/ListCtrlEx.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace tool_run;
using testing_support::MakeTempFolder;
using testing_support::ReadFileBytes;
using testing_support::ScopedMessageBoxAnswers;
using testing_support::WriteFileBytes;

namespace {

// Binary mode keeps line ends and other bytes as given, which the "\r\n" cases need. The temporary
// stream closes the file at the end of the statement, so a reader may open it right after the
// call.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A collection that exposes its reset for the tests.
class CTestDepth : public CWaterDepth {
public:
    using CWaterDepth::Reset;
};

} // namespace

// The values fit dividing z by 0.15, cutting toward zero and adding 1: 0.3 gives 2 + 1 = 3. Class
// 1 therefore lies on both sides of zero, and flooring instead would move -0.1 to class 0. The
// result is held within 0 to 14; the cases of 1e30 matter because converting such a quotient to
// int is undefined in C++, so the limit must come first.
TEST(WaterDepth, ClassRule)
{
    // z: the class the rule gives; each class spans 0.15 of z.
    const struct {
        float z;
        int cls;
    } cases[] = {
        {-0.2f, 0}, {-0.15f, 0}, {-0.1f, 1}, {0.0f, 1},  {0.1f, 1},  {0.15f, 2},
        {0.3f, 3},  {1.95f, 14}, {5.0f, 14}, {1.8f, 13}, {-1e30f, 0}, {1e30f, 14},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CWaterDepth::DepthClass(c.z), c.cls) << c.z;
}

TEST(WaterDepth, SourceGridIndexesByFirstAppearance)
{
    CWaterDepth::DEPTH_SOURCE source;
    // Columns are the distinct x values and rows the distinct y values, numbered in the order in
    // which they first occur, not sorted.
    ASSERT_TRUE(CWaterDepth::ParseSource("x,y,z\n10,5,-0.2\n20,5,0.3\n10,6,5\n20,6,0.15\n", source));
    EXPECT_EQ(source.columns, 2);
    EXPECT_EQ(source.rows, 2);
    // MakeSet hands back a raw pointer that the caller has to delete.
    std::unique_ptr<CWaterDepth::DEPTH_SET> set(CWaterDepth::MakeSet(source, "s"));
    // Classes are stored row by row, at row * columns + column. The record 20,5 with 0.3 is row 0,
    // column 1, so class 3 stands at index 1.
    EXPECT_EQ(set->classes, (std::vector<BYTE>{0, 3, 14, 2}));
    EXPECT_EQ(set->interval, 300);

    // Blank lines hold no record; a later record overwrites; a missing one stays 0;
    // a line without a comma gives its number to the following fields.
    ASSERT_TRUE(CWaterDepth::ParseSource("h\n\n 10 , 5 , 1\n  \r\n20,5,0.3\n10,5,0\n20\n\n", source));
    // The same source object is used again, so columns and records of the earlier text must not
    // survive a new parse.
    EXPECT_EQ(source.columns, 2);
    EXPECT_EQ(source.rows, 2);
    set.reset(CWaterDepth::MakeSet(source, "s"));
    // The record 10,5 is overwritten by depth 0 and ends as class 1. The lone 20 stands for x, y
    // and depth, which opens a second row at y = 20 and gives class 14 there. Nothing was read for
    // x = 10 in that row, so it stays 0.
    EXPECT_EQ(set->classes, (std::vector<BYTE>{1, 3, 0, 14}));

    // A source without records is accepted and gives an empty grid; only an oversized one is
    // refused.
    ASSERT_TRUE(CWaterDepth::ParseSource("only a header", source));
    EXPECT_EQ(source.columns * source.rows, 0);
}

// Points on a diagonal share no x and no y, so 5000 records ask for a grid of 5000 × 5000 =
// 25000000 vertices. The limit has to be judged by that product, not by the number of records.
TEST(WaterDepth, ScatteredSourceBeyondTheGridLimitIsRefused)
{
    std::string text = "x,y,z\n";
    for (int i = 0; i < 5000; ++i)
        text += std::to_string(i) + "," + std::to_string(i) + ",1\n";
    CWaterDepth::DEPTH_SOURCE source;
    EXPECT_FALSE(CWaterDepth::ParseSource(text, source));
    // The counts remain after the refusal while the records are dropped. The cast widens before
    // the multiplication, which keeps the product from overflowing an int.
    EXPECT_GT((long long)source.columns * source.rows, CWaterDepth::MAX_VERTICES);
    EXPECT_TRUE(source.records.empty());
}

TEST(WaterDepth, ConvertsTheXyzGridGdalWrites)
{
    const fs::path folder = MakeTempFolder("depth_gdal");
    // 4 columns, 3 rows, north row first.
    const float cells[3][4] = {{-0.3f, 0.0f, 0.2f, 0.45f}, {0.6f, 0.75f, 0.9f, 1.05f}, {1.2f, 1.5f, 2.0f, -5.0f}};
    std::string asc = "ncols 4\nnrows 3\nxllcorner 120.0\nyllcorner 30.0\ncellsize 0.01\n";
    for (const auto& row : cells) {
        for (float v : row)
            asc += std::to_string(v) + " ";
        asc += "\n";
    }
    WriteText(folder / "grid.asc", asc);
    // Needs gdal_translate on the machine. ParseSource splits at commas and skips the first line,
    // so both the separator and the header line have to be requested.
    ASSERT_TRUE(tool_run::Run("gdal_translate", {"-q", "-ot", "Float32", "-of", "XYZ", "-co", "COLUMN_SEPARATOR=,", "-co",
                                                 "ADD_HEADER_LINE=YES", Q(folder / "grid.asc"), Q(folder / "grid.xyz")}));
    const std::string xyz = ReadText(folder / "grid.xyz");
    // Blank lines at the end, with or without a carriage return, must not add a row or a column.
    for (const std::string& text : {xyz, xyz + "\n\n", xyz + "\r\n  \n"}) {
        CWaterDepth::DEPTH_SOURCE source;
        ASSERT_TRUE(CWaterDepth::ParseSource(text, source));
        ASSERT_EQ(source.columns, 4);
        ASSERT_EQ(source.rows, 3);
        std::unique_ptr<CWaterDepth::DEPTH_SET> set(CWaterDepth::MakeSet(source, "grid"));
        // GDAL writes the north row first, and numbering by first appearance keeps that order, so
        // the cell at r, c is found at 4 * r + c without flipping the rows.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(set->classes[size_t(4 * r + c)], CWaterDepth::DepthClass(cells[r][c])) << r << "," << c;
    }
}

namespace {

// The two sets cover both stored name forms: a short one behind a single length byte, and one of
// 300 bytes that needs the longer form. Each has six classes, because 3 columns × 2 rows must
// match the class count for Load to accept the file.
void FillTwoSets(CWaterDepth& depth)
{
    depth.m_nColumns = 3;
    depth.m_nRows = 2;
    depth.m_fHeightScale = 2.5f;
    depth.m_fHeightOffset = -10.0f;
    auto* a = new CWaterDepth::DEPTH_SET{"东海潮位", 300, {0, 1, 2, 3, 14, 7}};
    auto* b = new CWaterDepth::DEPTH_SET{std::string(300, 'n'), 1200, {5, 5, 5, 5, 5, 5}};
    depth.m_sets = {a, b};
}

} // namespace

TEST(WaterDepth, SaveThenLoadByteForByte)
{
    const fs::path folder = MakeTempFolder("depth_store");
    CWaterDepth depth;
    FillTwoSets(depth);
    ASSERT_TRUE(depth.Save((folder / "a.wts").c_str()));
    const auto bytes = ReadFileBytes(folder / "a.wts");
    // columns, rows, scale, offset, count; a name of 8 GBK bytes; 300 bytes behind 0xFF and a uint16.
    ASSERT_EQ(bytes.size(), 20u + (1 + 8 + 4 + 4 + 6) + (3 + 300 + 4 + 4 + 6));
    // The header is five fields of four bytes, so the first set begins at offset 20 with the
    // length of its name. The name counts 8 bytes because it is stored in GBK, two bytes per
    // character.
    EXPECT_EQ(bytes[20], 8);

    CWaterDepth back;
    // A value that is not in the file, so the 2.5 checked below can only come from Load.
    back.m_fHeightScale = 7;
    ASSERT_TRUE(back.Load((folder / "a.wts").c_str()));
    EXPECT_EQ(back.m_nColumns, 3);
    EXPECT_EQ(back.m_nRows, 2);
    EXPECT_EQ(back.m_fHeightScale, 2.5f);
    EXPECT_EQ(back.m_fHeightOffset, -10.0f);
    ASSERT_EQ(back.m_sets.size(), 2u);
    EXPECT_EQ(back.m_sets[0]->name.str(), "东海潮位");
    EXPECT_EQ(back.m_sets[1]->interval, 1200);
    EXPECT_EQ(back.m_sets[0]->classes, depth.m_sets[0]->classes);
    ASSERT_TRUE(back.Save((folder / "b.wts").c_str()));
    // Writing the loaded copy again compares what is not checked field by field, such as the long
    // name and the second set's classes.
    EXPECT_EQ(ReadFileBytes(folder / "b.wts"), bytes);
}

TEST(WaterDepth, DamagedFilesLeaveAnEmptyCollection)
{
    const fs::path folder = MakeTempFolder("depth_damaged");
    CWaterDepth good;
    FillTwoSets(good);
    ASSERT_TRUE(good.Save((folder / "good.wts").c_str()));
    const auto bytes = ReadFileBytes(folder / "good.wts");
    // Offsets into the good file: the class count of the first set is at 20 + 1 + 8 + 4 = 33,
    // behind name and interval, and its classes start at 37. They follow the name length in
    // FillTwoSets and must change with it.
    const size_t firstSet = 20, firstCount = firstSet + 1 + 8 + 4, firstClasses = firstCount + 4;

    // Overwrites bytes in a copy and keeps the length, so a case differs from the good file only
    // in the patched field. The new bytes must fit before the end, since nothing is appended.
    auto patched = [&](size_t at, std::vector<BYTE> with) {
        auto copy = bytes;
        std::copy(with.begin(), with.end(), copy.begin() + long(at));
        return copy;
    };
    struct CASE {
        std::string what;
        std::vector<BYTE> data;
    };
    // Numbers are little-endian. The count 5 contradicts 3 × 2 = 6, FD FF FF FF is -3, and 00 CA
    // 9A 3B is 1000000000 sets. The large counts must be compared with what the file can hold
    // before memory is reserved for them.
    std::vector<CASE> cases{
        {"n is not columns × rows", patched(firstCount, {5, 0, 0, 0})},
        {"class 15", patched(firstClasses + 2, {15})},
        {"negative interval", patched(firstCount - 4, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"set count beyond the file", patched(16, {0x00, 0xCA, 0x9A, 0x3B})},
        {"negative set count", patched(16, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"negative columns", patched(0, {0xFD, 0xFF, 0xFF, 0xFF})},
        {"huge n", patched(firstCount, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"a 0 × 0 grid with classes", patched(0, {0, 0, 0, 0})},
    };
    // Tries every length from 0 to one byte short of the whole file, so a cut falls inside each
    // field once.
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        cases.push_back({"cut at " + std::to_string(cut), std::vector<BYTE>(bytes.begin(), bytes.begin() + long(cut))});
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(folder / "bad.wts", c.data);
        CWaterDepth depth;
        // Load starts from a filled collection. A failure must therefore remove the old sets and
        // the grid size, not just return false.
        FillTwoSets(depth);
        EXPECT_FALSE(depth.Load((folder / "bad.wts").c_str()));
        EXPECT_TRUE(depth.m_sets.empty());
        EXPECT_EQ(depth.m_nColumns, 0);
        EXPECT_EQ(depth.m_nRows, 0);
    }
    CWaterDepth missing;
    EXPECT_FALSE(missing.Load((folder / "none.wts").c_str()));
    // An empty collection is whole.
    CWaterDepth empty;
    ASSERT_TRUE(empty.Save((folder / "empty.wts").c_str()));
    // This differs from the file cut at 20 bytes above: that header still announces two sets,
    // whereas this one announces none.
    EXPECT_TRUE(empty.Load((folder / "empty.wts").c_str()));
}

namespace {

// Puts its own registry file and options in place of the globals for the life of a test. Declare
// it before a dialog, so that the dialog is destroyed while the globals still point to it.
struct ScopedSettings {
    CRegFile reg;
    COption option;
    CRegFile* previousReg;
    COption* previousOption;
    explicit ScopedSettings(const fs::path& cache) : previousReg(theRegFile), previousOption(theOption)
    {
        theRegFile = &reg;
        theOption = &option;
        // The slash at the end lets a file name be appended directly.
        option.m_strCachePath = cache.string() + "/";
    }
    // The body runs before the members reg and option are destroyed, so the globals are never left
    // pointing at them.
    ~ScopedSettings()
    {
        theRegFile = previousReg;
        theOption = previousOption;
    }
};

// The controls carry their numeric id as Qt object name. An unknown id gives null, which the
// callers do not check before they click.
QPushButton* Button(QWidget& dialog, int id)
{
    return dialog.findChild<QPushButton*>(QString::number(id));
}

// The text is looked up by the item's data, not by its row number. Going through GetItemData gives
// the names in the order shown, also after rows have been moved.
std::vector<std::string> ListNames(QWidget& dialog)
{
    auto* list = dialog.findChild<CListCtrlEx*>("1402");
    std::vector<std::string> names;
    for (int row = 0; row < list->GetItemCount(); ++row)
        names.push_back(list->OnGetItemText(list->GetItemData(row), 0).str());
    return names;
}

} // namespace

TEST(WaterDepth, DialogBuildsOrdersAndSetsTheSource)
{
    const fs::path folder = MakeTempFolder("depth_dialog");
    const fs::path cache = folder / "cache";
    fs::create_directories(cache);
    ScopedSettings settings(cache);
    // first and second share a 2 × 2 grid, while other has three x values and one y. That
    // difference is what triggers the question about another format.
    WriteText(folder / "first.txt", "x,y,z\n1,1,0\n2,1,0.3\n1,2,1\n2,2,2\n");
    WriteText(folder / "second.txt", "x,y,z\n1,1,5\n2,1,5\n1,2,5\n2,2,5\n");
    WriteText(folder / "other.txt", "x,y,z\n1,1,0\n2,1,0\n3,1,0\n");

    CDlgWaterDepth dialog;
    dialog.show();
    {
        // Every step with a message has its own block, so the count of messages starts at zero
        // again.
        ScopedMessageBoxAnswers answers;
        Button(dialog, 1018)->click();
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "数据为空");
        EXPECT_FALSE(fs::exists(cache / "Water.sph"));
    }
    // A set is named after its file without the extension.
    dialog.AddSourceFiles({(folder / "first.txt").c_str(), (folder / "second.txt").c_str()});
    EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"first", "second"}));
    {
        ScopedMessageBoxAnswers answers({IDNO});
        dialog.AddSourceFiles({(folder / "other.txt").c_str()});
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "导入数据格式与原数据格式不同，是否重新创建数据?");
        EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"first", "second"}));
        EXPECT_EQ(dialog.m_nColumns, 2);
    }

    // 向上 on the second row, then 设置为数据源: the list's order is written.
    auto* list = dialog.findChild<CListCtrlEx*>("1402");
    list->SelectRow(1);
    Button(dialog, 1040)->click();
    EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"second", "first"}));
    // The field is read when the button is clicked; the written file must then hold 2 as its
    // height scale.
    dialog.findChild<QLineEdit*>("1476")->setText("2");
    {
        ScopedMessageBoxAnswers answers;
        Button(dialog, 1018)->click();
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), "设置完毕");
    }
    CWaterDepth written;
    ASSERT_TRUE(written.Load((cache / "Water.sph").c_str()));
    ASSERT_EQ(written.m_sets.size(), 2u);
    EXPECT_EQ(written.m_sets[0]->name.str(), "second");
    // Shows that the classes moved together with the name. The depths 0, 0.3, 1 and 2 of first.txt
    // give 1, 3, 7 and 14; for 1 that is 6.67 cut to 6, plus 1.
    EXPECT_EQ(written.m_sets[1]->classes, (std::vector<BYTE>{1, 3, 7, 14}));
    EXPECT_EQ(written.m_fHeightScale, 2.0f);

    // A cache folder that cannot take the file: a message, the old file kept.
    const auto before = ReadFileBytes(cache / "Water.sph");
    {
        ScopedMessageBoxAnswers answers;
        // Sixteen bytes are fewer than the 20 of the header alone, so the write fails after it has
        // begun. The old file survives only if it is not truncated before the new data is
        // complete.
        testing_support::ScopedFileSizeLimit full(16);
        Button(dialog, 1018)->click();
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find("Water.sph"), -1);
    }
    EXPECT_EQ(ReadFileBytes(cache / "Water.sph"), before);

    // A field that is not a number stops before anything is written.
    dialog.findChild<QLineEdit*>("1477")->setText("abc");
    {
        ScopedMessageBoxAnswers answers;
        Button(dialog, 1018)->click();
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.str(), "设置完毕");
    }
    // Puts a number back, so the later steps do not stop at this field.
    dialog.findChild<QLineEdit*>("1477")->setText("0");

    // 删除 the selected row; Yes to another grid resets the collection.
    list->SelectRow(0);
    // Row 0 is "second" since the move upward, so "first" is what remains.
    Button(dialog, 1015)->click();
    EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"first"}));
    {
        ScopedMessageBoxAnswers answers({IDYES});
        dialog.AddSourceFiles({(folder / "other.txt").c_str()});
        EXPECT_EQ(ListNames(dialog), (std::vector<std::string>{"other"}));
        EXPECT_EQ(dialog.m_nColumns, 3);
        EXPECT_EQ(dialog.m_nRows, 1);
    }

    // 保存 then 加载 gives the same rows and fields; a damaged file says so.
    dialog.SaveFile((folder / "saved.wts").c_str());
    CDlgWaterDepth other;
    other.LoadFile((folder / "saved.wts").c_str());
    EXPECT_EQ(ListNames(other), (std::vector<std::string>{"other"}));
    // The scale set before the save reaches a new dialog through the file and is shown without
    // trailing zeros.
    EXPECT_EQ(other.findChild<QLineEdit*>("1476")->text().toStdString(), "2");
    WriteText(folder / "bad.wts", "short");
    {
        ScopedMessageBoxAnswers answers;
        other.LoadFile((folder / "bad.wts").c_str());
        EXPECT_EQ(answers.Asked().size(), 1u);
        // A failed load also clears the rows that were loaded just before.
        EXPECT_TRUE(ListNames(other).empty());
    }

    // 自动加载 writes its value at once.
    dialog.findChild<QCheckBox*>("1424")->click();
    // The default of 1 makes a missing entry fail the check, so the 0 must have been written by
    // the click itself.
    EXPECT_EQ(theRegFile->GetBool("WatDphAt", 1), 0);
}
