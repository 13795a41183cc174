// Workbooks made by other programs read through CFileXls, and workbooks
// written by CFileXls read by other programs.

#include "transfile/FileXls.h"

#include "ToolRun.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tool_run;
using testing_support::MakeTempFolder;
using testing_support::ScopedMessageBoxAnswers;

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and the
// next line of a test can open it. Binary mode keeps the bytes as given, and a file already there
// is replaced.
void WriteText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Gives the raw bytes, zero bytes included, so workbooks can be cut up or compared as strings. A
// file that can't be opened gives an empty string, which then fails the caller's comparison.
std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The script goes in through -c, so the first of args is sys.argv[1] in it. When the run fails,
// Python's error text is added as a test failure and false comes back. That failure alone doesn't
// end the test, so callers that need the script's result wrap the call in ASSERT_TRUE.
bool RunPython(const std::string& script, const QStringList& args, std::string* out = nullptr)
{
    std::string err;
    QStringList all{"-c", QString::fromStdString(script)};
    all += args;
    const bool ok = tool_run::Run(Python(), all, out, &err);
    if (!ok)
        ADD_FAILURE() << err;
    return ok;
}

// Every cell of the used range as CFileXls gives it.
std::vector<std::vector<std::string>> ReadAll(CFileXls& xls)
{
    // The result is a rectangle of GetRowCount() by GetColCount() cells. A cell without a value
    // stands in it as empty text, so the expected tables have to spell out their empty cells too.
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < xls.GetRowCount(); ++r) {
        rows.emplace_back();
        for (int c = 0; c < xls.GetColCount(); ++c)
            rows.back().push_back(xls.GetData(r, c).str());
    }
    return rows;
}

// The rows of a CSV text (quotes as RFC 4180 has them).
std::vector<std::vector<std::string>> ParseCsv(const std::string& text)
{
    // One row is open from the start, and fields are added to the last row. A line end closes the
    // field and the row and opens the next row.
    std::vector<std::vector<std::string>> rows(1);
    std::string field;
    bool quoted = false, any = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one quote, and a single one ends the quoted
            // part. The field "a ""quoted"" text" is thus read as a "quoted" text. Commas and line
            // ends inside quotes are plain characters.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
                field += '"', ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"')
            quoted = true;
        else if (c == ',')
            rows.back().push_back(field), field.clear();
        else if (c == '\n' || c == '\r') {
            // A CR LF pair counts as one line end. Without skipping the LF, each such line would
            // be followed by a row holding one empty field.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            // The field before a line end is kept even when it is empty, so "a," followed by a
            // line end gives two fields. Column indexes therefore stay right for rows that end in
            // empty cells.
            rows.back().push_back(field), field.clear();
            rows.emplace_back();
        } else
            field += c, any = true;
    }
    // This takes the last field of a text that has no final line end.
    if (!field.empty())
        rows.back().push_back(field);
    // After a final line end the row just opened is still empty and is dropped: "a" and a line end
    // give one row, and an empty text gives none.
    if (rows.back().empty())
        rows.pop_back();
    (void)any;
    return rows;
}

// GDAL's reading of a workbook (its XLS driver over freexl, its XLSX driver
// of its own), first row included, as CSV rows.
std::vector<std::vector<std::string>> OgrRows(const fs::path& book)
{
    // Both header options are off so that GDAL treats the first sheet row as data instead of as
    // field names. The CSV goes to standard output, where Run collects it in out.
    std::string out;
    EXPECT_TRUE(tool_run::Run("ogr2ogr", {"--config", "OGR_XLSX_HEADERS", "DISABLE", "--config", "OGR_XLS_HEADERS", "DISABLE",
                                          "-f", "CSV", "/vsistdout/", Q(book)},
                              &out));
    auto rows = ParseCsv(out);
    // With the headers off GDAL makes up field names and writes them as the first CSV line.
    // Removing that line makes row 0 here row 0 of the sheet.
    if (!rows.empty())
        rows.erase(rows.begin()); // GDAL's own field names
    return rows;
}

