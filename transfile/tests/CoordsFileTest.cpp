// Coordinate list files and the coordinate list: files written here read
// back exactly, files other programs wrote read as they mean.

#include "transfile/FileCoords.h"
#include "transfile/ListCoords.h"

#include "ExchangeTestUtil.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/Bound.h"
#include "planview/DIText.h"
#include "planview/tests/TestView.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "transfile/FileDialogDem.h"
#include "transfile/FileXls.h"

#include <QApplication>
#include <QDesktopServices>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;
using namespace exchange_test;
using testing_support::MakeTempFolder;
using testing_support::ScopedMessageBoxAnswers;
using P = CVec3Temp<double>;

namespace {

// Points the globals theRegFile and theOption at fresh private objects for one test and puts the
// former pointers back at scope end. Code under test that reads those globals therefore sees the
// settings a test makes through reg and option, and no setting leaks into the next test.
struct ScopedProfile {
    ScopedProfile() : previousReg(theRegFile), previousOption(theOption)
    {
        theRegFile = &reg;
        theOption = &option;
    }
    // The body runs before reg and option are destroyed, so the globals have left these members by
    // the time they die.
    ~ScopedProfile()
    {
        theRegFile = previousReg;
        theOption = previousOption;
    }
    CRegFile reg;
    COption option;
    CRegFile* previousReg;
    COption* previousOption;
};

// Writes the text to a file in a temporary folder and reads it with LoadTxt. Success is expected
// even when no line holds a usable point, so rows of the table with an empty result still have to
// load without an error.
std::vector<P> Load(const std::string& text)
{
    const fs::path path = MakeTempFolder("coords") / "in.txt";
    WriteText(path, text);
    // The vector starts with a stale point. A loader that appended instead of replacing would
    // return one point too many, which also gives the table rows expecting no points something to
    // prove.
    std::vector<P> points{P(9, 9, 9)};
    EXPECT_TRUE(CFileCoords::LoadTxt(path.c_str(), points));
    return points;
}

// A fixed seed makes a run repeatable with the same build. The order in which the three arguments
// are drawn is left to the compiler, so tests may compare against the returned points but not
// against values written down beforehand.
std::vector<P> RandomPoints(size_t count, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> lon(-180, 180), lat(-90, 90), alt(-500, 9000);
    std::vector<P> points;
    for (size_t i = 0; i < count; ++i)
        points.emplace_back(lon(random), lat(random), alt(random));
    return points;
}

// Compares the bytes of each coordinate instead of using ==, because == calls 0.0 and -0.0 equal
// and would hide a lost sign. Going member by member keeps padding out of the comparison.
bool SameBits(const std::vector<P>& a, const std::vector<P>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::memcmp(&a[i].x, &b[i].x, sizeof(double)) || std::memcmp(&a[i].y, &b[i].y, sizeof(double)) ||
            std::memcmp(&a[i].z, &b[i].z, sizeof(double)))
            return false;
    return true;
}

} // namespace

TEST(FileCoords, LoadTxtTable)
{
    const struct {
        const char* name;
        const char* text;
        // Expected points in file order: longitude, latitude, altitude. A line that gives no point
        // has no entry here, and a missing altitude is expected as 0.
        std::vector<P> points;
    } rows[] = {
        {"comma pair", "120.5,30.25\n", {P(120.5, 30.25, 0)}},
        {"blank triple", "120 30 15\n", {P(120, 30, 15)}},
        {"comment", "; a note 1 2 3\n120 30 15\n", {P(120, 30, 15)}},
        {"single number", "120\n121 31\n", {P(121, 31, 0)}},
        {"tabs and runs", "\t 120.1\t\t30.2 \t 5\n", {P(120.1, 30.2, 5)}},
        {"commas with blanks", "120.1, 30.2, -7.5\n", {P(120.1, 30.2, -7.5)}},
        {"CR LF", "1 2 3\r\n4 5 6\r\n", {P(1, 2, 3), P(4, 5, 6)}},
        {"empty lines", "\n\n1 2\n\n", {P(1, 2, 0)}},
        {"dms line", "120°30'00.00\" 30°15'00.00\" 12\n", {P(120.5, 30.25, 12)}},
        {"dms primes", "-116°30′ -0°30′ 3\n", {P(-116.5, -0.5, 3)}},
        {"dms longitude with a decimal latitude", "120°30' 30.25 5\n1 2\n", {P(1, 2, 0)}},
        {"header words", "经度 纬度 海拔\n120 30 1\n", {P(120, 30, 1)}},
        {"header letters", "X,Y,Z\n120,30,1\n", {P(120, 30, 1)}},
        {"number then word", "120 north\n", {}},
        {"trailing blank", "120 30 \n", {P(120, 30, 0)}},
        {"bad altitude reads 0", "120 30 high\n", {P(120, 30, 0)}},
    };
    // In the degree rows 120°30' means 120 + 30/60 = 120.5. The row with -0°30′ expects -0.5, so
    // the sign has to be taken from the text, as the whole degrees are 0 and cannot carry it. A
    // line mixing degree marks with a decimal latitude gives no point, while an unreadable
    // altitude only becomes 0.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<P> points = Load(row.text);
        // Must be an ASSERT: the loop below indexes both vectors by the loaded size.
        ASSERT_EQ(points.size(), row.points.size());
        for (size_t i = 0; i < points.size(); ++i) {
            EXPECT_NEAR(points[i].x, row.points[i].x, 1e-9);
            EXPECT_NEAR(points[i].y, row.points[i].y, 1e-9);
            EXPECT_NEAR(points[i].z, row.points[i].z, 1e-9);
        }
    }
}

