// Workbooks made here, part by part, that once cost far more than their
// size: a shared string copied into every cell that names it, cells given
// right to left, and parts that inflate past what a workbook may take.

#include "transfile/XlsSheet.h"
#include "transfile/XlsxReader.h"

#include "ToolRun.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace fs = std::filesystem;
using namespace tool_run;

namespace {

// Writes a workbook of one sheet with Python's zipfile: the sheet's XML is
// head + row * rows + tail, streamed (a row of `perRow` > 0 is the cell text
// `row` that many times in a row element), so that a large part costs no memory
// here; the shared strings are `strings` copies of one string of
// `stringBytes` bytes.
const char* const kMakeWorkbook = R"PY(
import sys, zipfile
path, rows, strings, string_bytes = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
head, row, tail, per_row = sys.argv[5].encode(), sys.argv[6].encode(), sys.argv[7].encode(), int(sys.argv[8])
if per_row > 0:
    row = b'<row>' + row * per_row + b'</row>'
main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'
with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % (pkg, rel))
    z.writestr('xl/workbook.xml', '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="s" sheetId="1" r:id="r1"/></sheets></workbook>' % (main, rel))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="%s"><Relationship Id="r1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="r2" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (pkg, rel, rel))
    with z.open('xl/sharedStrings.xml', 'w', force_zip64=True) as f:
        f.write(('<sst xmlns="%s">' % main).encode())
        item = b'<si><t>' + b'\xe6\xb0\xb4' * (string_bytes // 3) + b'</t></si>'
        for i in range(strings):
            f.write(item)
        f.write(b'</sst>')
    with z.open('xl/worksheets/sheet1.xml', 'w', force_zip64=True) as f:
        f.write(('<worksheet xmlns="%s"><sheetData>' % main).encode() + head)
        for i in range(rows):
            f.write(row)
        f.write(tail + b'</sheetData></worksheet>')
)PY";

std::string MakeWorkbook(const fs::path& path, long rows, long strings, long stringBytes, const std::string& head,
                         const std::string& row, const std::string& tail = "", int perRow = 0)
{
    std::string err;
    EXPECT_TRUE(Run(Python(), {"-c", kMakeWorkbook, Q(path), QString::number(rows), QString::number(strings),
                               QString::number(stringBytes), QString::fromStdString(head), QString::fromStdString(row),
                               QString::fromStdString(tail), QString::number(perRow)},
                    nullptr, &err))
        << err;
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(XlsxBudget, ASharedStringIsHeldOnceForAllItsCells)
{
    // One string of 1 MiB named by 4,000 cells: a workbook of a few KB.
    const fs::path path = testing_support::MakeTempFolder("xlsx_shared") / "shared.xlsx";
    const std::string bytes = MakeWorkbook(path, 4000, 1, 1 << 20, "", R"(<row><c t="s"><v>0</v></c></row>)");
    ASSERT_LT(bytes.size(), 64u * 1024);
    CXlsSheet sheet;
    CString reason;
    ASSERT_TRUE(ReadXlsx(bytes, sheet, reason)) << reason.GetString();
    ASSERT_EQ(sheet.CellCount(), 4000u);
    std::set<const char*> held;
    for (int r = 0; r < 4000; ++r) {
        const XLS_CELL* cell = sheet.Get(r, 0);
        ASSERT_NE(cell, nullptr) << r;
        ASSERT_EQ(cell->text.size(), size_t(1 << 20) / 3 * 3);
        held.insert(cell->text.data());
    }
    EXPECT_EQ(held.size(), 1u);
}

TEST(XlsxBudget, CellsGivenRightToLeftReadInColumnOrder)
{
    // A row written from its last column to its first, one cell given twice.
    std::string row = "<row r=\"1\">";
    for (int c = 3000; c >= 1; --c) {
        std::string ref;
        for (int n = c; n > 0; n = (n - 1) / 26)
            ref.insert(ref.begin(), char('A' + (n - 1) % 26));
        row += "<c r=\"" + ref + "1\"><v>" + std::to_string(c) + "</v></c>";
    }
    row += "<c r=\"B1\"><v>-2</v></c></row>";
    const fs::path path = testing_support::MakeTempFolder("xlsx_rtl") / "rtl.xlsx";
    const std::string bytes = MakeWorkbook(path, 1, 1, 3, "", row);
    CXlsSheet sheet;
    CString reason;
    ASSERT_TRUE(ReadXlsx(bytes, sheet, reason)) << reason.GetString();
    EXPECT_EQ(sheet.CellCount(), 3000u);
    int top, left, bottom, right;
    ASSERT_TRUE(sheet.UsedBox(top, left, bottom, right));
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 2999);
    EXPECT_EQ(sheet.Get(0, 1)->number, -2);
    const auto cells = sheet.SortedCells();
    ASSERT_EQ(cells.size(), 3000u);
    for (size_t i = 0; i < cells.size(); ++i) {
        ASSERT_EQ(cells[i].col, int(i));
        if (i != 1)
            ASSERT_EQ(cells[i].cell->number, double(i + 1)) << i;
    }
}