// Prints the first sheet as a JSON array of rows, each cell a pair of type and value. That is why
// the tests take element [1] of a cell after picking its row and column.
const char* const kXlrdDump = R"(
import sys, json, xlrd
book = xlrd.open_workbook(sys.argv[1])
sheet = book.sheet_by_index(0)
print(json.dumps([[[c.ctype, c.value] for c in sheet.row(r)] for r in range(sheet.nrows)], ensure_ascii=False))
)";

// If the script fails, the array is empty, so a caller has to check the row count before it uses
// an index.
QJsonArray XlrdRows(const fs::path& book)
{
    std::string out;
    if (!RunPython(kXlrdDump, {Q(book)}, &out))
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(out)).array();
}

} // namespace

// The CSV holds what can go wrong on the way through a workbook: Chinese text, the characters & <
// > that XML must escape, a quoted field with doubled quotes, and an empty last field.
TEST(FileXls, ReadsTheXlsxGdalWritesFromAChineseCsv)
{
    const fs::path folder = MakeTempFolder("xls_ogr");
    WriteText(folder / "places.csv", "name,lon,lat,note\n"
                                     "北京天安门,116.391275,39.906217,首都\n"
                                     "上海 & <浦东>,121.4737,31.2304,\"a \"\"quoted\"\" text\"\n"
                                     "西安,108.94,34.34,\n");
    // With type detection on, GDAL writes lon and lat as numbers and not as text. The expected
    // "108.94" therefore checks how CFileXls turns a stored number into text.
    ASSERT_TRUE(tool_run::Run("ogr2ogr", {"-f", "XLSX", Q(folder / "places.xlsx"), Q(folder / "places.csv"), "-oo", "AUTODETECT_TYPE=YES"}));

    CFileXls xls;
    ASSERT_EQ(xls.Open((folder / "places.xlsx").c_str()), 1);
    const std::vector<std::vector<std::string>> expected{
        {"name", "lon", "lat", "note"},
        {"北京天安门", "116.391275", "39.906217", "首都"},
        {"上海 & <浦东>", "121.4737", "31.2304", "a \"quoted\" text"},
        {"西安", "108.94", "34.34", ""},
    };
    EXPECT_EQ(ReadAll(xls), expected);
    EXPECT_EQ(xls.Close(), 1);
    // Close must drop the used range as well, so a closed workbook reports no rows.
    EXPECT_EQ(xls.GetRowCount(), 0);
}

namespace {

// The same content for both fixtures: values from C3 on, a formula, a
// boolean, dates and shared strings.
const std::vector<std::vector<std::string>> kFixtureCells{
    {"名称", "12.5", ""},
    {"北京", "3", ""},
    {"TRUE", "25", ""},
    {"2024/1/5 13:45:00", "2024/3/1", "120.123456789"},
};

} // namespace