// Pins down a difference between the readers: on a file that cannot be opened LoadTxt empties the
// vector, while LoadCsv and LoadXls leave the caller's points in it. Callers may depend on either
// behaviour.
TEST(FileCoords, MissingFileEmptiesAndFails)
{
    std::vector<P> points{P(1, 2, 3)};
    EXPECT_FALSE(CFileCoords::LoadTxt("/nonexistent/coords.txt", points));
    EXPECT_TRUE(points.empty());
    // The CSV and workbook readers keep what the caller had.
    points = {P(1, 2, 3)};
    EXPECT_FALSE(CFileCoords::LoadCsv("/nonexistent/coords.csv", points));
    ScopedMessageBoxAnswers answers;
    EXPECT_FALSE(CFileCoords::LoadXls("/nonexistent/coords.xls", points));
    ASSERT_EQ(points.size(), 1u);
}

TEST(FileCoords, TextAndCsvRoundTripBitForBit)
{
    const fs::path folder = MakeTempFolder("roundtrip");
    std::vector<P> points = RandomPoints(2000, 7);
    // Hard cases for text output: a tiny value that needs an exponent or hundreds of decimals, and
    // a negative zero whose sign only a bitwise comparison notices.
    points.emplace_back(-0.0000001, 1e-300, -0.0);
    // The first two values are the doubles next to 180 and -90. With fewer than 17 and 16 digits
    // written they would read back as the round numbers.
    points.emplace_back(179.99999999999997, -89.99999999999999, 8848.86);
    std::vector<P> back;
    ASSERT_TRUE(CFileCoords::SaveTxt((folder / "a.txt").c_str(), points));
    ASSERT_TRUE(CFileCoords::LoadTxt((folder / "a.txt").c_str(), back));
    EXPECT_TRUE(SameBits(points, back));
    // Without this, a LoadCsv that returned true but left the vector alone would pass on the
    // points of the text file.
    back.clear();
    ASSERT_TRUE(CFileCoords::SaveCsv((folder / "a.csv").c_str(), points));
    ASSERT_TRUE(CFileCoords::LoadCsv((folder / "a.csv").c_str(), back));
    EXPECT_TRUE(SameBits(points, back));
    EXPECT_EQ(ReadText(folder / "a.csv").substr(0, 1).find(' '), std::string::npos);
    // A folder that cannot be written: failure, nothing left behind.
    EXPECT_FALSE(CFileCoords::SaveTxt((folder / "missing" / "a.txt").c_str(), points));
}