TEST(XlsxBudget, ASheetSetOutOfOrderKeepsTheLastValueOfEachCell)
{
    const auto number = [](double v) {
        XLS_CELL cell;
        cell.kind = XLS_CELL::NUMBER;
        cell.number = v;
        return cell;
    };
    CXlsSheet sheet;
    ASSERT_TRUE(sheet.Set(0, 5, number(5)));
    ASSERT_TRUE(sheet.Set(0, 2, number(2)));
    ASSERT_TRUE(sheet.Set(0, 1, number(1)));
    ASSERT_TRUE(sheet.Set(0, 2, number(20)));
    ASSERT_TRUE(sheet.Set(0, 1, XLS_CELL()));  // cleared
    ASSERT_TRUE(sheet.Set(0, 5, XLS_CELL()));  // cleared where it was in order
    ASSERT_TRUE(sheet.Set(0, 0, number(0)));
    EXPECT_EQ(sheet.CellCount(), 2u);
    EXPECT_EQ(sheet.Get(0, 1), nullptr);
    EXPECT_EQ(sheet.Get(0, 5), nullptr);
    EXPECT_EQ(sheet.Get(0, 2)->number, 20);
    EXPECT_EQ(sheet.Get(0, 0)->number, 0);
    int top, left, bottom, right;
    ASSERT_TRUE(sheet.UsedBox(top, left, bottom, right));
    EXPECT_EQ(right, 2);
    // Set again after reading: in order and out of it.
    ASSERT_TRUE(sheet.Set(0, 9, number(9)));
    ASSERT_TRUE(sheet.Set(0, 1, number(1)));
    EXPECT_EQ(sheet.CellCount(), 4u);
    EXPECT_EQ(sheet.SortedCells()[1].cell->number, 1);
}

constexpr const char* kTooLarge = "工作簿过大：单元格超过100万个或文字超过64 MB，未读取";
constexpr long kMaxCells = 1'000'000;
const std::string kCell = "<c t=\"s\"><v>0</v></c>";

std::string Repeated(const std::string& text, long times)
{
    std::string out;
    for (long i = 0; i < times; ++i)
        out += text;
    return out;
}

TEST(XlsxBudget, AWorkbookPastTheBudgetIsRefusedWithAMessage)
{
    const fs::path folder = testing_support::MakeTempFolder("xlsx_bomb");
    const struct {
        const char* name;
        long rows, strings, stringBytes;
    } rows[] = {
        // A sheet part of 690 MB in a zip of under 2 MB.
        {"sheet part past the largest", 2000, 1, 3},
        // 4.1 million cells of one short shared string.
        {"cells past the budget", 250, 1, 3},
        // 65 strings of 1 MiB: 65 MiB of text.
        {"text past the budget", 1, 65, 1 << 20},
        // 1.1 million empty strings, each of which costs its place.
        {"strings past the budget", 1, 1100000, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string bytes =
            MakeWorkbook(folder / "bomb.xlsx", r.rows, r.strings, r.stringBytes, "", "<c t=\"s\"><v>0</v></c>", "", 16384);
        ASSERT_LT(bytes.size(), size_t(4) << 20);
        CXlsSheet sheet;
        CString reason;
        EXPECT_FALSE(ReadXlsx(bytes, sheet, reason));
        EXPECT_EQ(reason, CString(kTooLarge));
        EXPECT_EQ(sheet.CellCount(), 0u);
    }
}

TEST(XlsxBudget, AWorkbookOfAsManyCellsAsTheBudgetReadsWholeAndOneMoreIsRefused)
{
    // Rows of 16,384 cells and a last row of the rest.
    const fs::path folder = testing_support::MakeTempFolder("xlsx_edge");
    const long fullRows = kMaxCells / 16384, rest = kMaxCells % 16384;
    const struct {
        long cells;
        bool read;
    } rows[] = {{kMaxCells, true}, {kMaxCells + 1, false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.cells);
        const std::string last = "<row>" + Repeated(kCell, r.cells - fullRows * 16384) + "</row>";
        const std::string bytes = MakeWorkbook(folder / "edge.xlsx", fullRows, 1, 3, "", kCell, last, 16384);
        CXlsSheet sheet;
        CString reason;
        EXPECT_EQ(ReadXlsx(bytes, sheet, reason), r.read) << reason.GetString();
        if (r.read) {
            EXPECT_EQ(sheet.CellCount(), size_t(kMaxCells));
            ASSERT_NE(sheet.Get(int(fullRows), int(rest - 1)), nullptr);
            EXPECT_EQ(sheet.Get(int(fullRows), int(rest - 1))->text, "水");
        } else {
            EXPECT_EQ(reason, CString(kTooLarge));
            EXPECT_EQ(sheet.CellCount(), 0u);
        }
    }
}

TEST(XlsxBudget, ASheetPastTheBudgetIsRefusedBeforeTheRestOfItIsInflated)
{
    // 4.1 million cells whose compressed data is broken near its end: a
    // reader that inflated the part before reading its cells would find the
    // damage; one that reads the cells as they inflate stops at the budget,
    // a quarter of the way, and never gets there.
    const fs::path folder = testing_support::MakeTempFolder("xlsx_stream");
    std::string bytes = MakeWorkbook(folder / "broken.xlsx", 250, 1, 3, "", kCell, "", 16384);
    const size_t directory = bytes.find("PK\x01\x02");
    ASSERT_NE(directory, std::string::npos);
    ASSERT_GT(directory, 1000u);
    for (size_t i = directory - 600; i < directory - 100; ++i)
        bytes[i] = char(0xff);
    CXlsSheet sheet;
    CString reason;
    EXPECT_FALSE(ReadXlsx(bytes, sheet, reason));
    EXPECT_EQ(reason, CString(kTooLarge));
    EXPECT_EQ(sheet.CellCount(), 0u);

    // The same damage in a sheet within the budget is found.
    bytes = MakeWorkbook(folder / "broken-small.xlsx", 50, 1, 3, "", kCell, "", 16384);
    const size_t smallDirectory = bytes.find("PK\x01\x02");
    ASSERT_NE(smallDirectory, std::string::npos);
    for (size_t i = smallDirectory - 600; i < smallDirectory - 100; ++i)
        bytes[i] = char(0xff);
    EXPECT_FALSE(ReadXlsx(bytes, sheet, reason));
    EXPECT_EQ(reason, CString("工作簿已损坏"));
}