// The values are on the second sheet, which is made the active one, and they start at C3. Reading
// the first sheet would give 'not this sheet', and counting from A1 would shift every index by
// two.
TEST(FileXls, ReadsTheActiveSheetOfAnOpenpyxlWorkbookFromItsUsedRange)
{
    const fs::path folder = MakeTempFolder("xls_openpyxl");
    const fs::path book = folder / "fixture.xlsx";
    // The formula cell needs a stored result for the reader to find. The script puts 25 (12.5 * 2)
    // beside the formula in the sheet's XML, and its assert stops the run if the formula wasn't
    // found exactly once.
    ASSERT_TRUE(RunPython(R"(
import sys, re, datetime, zipfile, openpyxl
wb = openpyxl.Workbook()
other = wb.active
other.title = 'other'
other['A1'] = 'not this sheet'
ws = wb.create_sheet('数据')
ws['C3'] = '名称'; ws['D3'] = 12.5
ws['C4'] = '北京'; ws['D4'] = 3
ws['C5'] = True; ws['D5'] = '=D3*2'
ws['C6'] = datetime.datetime(2024, 1, 5, 13, 45, 0); ws['D6'] = datetime.datetime(2024, 3, 1)
ws['E6'] = 120.123456789
wb.active = 1
wb.save(sys.argv[1] + '.tmp')
# openpyxl does not compute formulas: store the result a spreadsheet program
# would keep beside it.
with zipfile.ZipFile(sys.argv[1] + '.tmp') as src, zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == 'xl/worksheets/sheet2.xml':
            text = data.decode('utf-8')
            text, n = re.subn(r'<f>D3\*2</f>(<v\s*/>|<v></v>)?', '<f>D3*2</f><v>25</v>', text)
            assert n == 1, text
            data = text.encode('utf-8')
        dst.writestr(item, data)
)",
                          {Q(book)}));
    CFileXls xls;
    ASSERT_EQ(xls.Open(book.c_str()), 1);
    // The used range is C3 to E6, that is, rows 3 to 6 and columns C to E. Cells such as E3, which
    // lie inside it without a value, read as empty text.
    EXPECT_EQ(xls.GetRowCount(), 4);
    EXPECT_EQ(xls.GetColCount(), 3);
    EXPECT_EQ(xls.GetData(0, 0).str(), "名称"); // C3
    EXPECT_EQ(ReadAll(xls), kFixtureCells);
    // An index outside the used range gives empty text and no error.
    EXPECT_EQ(xls.GetData(100, 100).str(), "");
}

// xlwt counts rows and columns from 0, so write(2, 2, ...) fills C3 and the used range is the same
// as in the .xlsx fixture. D5 holds the plain number 25 here, where the other fixture has a
// formula.
TEST(FileXls, ReadsAnXlwtWorkbookLikeTheXlsx)
{
    const fs::path folder = MakeTempFolder("xls_xlwt");
    const fs::path book = folder / "fixture.xls";
    ASSERT_TRUE(RunPython(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('数据')
ws.write(2, 2, '名称'); ws.write(2, 3, 12.5)
ws.write(3, 2, '北京'); ws.write(3, 3, 3)
ws.write(4, 2, True); ws.write(4, 3, 25)
ws.write(5, 2, datetime.datetime(2024, 1, 5, 13, 45, 0), xlwt.easyxf(num_format_str='yyyy/m/d h:mm:ss'))
ws.write(5, 3, datetime.datetime(2024, 3, 1), xlwt.easyxf(num_format_str='yyyy/m/d'))
ws.write(5, 4, 120.123456789)
wb.add_sheet('other').write(0, 0, 'not this sheet')
wb.save(sys.argv[1])
)",
                          {Q(book)}));
    CFileXls xls;
    ASSERT_EQ(xls.Open(book.c_str()), 1);
    EXPECT_EQ(xls.GetData(0, 0).str(), "名称");
    // freexl hands the booleans of an .xls over as the integers 1 and 0.
    auto expected = kFixtureCells;
    expected[2][0] = "1";
    EXPECT_EQ(ReadAll(xls), expected);
}

namespace {

// The variant's type decides how a cell is checked later: VT_BSTR is compared with text, and the
// number types are compared as doubles. The text field holds what CFileXls gives back, which for
// numbers can be rounded.
struct WRITTEN_CELL {
    int row, col;
    _variant_t value;
    std::string text; // as CFileXls reads it back
};

// Numbers come back with at most 15 significant digits: 0.1 + 0.2 is stored as 0.30000000000000004
// and reads "0.3", and -1234567.8901234567 reads "-1234567.89012346". The cell at (3, 3) stands
// alone in its row and column, so the sheet has four rows and four columns with gaps between.
std::vector<WRITTEN_CELL> WrittenCells()
{
    return {
        {0, 0, "名称", "名称"},
        {0, 1, "经度", "经度"},
        {0, 2, "说明 & <备注>", "说明 & <备注>"},
        {1, 0, "北京天安门", "北京天安门"},
        {1, 1, 116.391275, "116.391275"},
        {1, 2, 0.1 + 0.2, "0.3"},
        {2, 0, CString("A1"), "A1"},
        {2, 1, 42, "42"},
        {2, 2, -1234567.8901234567, "-1234567.89012346"},
        {3, 3, 1e-7, "1E-07"},
    };
}

} // namespace