TEST(FileCoords, WorkbookInBothFormatsReadBackAndByGdal)
{
    ScopedProfile profile;
    const fs::path folder = MakeTempFolder("xls");
    std::vector<P> points{P(116.391234, 39.907, 43.5), P(-120.5, -0.5, -12), P(0.25, 89.5, 0)};
    // Format 1 stores degree, minute and second texts. The formats 0 and 7 both store plain
    // numbers, 7 standing for any value without a meaning of its own here.
    for (int format : {0, 1, 7}) {
        SCOPED_TRACE(format);
        profile.option.m_nCoordFormat = format;
        const fs::path path = folder / ("f" + std::to_string(format) + ".xls");
        ASSERT_TRUE(CFileCoords::SaveXls(path.c_str(), points));
        std::vector<P> back;
        ASSERT_TRUE(CFileCoords::LoadXls(path.c_str(), back));
        ASSERT_EQ(back.size(), points.size());
        // Numbers come back to 15 digits, texts to a hundredth of a second.
        const double tolerance = format == 1 ? 0.006 / 3600 : 1e-9;
        for (size_t i = 0; i < points.size(); ++i) {
            // Seconds are written with two decimals, so rounding moves a value by up to 0.005
            // seconds, just under the 0.006 allowed. For example 116.391234 is 116°23'28.4424\"
            // and is stored with 28.44, which is 0.0024 seconds off.
            EXPECT_NEAR(back[i].x, points[i].x, tolerance);
            EXPECT_NEAR(back[i].y, points[i].y, tolerance);
            // In format 1 the altitude is a text with one decimal, hence the allowance of 0.05.
            EXPECT_NEAR(back[i].z, points[i].z, format == 1 ? 0.05 : 1e-9);
        }
        CFileXls xls;
        ASSERT_TRUE(xls.Open(path.c_str()));
        // Row 0 holds the headings, so the first point is in row 1. Column 0 is a serial number
        // counted from 1, and the columns 1 to 3 are longitude, latitude and altitude.
        EXPECT_EQ(xls.GetData(1, 0).str(), "1");
        if (format == 1) {
            EXPECT_EQ(xls.GetData(2, 1).str(), "-120°30'00.00\"");
            EXPECT_EQ(xls.GetData(2, 3).str(), "-12.0");
        } else {
            EXPECT_EQ(xls.GetData(2, 1).str(), "-120.5");
        }
        xls.Close();

        // Continues instead of skipping the test, so the checks with the program's own reader
        // still run for each format where GDAL is not installed.
        if (!HasProgram("ogr2ogr"))
            continue;
        const fs::path csv = folder / ("f" + std::to_string(format) + ".csv");
        const RUN_RESULT run = RunProgram("ogr2ogr", {"-f", "CSV", QString::fromStdString(csv.string()),
                                                      QString::fromStdString(path.string())});
        ASSERT_EQ(run.code, 0) << run.err;
        const std::string text = ReadText(csv);
        // rfind with position 0 can match only at the start, so this tests that the text begins
        // with the headings.
        EXPECT_EQ(text.rfind("序号,经度,纬度,海拔", 0), 0u) << text;
        // Start of the second line. Without a line break npos + 1 wraps to 0, and the next check
        // then sees the heading and fails.
        const size_t second = text.find('\n') + 1;
        EXPECT_EQ(text.substr(second, 2), "1,") << text;
    }
}

TEST(FileCoords, ReadsGdalXyzGridAndOgrCsv)
{
    if (!HasProgram("gdal_translate") || !HasProgram("ogr2ogr"))
        GTEST_SKIP() << "GDAL programs missing";
    const fs::path folder = MakeTempFolder("gdalxyz");
    // A 3 x 2 grid of 0.5 degree cells from (110, 30) up.
    WriteText(folder / "grid.asc", "ncols 3\nnrows 2\nxllcorner 110\nyllcorner 30\ncellsize 0.5\n"
                                   "NODATA_value -9999\n1 2 3\n4 5 6\n");
    RUN_RESULT run = RunProgram("gdal_translate", {"-of", "XYZ", QString::fromStdString((folder / "grid.asc").string()),
                                                   QString::fromStdString((folder / "grid.xyz").string())});
    ASSERT_EQ(run.code, 0) << run.err;
    std::vector<P> points;
    ASSERT_TRUE(CFileCoords::LoadTxt((folder / "grid.xyz").c_str(), points));
    // The grid header gives the corner of the lower left cell, while the XYZ output gives cell
    // centres, half a cell further in: 110 + 0.25 = 110.25. Rows run from north to south, so the
    // values 1 2 3 lie at 30 + 0.5 + 0.25 = 30.75.
    const std::vector<P> cells{P(110.25, 30.75, 1), P(110.75, 30.75, 2), P(111.25, 30.75, 3),
                               P(110.25, 30.25, 4), P(110.75, 30.25, 5), P(111.25, 30.25, 6)};
    ASSERT_EQ(points.size(), cells.size());
    for (size_t i = 0; i < cells.size(); ++i) {
        EXPECT_DOUBLE_EQ(points[i].x, cells[i].x);
        EXPECT_DOUBLE_EQ(points[i].y, cells[i].y);
        EXPECT_DOUBLE_EQ(points[i].z, cells[i].z);
    }

    WriteText(folder / "pts.geojson",
              R"({"type":"FeatureCollection","features":[)"
              R"({"type":"Feature","properties":{"name":"a"},"geometry":{"type":"Point","coordinates":[116.5,39.25,50]}},)"
              R"({"type":"Feature","properties":{"name":"b"},"geometry":{"type":"Point","coordinates":[-3.125,-45.5,-2]}}]})");
    run = RunProgram("ogr2ogr", {"-f", "CSV", "-lco", "GEOMETRY=AS_XYZ",
                                 QString::fromStdString((folder / "pts.csv").string()),
                                 QString::fromStdString((folder / "pts.geojson").string())});
    ASSERT_EQ(run.code, 0) << run.err;
    ASSERT_TRUE(CFileCoords::LoadCsv((folder / "pts.csv").c_str(), points));
    // The vector still held the six grid points before this load, so a size of 2 also shows that
    // LoadCsv replaces the contents.
    ASSERT_EQ(points.size(), 2u) << ReadText(folder / "pts.csv");
    EXPECT_DOUBLE_EQ(points[0].x, 116.5);
    EXPECT_DOUBLE_EQ(points[0].y, 39.25);
    EXPECT_DOUBLE_EQ(points[0].z, 50);
    EXPECT_DOUBLE_EQ(points[1].x, -3.125);
    EXPECT_DOUBLE_EQ(points[1].z, -2);
}