// Each saved file is checked by its first bytes, by CFileXls, by xlrd and by GDAL. A mistake that
// CFileXls made alike in writing and reading would pass its own check but not the other programs'.
TEST(FileXls, NewWorkbookSavedAsXlsAndXlsxReadsBackEverywhere)
{
    const fs::path folder = MakeTempFolder("xls_written");
    for (const char* name : {"out.xls", "OUT.XLSX", "out.XLS"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        const bool biff = fs::path(name).extension() == ".xls" || fs::path(name).extension() == ".XLS";
        {
            // The writer has a scope of its own, so it is closed and destroyed before the file is
            // opened by a reader.
            CFileXls xls;
            ASSERT_EQ(xls.Open(nullptr), 1);
            for (const WRITTEN_CELL& cell : WrittenCells())
                EXPECT_EQ(xls.SetData(cell.row, cell.col, cell.value), 1);
            ASSERT_EQ(xls.Save(path.c_str()), 1);
            EXPECT_EQ(xls.Close(), 1);
        }
        // The extension alone chooses the format, in either case of letters. An .xls must begin
        // with the signature of a compound file and an .xlsx with that of a zip entry. The length
        // 4 is passed so that the strings are built by count.
        const std::string head = ReadText(path).substr(0, 4);
        EXPECT_EQ(head, biff ? std::string("\xD0\xCF\x11\xE0", 4) : std::string("PK\x03\x04", 4));

        CFileXls back;
        ASSERT_EQ(back.Open(path.c_str()), 1);
        EXPECT_EQ(back.GetRowCount(), 4);
        EXPECT_EQ(back.GetColCount(), 4);
        for (const WRITTEN_CELL& cell : WrittenCells()) {
            EXPECT_EQ(back.GetData(cell.row, cell.col).str(), cell.text) << cell.row << "," << cell.col;
        }

        const QJsonArray rows = XlrdRows(path);
        ASSERT_EQ(rows.size(), 4);
        for (const WRITTEN_CELL& cell : WrittenCells()) {
            // Three steps lead to a value: the row, the column, then the pair of type and value.
            // Rows and columns can be used as they are because the written range starts at A1.
            const QJsonArray got = rows[cell.row].toArray()[cell.col].toArray();
            if (cell.value.vt() == VT_BSTR) {
                EXPECT_EQ(got[1].toString().toStdString(), cell.text);
            } else {
                // Both readers are compared as doubles, so an integer cell such as 42 is widened
                // to 42.0 first.
                const double want = cell.value.vt() == VT_I4 ? double(cell.value.lVal()) : cell.value.dblVal();
                // An .xls number must come back as the identical double. An .xlsx keeps numbers as
                // decimal text, so a relative error of 1e-15 is let through, which for 116.391275
                // is about 1.2e-13.
                if (biff)
                    EXPECT_EQ(got[1].toDouble(), want) << cell.row << "," << cell.col;
                else
                    EXPECT_NEAR(got[1].toDouble(), want, std::fabs(want) * 1e-15) << cell.row << "," << cell.col;
            }
        }

        const auto gdal = OgrRows(path);
        ASSERT_EQ(gdal.size(), 4u);
        for (const WRITTEN_CELL& cell : WrittenCells()) {
            // The length of a parsed CSV row is checked before its column is used, since a shorter
            // row would be read past its end.
            ASSERT_LT(size_t(cell.col), gdal[size_t(cell.row)].size());
            const std::string& got = gdal[size_t(cell.row)][size_t(cell.col)];
            if (cell.value.vt() == VT_BSTR)
                EXPECT_EQ(got, cell.text);
            else {
                const double want = cell.value.vt() == VT_I4 ? double(cell.value.lVal()) : cell.value.dblVal();
                // The number went through GDAL's CSV text, so the tolerance is ten times wider
                // than the one for xlrd.
                EXPECT_NEAR(std::strtod(got.c_str(), nullptr), want, std::fabs(want) * 1e-14) << got;
            }
        }
    }
}

// Rows 0 to 65536 are 65,537 rows, one more than an .xls can hold. Save must refuse before it
// touches the file already at that path, and the workbook in memory must stay whole so that it can
// be saved under the other format.
TEST(FileXls, AnXlsBeyondItsRowLimitIsRefusedAndTheOldFileStays)
{
    const fs::path folder = MakeTempFolder("xls_limit");
    const fs::path xlsPath = folder / "big.xls";
    WriteText(xlsPath, "old content");
    CFileXls xls;
    ASSERT_EQ(xls.Open(nullptr), 1);
    for (int r = 0; r < 65537; ++r)
        ASSERT_EQ(xls.SetData(r, 0, r), 1);
    {
        // Message boxes shown while this object lives are recorded instead of waiting for a user.
        // Exactly one is expected, and it has to state the limit of 65536.
        ScopedMessageBoxAnswers answers;
        EXPECT_EQ(xls.Save(xlsPath.c_str()), 0);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_NE(answers.Asked()[0].text.Find("65536"), -1);
    }
    EXPECT_EQ(ReadText(xlsPath), "old content");
    // The workbook is still open: the caller offers .xlsx instead.
    EXPECT_EQ(xls.GetRowCount(), 65537);
    const fs::path xlsxPath = folder / "big.xlsx";
    ASSERT_EQ(xls.Save(xlsxPath.c_str()), 1);
    CFileXls back;
    ASSERT_EQ(back.Open(xlsxPath.c_str()), 1);
    EXPECT_EQ(back.GetRowCount(), 65537);
    // The row with index 65536 is the very one that didn't fit the .xls, so it shows that the
    // .xlsx kept the last row.
    EXPECT_EQ(back.GetData(65536, 0).str(), "65536");
}

// Each case writes a single cell at or just past a limit. The numbers xls and xlsx are the results
// expected of Save: column index 255 is the last of 256, so 256 fails only as .xls. The text limit
// counts characters and not bytes: 32,767 Chinese characters are 98,301 bytes of UTF-8 and still
// pass.
TEST(FileXls, ColumnAndTextLimitsOfXls)
{
    const fs::path folder = MakeTempFolder("xls_limits");
    struct CASE {
        const char* what;
        int row, col;
        std::string text;
        int xls, xlsx;
    } cases[] = {
        {"last column", 0, 255, "x", 1, 1},
        {"column 257", 0, 256, "x", 0, 1},
        {"32767 characters", 0, 0, std::string(32767, 'a'), 1, 1},
        {"32768 characters", 0, 0, std::string(32768, 'a'), 0, 0},
        {"32767 Chinese characters", 0, 0, [] { std::string s; for (int i = 0; i < 32767; ++i) s += "中"; return s; }(), 1, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* ext : {".xls", ".xlsx"}) {
            CFileXls xls;
            ASSERT_EQ(xls.Open(nullptr), 1);
            ASSERT_EQ(xls.SetData(c.row, c.col, CString(c.text)), 1);
            ScopedMessageBoxAnswers answers;
            const fs::path path = folder / (std::string("book") + ext);
            std::error_code ec;
            // The cases share the two file names, so the file of the case before is removed.
            // Otherwise the check that a refused save leaves no file would find the old one.
            fs::remove(path, ec);
            const int saved = xls.Save(path.c_str());
            EXPECT_EQ(saved, std::string(ext) == ".xls" ? c.xls : c.xlsx) << ext;
            EXPECT_EQ(fs::exists(path), saved == 1);
            EXPECT_EQ(answers.Asked().size(), saved == 1 ? 0u : 1u);
            if (saved && std::string(ext) == ".xlsx") {
                CFileXls back;
                ASSERT_EQ(back.Open(path.c_str()), 1);
                // The used range starts at the only written cell, so (0, 0) is right for column
                // 257 as well. The texts are compared inside EXPECT_TRUE so that a failure prints
                // a length and not tens of thousands of characters.
                EXPECT_TRUE(back.GetData(0, 0).str() == c.text) << "reads back " << back.GetData(0, 0).GetLength() << " bytes";
            } else if (saved) {
                // freexl cuts texts that run on into a further record: xlrd checks them.
                const QJsonArray rows = XlrdRows(path);
                // xlrd counts from A1 and not from the used range, so the case's own row and
                // column are used here.
                ASSERT_EQ(rows.size(), c.row + 1);
                EXPECT_TRUE(rows[c.row].toArray()[c.col].toArray()[1].toString().toStdString() == c.text);
            }
        }
    }
}

// Two whole workbooks are written first and then cut short. Together with a missing file and a
// plain text named .xls they make four inputs, each of which Open must refuse with one message.
TEST(FileXls, UnreadableFilesFailWithAMessage)
{
    const fs::path folder = MakeTempFolder("xls_bad");
    WriteText(folder / "text.xls", "name,lon,lat\nA,1,2\n");
    {
        CFileXls good;
        ASSERT_EQ(good.Open(nullptr), 1);
        good.SetData(0, 0, "文字");
        for (int r = 0; r < 200; ++r)
            good.SetData(r + 1, 1, r * 1.5);
        ASSERT_EQ(good.Save((folder / "good.xlsx").c_str()), 1);
        // The same object is opened again for the second workbook without a Close between, and
        // Open must accept that.
        ASSERT_EQ(good.Open(nullptr), 1);
        good.SetData(0, 0, "文字");
        for (int r = 0; r < 2000; ++r)
            good.SetData(r + 1, 1, r * 1.5);
        ASSERT_EQ(good.Save((folder / "good.xls").c_str()), 1);
    }
    const std::string xlsx = ReadText(folder / "good.xlsx");
    const std::string xls = ReadText(folder / "good.xls");
    // A zip has its directory at its end, so half of the file lacks it. The .xls keeps 1024 bytes,
    // which are the 512-byte header and one sector, while the sectors the header leads to are
    // gone.
    WriteText(folder / "cut.xlsx", xlsx.substr(0, xlsx.size() / 2));
    WriteText(folder / "cut.xls", xls.substr(0, 1024));
    for (const char* name : {"missing.xlsx", "text.xls", "cut.xlsx", "cut.xls"}) {
        SCOPED_TRACE(name);
        ScopedMessageBoxAnswers answers;
        CFileXls file;
        EXPECT_EQ(file.Open((folder / name).c_str()), 0);
        ASSERT_EQ(answers.Asked().size(), 1u);
        // The message must begin with this sentence (found at position 0) and name the file.
        EXPECT_EQ(answers.Asked()[0].text.Find("无法打开工作簿："), 0);
        EXPECT_NE(answers.Asked()[0].text.Find(name), -1);
        // After a failed Open the object acts as if closed: no rows, no columns, empty cells, and
        // SetData and Save return 0. Save must not create a file either.
        EXPECT_EQ(file.GetRowCount(), 0);
        EXPECT_EQ(file.GetColCount(), 0);
        EXPECT_EQ(file.GetData(0, 0).str(), "");
        EXPECT_EQ(file.SetData(0, 0, 1), 0);
        EXPECT_EQ(file.Save((folder / "never.xlsx").c_str()), 0);
        EXPECT_FALSE(fs::exists(folder / "never.xlsx"));
    }
}

// A copy of a CFileXls is a second handle on the same workbook. A cell set through the copy is
// seen through the first object, and Close through one closes it for both.
TEST(FileXls, NewWorkbookStartsAtA1AndCopiesShareIt)
{
    const fs::path folder = MakeTempFolder("xls_new");
    CFileXls xls;
    ASSERT_EQ(xls.Open(nullptr), 1);
    EXPECT_EQ(xls.GetRowCount(), 0);
    EXPECT_EQ(xls.SetData(0, 0, 12.5), 1);
    EXPECT_EQ(xls.GetData(0, 0).str(), "12.5");
    CFileXls copy(xls);
    EXPECT_EQ(copy.SetData(1, 1, "b"), 1);
    EXPECT_EQ(xls.GetData(1, 1).str(), "b");
    // The cell at (1, 1) stretched the range from one row to two, and the first object sees this
    // as well.
    EXPECT_EQ(xls.GetRowCount(), 2);
    ASSERT_EQ(copy.Save((folder / "a.xlsx").c_str()), 1);
    EXPECT_EQ(copy.Close(), 1);
    // The workbook is closed for every copy.
    EXPECT_EQ(xls.GetRowCount(), 0);
    // Closing a workbook that the copy has already closed still returns 1.
    EXPECT_EQ(xls.Close(), 1);

    CFileXls back;
    ASSERT_EQ(back.Open((folder / "a.xlsx").c_str()), 1);
    EXPECT_EQ(back.GetData(0, 0).str(), "12.5"); // A1
    EXPECT_EQ(back.GetData(1, 1).str(), "b");
}

// Save must write elsewhere first and replace the old file only at the end. If it wrote straight
// to the path, the old content would be lost once the size limit was reached.
TEST(FileXls, AFailedWriteLeavesTheOldFile)
{
    const fs::path folder = MakeTempFolder("xls_full");
    for (const char* name : {"keep.xls", "keep.xlsx"}) {
        SCOPED_TRACE(name);
        const fs::path path = folder / name;
        WriteText(path, "old content");
        CFileXls xls;
        ASSERT_EQ(xls.Open(nullptr), 1);
        // The row number makes the texts differ, so they can't be stored once as a single shared
        // string. The 3,000 texts are far more than the 4,096 bytes allowed below.
        for (int r = 0; r < 3000; ++r)
            xls.SetData(r, 0, CString("a text long enough to pass the limit of the full disk " + std::to_string(r)));
        ScopedMessageBoxAnswers answers;
        {
            // The size limit holds for the Save alone. The inner scope ends it before the files
            // are looked at.
            testing_support::ScopedFileSizeLimit full(4096);
            EXPECT_EQ(xls.Save(path.c_str()), 0);
        }
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(ReadText(path), "old content");
        size_t files = 0;
        // Only the old file may be in the folder, so a count of 2 would mean that a temporary file
        // was left.
        for (const auto& entry : fs::directory_iterator(folder))
            files += entry.is_regular_file();
        EXPECT_EQ(files, 1u) << "no temporary file is left";
        // Without this the next round would find two files and its count would fail.
        fs::remove(path);
    }
}

TEST(FileXls, TheProgramsLargestXlsReadsBack)
{
    // 65,536 rows of 10 numbers: over 7 MB, past the header's 109 allocation sectors.
    const fs::path path = MakeTempFolder("xls_largest") / "largest.xls";
    {
        CFileXls xls;
        ASSERT_EQ(xls.Open(nullptr), 1);
        // The value r * 10 + c is different for each cell as long as c stays below 10, so a cell
        // read from the wrong place shows. Row 40000, column 9 holds 400009.
        for (int r = 0; r < 65536; ++r)
            for (int c = 0; c < 10; ++c)
                ASSERT_EQ(xls.SetData(r, c, r * 10 + c), 1);
        ASSERT_EQ(xls.Save(path.c_str()), 1);
    }
    // One allocation sector of 512 bytes holds 128 entries of four bytes, and each entry stands
    // for one sector of 512 bytes. The 109 sectors listed in the header cover 109 * 128 * 512 =
    // 7,143,424 bytes, and the file has to be larger than that for the test to mean anything.
    ASSERT_GT(fs::file_size(path), size_t(109) * 128 * 512);
    ScopedMessageBoxAnswers answers;
    CFileXls back;
    ASSERT_EQ(back.Open(path.c_str()), 1);
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(back.GetRowCount(), 65536);
    EXPECT_EQ(back.GetColCount(), 10);
    // The first and last rows, one in between, and both outer columns stand for the 655,360 cells.
    for (int r : {0, 1, 40000, 65535})
        for (int c : {0, 9})
            EXPECT_EQ(back.GetData(r, c).str(), std::to_string(r * 10 + c)) << r << "," << c;
}

TEST(FileXls, ATextLongerThanARecordReadsBack)
{
    // 9,000 Chinese characters are 18,000 bytes of UTF-16: the shared
    // string runs on through CONTINUE records.
    std::string longText;
    // Two characters take turns, so one lost or doubled where a record ends would break the
    // pattern as well as the length.
    for (int i = 0; i < 9000; ++i)
        longText += i % 2 ? "京" : "北";
    // This text mixes one-byte and wide characters: it begins "abc水xx水xx" and has 5,003
    // characters.
    std::string mixed = "abc";
    for (int i = 0; i < 5000; ++i)
        mixed += i % 3 ? "x" : "水";
    const fs::path path = MakeTempFolder("xls_long_text") / "long.xls";
    {
        CFileXls xls;
        ASSERT_EQ(xls.Open(nullptr), 1);
        ASSERT_EQ(xls.SetData(0, 0, _variant_t(longText.c_str())), 1);
        ASSERT_EQ(xls.SetData(1, 0, _variant_t(mixed.c_str())), 1);
        // A short text follows the long ones. It reads right only if the reader goes on exactly
        // where they ended.
        ASSERT_EQ(xls.SetData(2, 0, _variant_t("after")), 1);
        ASSERT_EQ(xls.Save(path.c_str()), 1);
    }
    CFileXls back;
    ASSERT_EQ(back.Open(path.c_str()), 1);
    EXPECT_EQ(back.GetData(0, 0).str(), longText);
    EXPECT_EQ(back.GetData(1, 0).str(), mixed);
    EXPECT_EQ(back.GetData(2, 0).str(), "after");
    // Another reader reads the writer's records alike.
    const QJsonArray rows = XlrdRows(path);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0].toArray()[0].toArray()[1].toString().toStdString(), longText);
    EXPECT_EQ(rows[1].toArray()[0].toArray()[1].toString().toStdString(), mixed);
}