namespace {

// Reads the texts from top to bottom in the current row order. They are asked for anew on each
// call, so a changed option shows up in the next result.
std::vector<std::string> ColumnTexts(CListCoords& list, int column)
{
    std::vector<std::string> texts;
    for (int row = 0; row < list.GetItemCount(); ++row)
        texts.push_back(list.GetItemText(row, column).str());
    return texts;
}

// The item data of a row is the index of its point in the vector given to SetCoords. Sorting moves
// rows but not points, so this index is the way back from a row to its point.
std::vector<LPARAM> RowOrder(CListCoords& list)
{
    std::vector<LPARAM> order;
    for (int row = 0; row < list.GetItemCount(); ++row)
        order.push_back(list.GetItemData(row));
    return order;
}

} // namespace

TEST(ListCoords, TextsInBothFormats)
{
    ScopedProfile profile;
    std::vector<P> points{P(116.5, 39.75, 43.5), P(-0.5, -12.25, -3)};
    CListCoords list;
    // The list works on the caller's vector, as the deleting and modifying tests show, so the
    // vector is declared before the list and outlives it.
    list.SetCoords(&points);
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.headerItem()->text(3).toStdString(), "海拔");
    EXPECT_EQ(list.columnWidth(0), 50);
    // The list numbers points from 0, unlike the workbook, which starts at 1.
    EXPECT_EQ(ColumnTexts(list, 0), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(ColumnTexts(list, 1), (std::vector<std::string>{"116.500000", "-0.500000"}));
    EXPECT_EQ(ColumnTexts(list, 3), (std::vector<std::string>{"43.5", "-3.0"}));
    // SetCoords is not called again: the texts must follow the option as it stands when they are
    // read.
    profile.option.m_nCoordFormat = 1;
    EXPECT_EQ(ColumnTexts(list, 1), (std::vector<std::string>{"116°30'00.00\"", "-0°30'00.00\""}));
    EXPECT_EQ(ColumnTexts(list, 2), (std::vector<std::string>{"39°45'00.00\"", "-12°15'00.00\""}));
    profile.option.m_nCoordFormat = 5; // any other format: decimal degrees
    EXPECT_EQ(ColumnTexts(list, 2), (std::vector<std::string>{"39.750000", "-12.250000"}));
}

TEST(ListCoords, SortsEveryColumnAlsoBelowOneApart)
{
    ScopedProfile profile;
    // Values less than 1 apart in every column.
    std::vector<P> points{P(116.3, 39.2, 10.5), P(116.1, 39.9, 10.1), P(116.7, 39.5, 10.9)};
    CListCoords list;
    list.SetCoords(&points);
    // A comparison that cut the difference down to an integer would take 116.3 and 116.1 as equal.
    // By longitude the right order is 116.1, 116.3, 116.7, which are the indexes 1, 0, 2.
    const struct {
        int column;
        std::vector<LPARAM> ascending;
    } rows[] = {{0, {0, 1, 2}}, {1, {1, 0, 2}}, {2, {0, 2, 1}}, {3, {1, 0, 2}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.column);
        list.SortItems(row.column);
        EXPECT_EQ(RowOrder(list), row.ascending);
        list.SortItems(row.column, TRUE);
        // Descending order is the exact reverse, which can be demanded because no column holds
        // equal values.
        EXPECT_EQ(RowOrder(list), std::vector<LPARAM>(row.ascending.rbegin(), row.ascending.rend()));
    }
}

TEST(ListCoords, DeleteModifyAndSelectBound)
{
    ScopedProfile profile;
    std::vector<P> points{P(1, 1, 0), P(2, 2, 5), P(3, 3, 0), P(4, 4, 0), P(5, 5, 0)};
    CListCoords list;
    list.SetCoords(&points);
    // With nothing selected the call returns 0 and leaves the vector as it was.
    EXPECT_EQ(list.DeleteSelected(), 0);
    EXPECT_EQ(points.size(), 5u);

    list.SortItems(1, TRUE); // rows no longer in vector order
    list.SelectRow(1);       // the point (4, 4)
    list.SelectRow(3);       // the point (2, 2)
    // The first argument multiplies the altitude and the second is added afterwards: 1 * 5 + 10 =
    // 15 for (2, 2) and 1 * 0 + 10 = 10 for (4, 4). Both rows change, so SelectRow adds to the
    // selection.
    list.ModifySelected(1, 10);
    EXPECT_EQ(points[1].z, 15);
    EXPECT_EQ(points[3].z, 10);
    EXPECT_EQ(points[0].z, 0);
    list.ModifySelected(2, -1);
    // 2 * 15 - 1 = 29. Adding before multiplying would give 28. The selection has survived the
    // first change.
    EXPECT_EQ(points[1].z, 29);

    // The result says that something was deleted, not how many: two points go here and the return
    // value is 1.
    EXPECT_EQ(list.DeleteSelected(), 1);
    ASSERT_EQ(points.size(), 3u);
    // The remaining points keep their order in the vector, although the list was showing them in
    // descending order.
    EXPECT_EQ(points[0].x, 1);
    EXPECT_EQ(points[1].x, 3);
    EXPECT_EQ(points[2].x, 5);
    EXPECT_EQ(list.GetItemCount(), 3);

    // Points on the edges stay unselected.
    points = {P(1, 1, 0), P(2, 2, 0), P(3, 3, 0), P(2, 3, 0), P(1.5, 2.5, 0)};
    // The vector was refilled behind the list's back, so it has to be handed over again before
    // rows are used.
    list.SetCoords(&points);
    // Row 0 is selected first to show that SelectBound replaces an earlier selection: its point
    // (1, 1) is a corner of the bound and must end up unselected.
    list.SelectRow(0);
    CBound bound(CVec2Temp<double>(1, 3), CVec2Temp<double>(3, 1));
    list.SelectBound(bound);
    std::vector<LPARAM> selected;
    for (int row : list.GetSelectedRows())
        selected.push_back(list.GetItemData(row));
    // Only (2, 2) and (1.5, 2.5) lie strictly inside. (2, 3) is on the upper edge, and (1, 1) and
    // (3, 3) are corners.
    EXPECT_EQ(selected, (std::vector<LPARAM>{1, 4}));
    // The selection mark has to move to the last point selected.
    EXPECT_EQ(list.GetItemData(list.GetSelectionMark()), 4);
}

TEST(ListCoords, DeletesAFewOfManyInOnePass)
{
    std::vector<P> points = RandomPoints(20000, 3);
    const std::vector<P> before = points;
    CListCoords list;
    list.SetCoords(&points);
    // Selects 20000 / 10 = 2000 rows spread over the whole list, which leaves the 18000 points
    // expected below.
    for (int row = 0; row < list.GetItemCount(); row += 10)
        list.SelectRow(row);
    EXPECT_EQ(list.DeleteSelected(), 1);
    ASSERT_EQ(points.size(), 18000u);
    // k walks the shortened vector while i walks the old one, passing over each tenth point. Any
    // gap, duplicate or change of order shifts the pairs and fails.
    size_t k = 0;
    for (size_t i = 0; i < before.size(); ++i)
        if (i % 10) {
            ASSERT_EQ(points[k++].x, before[i].x);
        }
}