TEST(FileXls, AnotherWritersWorkbookWithALongTextReadsWhole)
{
    // xlwt writes numbers as RK and NUMBER records, dates through a date
    // format, booleans and a formula's cached value; its long text runs
    // over three records.
    const fs::path path = MakeTempFolder("xls_xlwt_long") / "long.xls";
    // The script takes only the output path. Its cells begin at A1, so the row and column numbers
    // in it are the ones used with GetData below.
    ASSERT_TRUE(RunPython(R"(
import sys, xlwt, datetime
book = xlwt.Workbook()
sheet = book.add_sheet('s')
sheet.write(0, 0, '长' * 9000)
sheet.write(0, 1, 42)
sheet.write(0, 2, 116.39127)
sheet.write(1, 0, datetime.datetime(2024, 1, 5, 13, 45), xlwt.easyxf(num_format_str='yyyy-mm-dd hh:mm'))
sheet.write(1, 1, True)
sheet.write(1, 2, 'short')
sheet.write(2, 0, -7)
sheet.write(2, 1, 1e-3)
book.save(sys.argv[1])
)",
                          {Q(path)}));
    CFileXls xls;
    ASSERT_EQ(xls.Open(path.c_str()), 1);
    std::string longText;
    for (int i = 0; i < 9000; ++i)
        longText += "长";
    // The date cell has the format yyyy-mm-dd hh:mm and still reads "2024/1/5 13:45:00": the text
    // has CFileXls's own form and not that of the cell.
    const struct {
        int row, col;
        std::string text;
    } cells[] = {
        {0, 0, longText}, {0, 1, "42"}, {0, 2, "116.39127"}, {1, 0, "2024/1/5 13:45:00"}, {1, 1, "TRUE"},
        {1, 2, "short"},  {2, 0, "-7"}, {2, 1, "0.001"},
    };
    for (const auto& c : cells)
        EXPECT_EQ(xls.GetData(c.row, c.col).str(), c.text) << c.row << "," << c.col;
}