TEST(ListCoords, DoubleClickPutsALabelOnTheActiveView)
{
    ScopedProfile profile;
    CTestView view;
    CChildView* previous = theActiveView;
    theActiveView = &view;
    std::vector<P> points{P(116.123456789, 39.987654321, 43.25), P(1, 2, 3)};
    CListCoords list;
    list.SetCoords(&points);
    list.SelectRow(0);
    list.OnDblClick();
    // Restored before the first ASSERT, because a failing ASSERT leaves the function and would
    // keep the global pointing at the dead local view.
    theActiveView = previous;
    ASSERT_EQ(view.m_added.size(), 1u);
    EXPECT_EQ(view.m_added[0].locate, 0);
    EXPECT_EQ(view.m_added[0].checkSame, 1);
    auto* text = dynamic_cast<CDIText*>(view.m_added[0].item);
    ASSERT_NE(text, nullptr);
    // The label carries the altitude as 43.25, not rounded to one decimal as in the list's
    // altitude column.
    EXPECT_STREQ(text->m_strName, "43.25");
    EXPECT_STREQ((const char*)text->m_bstrText, "43.25");
    // The coordinate passes through float on its way to the label. Near 116 floats are about
    // 0.0000076 apart, so the expected value is rounded the same way.
    EXPECT_DOUBLE_EQ(text->m_vCoord.x, double(float(116.123456789)));
    EXPECT_DOUBLE_EQ(text->m_vCoord.y, double(float(39.987654321)));
}

namespace {

// Answers the next export dialog with a path.
void AnswerExport(const fs::path& path, bool autoOpen)
{
    // The timer fires only when an event loop runs, which is the one of the dialog opened by the
    // next Export. AnswerExport must therefore be called before Export, and the path is captured
    // by value because this function has returned by then.
    QTimer::singleShot(0, [path, autoOpen] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* fd = dynamic_cast<CFileDialogDem*>(w); fd && fd->isVisible()) {
                fd->m_bAutoOpen = autoOpen;
                EXPECT_TRUE(testing_support::ChooseFile(*fd, path));
                fd->m_bAutoOpen = autoOpen;
            }
    });
}

// Receives the URLs that would otherwise go to the desktop. QDesktopServices calls the handler by
// its slot name, which needs Q_OBJECT and the moc include at the end of the file.
class OpenRecorder : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> opened;
public slots:
    void open(const QUrl& url) { opened.push_back(url.toLocalFile().toStdString()); }
};

} // namespace

TEST(ListCoords, ExportByExtension)
{
    ScopedProfile profile;
    const fs::path folder = MakeTempFolder("export");
    std::vector<P> points{P(116.5, 39.75, 43.5), P(-0.5, -12.25, -3)};
    CListCoords list;
    list.SetCoords(&points);
    for (const char* name : {"out.txt", "out.csv", "out.xls"}) {
        SCOPED_TRACE(name);
        // Set up before Export, which waits in its dialog until the queued answer arrives.
        AnswerExport(folder / name, false);
        list.Export();
        // Export remembers the chosen path in theRegFile, which is the private profile here.
        EXPECT_EQ(profile.reg.GetString("GeodexsExp", "").str(), (folder / name).string());
        std::vector<P> back;
        const std::string ext = fs::path(name).extension().string();
        if (ext == ".txt")
            EXPECT_TRUE(CFileCoords::LoadTxt((folder / name).c_str(), back));
        else if (ext == ".csv")
            EXPECT_TRUE(CFileCoords::LoadCsv((folder / name).c_str(), back));
        else
            EXPECT_TRUE(CFileCoords::LoadXls((folder / name).c_str(), back));
        ASSERT_EQ(back.size(), 2u);
        EXPECT_DOUBLE_EQ(back[1].y, -12.25);
    }
    // The written file opened through the desktop when asked.
    OpenRecorder recorder;
    // Catches file URLs, so no real program is started. The last argument must match the name of
    // the slot.
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    AnswerExport(folder / "open.txt", true);
    list.Export();
    // Removed while recorder still exists, so that no later file URL is sent to a destroyed
    // object.
    QDesktopServices::unsetUrlHandler("file");
    EXPECT_EQ(recorder.opened, std::vector<std::string>{(folder / "open.txt").string()});

    // A folder that cannot be written (a file stands in its place) is reported.
    const fs::path blocked = folder / "blocked";
    // A plain file in the folder's place makes the write fail for any user, whereas permission
    // bits would not stop an administrator account.
    WriteText(blocked, "not a folder");
    ScopedMessageBoxAnswers answers;
    AnswerExport(blocked / "out.txt", false);
    list.Export();
    ASSERT_EQ(answers.Asked().size(), 1u);
    // Find returns -1 when the text is absent, so the message has to contain these words.
    EXPECT_NE(answers.Asked()[0].text.Find("无法写入文件"), -1);
}

#include "CoordsFileTest.moc"
