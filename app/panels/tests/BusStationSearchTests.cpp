// The station search over the bus-line page's current city, its rectangle
// dragged on the real 2D map, and the display settings.

#include "app/panels/DlgBusStationSearch.h"
#include "app/panels/DlgBusStyle.h"
#include "app/panels/tests/BusLineFixture.h"

#include "paintkit/StcColor.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>

using namespace bus_testing;

namespace {

// One result row as plain values. In data the low 16 bits go with the line (0, 1 and 2 for "1",
// "2" and "3") and the high bits tell the stations of one line apart, so (1 << 16) | 1 is a second
// station of line "2".
struct Row {
    std::string line;
    std::string station;
    int data;
    bool operator==(const Row&) const = default;
};

// Keeps the order of the list, so comparing two vectors also checks how the results are sorted.
std::vector<Row> Rows(const CDlgBusStationSearch& dlg)
{
    std::vector<Row> out;
    for (int i = 0; i < dlg.GetResultCount(); ++i)
        out.push_back({dlg.GetResultText(i, 0).str(), dlg.GetResultText(i, 1).str(), dlg.GetResultData(i)});
    return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Row. A
// failed comparison then prints rows such as 2/前门/1.
void PrintTo(const Row& r, std::ostream* os) { *os << r.line << "/" << r.station << "/" << r.data; }

class BusSearchTest : public BusMapTest {
protected:
    // The fixture city with line "1" shifted east by 0.01 degrees.
    CDlgBusStationSearch& Search()
    {
        FakeBusPanel& p = Panel();
        LoadFixtureCity(p);
        // Set before the dialog opens. It moves 天安门东 from its stored 116.30 to 116.31, which the
        // circle searches below tell apart.
        p.m_cities.m_lines[0]->m_vOffset = CVec2Temp<double>(0.01, 0);
        CDlgBusStationSearch* dlg = p.ShowStationSearch();
        QCoreApplication::processEvents();
        return *dlg;
    }
    // Uses the view's present position and scale, so it must be called after Locate, and its
    // result goes stale when the map moves. Fractions are cut off, not rounded.
    QPoint Pixel(double lon, double lat)
    {
        CVec2Temp<double> in(lon, lat);
        Gdiplus::PointF out;
        view->GetPosByCrood(in, out);
        return QPoint(int(out.X), int(out.Y));
    }
};

} // namespace

struct SearchCase {
    const char* text;
    std::vector<Row> rows;
};

TEST_F(BusSearchTest, FindsByNameCircleAndRectangleWithTheLinesOffsets)
{
    CDlgBusStationSearch& dlg = Search();
    // A circle is written as (longitude,latitude:radius in km), a box as
    // (west,north)-(east,south). Swapped corners match nothing instead of being put in order, and
    // "(1,2)", which is neither form, is looked up as a name.
    const SearchCase cases[] = {
        {"天安门", {{"1", "天安门东", 0}, {"2", "天安门西", (1 << 16) | 1}}},
        // 前门 is 85 m from the centre, 天安门西 770 m.
        {"(116.401,39.80:0.2)", {{"2", "前门", 1}}},
        // The stored position of 天安门东; its line's offset moved it 850 m away.
        {"(116.30,39.90:0.2)", {}},
        {"(116.31,39.90:0.2)", {{"1", "天安门东", 0}}},
        {"(116.39,39.81)-(116.42,39.79)", {{"2", "前门", 1}, {"2", "天安门西", (1 << 16) | 1}}},
        {"(116.42,39.79)-(116.39,39.81)", {}},
        {"(1,2)", {{"3", "(1,2)站", (1 << 16) | 2}}},
        {"", {}},
    };
    // The same dialog serves the whole table, so each search must replace the rows of the one
    // before. The empty text comes last, after a case with one row, and must clear it.
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.text);
        dlg.Search(c.text);
        EXPECT_EQ(Rows(dlg), c.rows);
    }
    float v[4];
    EXPECT_EQ(CDlgBusStationSearch::Classify("(1,2)", v), CDlgBusStationSearch::BY_NAME);
}

TEST_F(BusSearchTest, ADoubleClickShowsTheLineAndLocatesTheStation)
{
    CDlgBusStationSearch& dlg = Search();
    dlg.Search("王府井");
    ASSERT_EQ(dlg.GetResultCount(), 1);
    // The handler is called directly, without a mouse event that would have made the row current,
    // so the row is chosen by hand.
    dlg.m_lstResults->setCurrentItem(dlg.m_lstResults->topLevelItem(0));
    dlg.OnResultDoubleClicked();
    ASSERT_NE(view->m_pBusLine, nullptr);
    EXPECT_EQ(view->m_pBusLine->m_strName.str(), "1路");
    // The station list selects item 2 although the row's data has 1 in its high bits (see the rows
    // below); the two numbers are not interchangeable.
    EXPECT_EQ(m_panel->m_lstStations->currentItem(), m_panel->m_lstStations->topLevelItem(2));
    EXPECT_NEAR(view->GetViewCenter().x, 116.33, 1e-6);
    EXPECT_NEAR(view->GetViewCenter().y, 39.90, 1e-6);

    // The station menu searches around a station with 0.2 km.
    m_panel->OnStationMenu(CDlgSidepaneBusline::ID_SEARCH_NEAR);
    // The centre includes the line's offset. The search compares shifted positions, so a circle
    // around the stored point, 850 m to the west, would miss the station with its radius of 0.2
    // km.
    EXPECT_EQ(dlg.m_edtText->text().toStdString(), "(116.330000,39.900000:0.200000)");
    EXPECT_EQ(Rows(dlg), (std::vector<Row>{{"1", "王府井", 1 << 16}}));

    // Another city: no rows left to click.
    m_panel->m_strCity = "上海";
    // Row data index the lines of the city that was searched, so rows kept after a change of city
    // would point at the wrong lines.
    m_panel->SelectCity();
    EXPECT_EQ(dlg.GetResultCount(), 0);
}

TEST_F(BusSearchTest, ABoxDraggedOnTheMapIsSearchedAndWritten)
{
    CDlgBusStationSearch& dlg = Search();
    // Leaves a known text and two rows, against which the ignored drag is checked.
    dlg.Search("天安门");
    // A Web Mercator base map, as the map's pixel functions are without layers.
    view->m_nCoordMap = 1;
    // At zoom 12 Web Mercator has 256 * 4096 / 360, about 2913, pixels per degree, so the 0.01
    // degrees between 前门 and 天安门西 become 29 pixels. The box sizes below depend on this.
    view->Locate(CVec3Temp<double>(116.40, 39.80, 12), 0);
    QCoreApplication::processEvents();
    QWidget* map = view->GetWnd();
    const QPoint qianmen = Pixel(116.40, 39.80);

    // Too narrow: ignored, the dialog comes back as it was.
    dlg.OnRegionSearch();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.IsWaitingForPress());
    // 10 pixels wide but 30 high, the same height as the box accepted below, so it is the width
    // alone that makes this drag too small.
    QTest::mousePress(map, Qt::LeftButton, {}, qianmen - QPoint(5, 15));
    QTest::mouseRelease(map, Qt::LeftButton, {}, qianmen + QPoint(5, 15));
    EXPECT_FALSE(dlg.IsWaitingForPress());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_edtText->text().toStdString(), "天安门");
    EXPECT_EQ(dlg.GetResultCount(), 2);

    // 40 x 30 pixels around 前门 (天安门西 lies 29 pixels east).
    dlg.OnRegionSearch();
    // Dragged from lower right to upper left, so the dialog has to put the corners in order itself
    // before it writes the text; a box with swapped corners would find nothing.
    QTest::mousePress(map, Qt::LeftButton, {}, qianmen + QPoint(20, 15));
    QTest::mouseRelease(map, Qt::LeftButton, {}, qianmen - QPoint(20, 15));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(Rows(dlg), (std::vector<Row>{{"2", "前门", 1}}));
    float v[4];
    // An assertion, because v is read next and has no values unless the text was recognised as a
    // box. Its order is west, north, east, south.
    ASSERT_EQ(CDlgBusStationSearch::Classify(dlg.m_edtText->text().toUtf8().constData(), v),
              CDlgBusStationSearch::BY_BOX);
    EXPECT_LT(v[0], 116.40);
    EXPECT_GT(v[1], 39.80);
    EXPECT_GT(v[2], 116.40);
    EXPECT_LT(v[3], 39.80);

    // A press outside the map only brings the dialog back.
    const std::string before = dlg.m_edtText->text().toStdString();
    dlg.OnRegionSearch();
    // There is no release here: the press by itself must end the waiting.
    QTest::mousePress(m_panel->m_lstStations->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(dlg.IsWaitingForPress());
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.m_edtText->text().toStdString(), before);
}

// The second run makes no search call of its own. Its three rows (天安门东, 天安门西 and 前门 contain 门)
// come from opening the dialog with the kept text. The inner braces keep the first dialog's
// reference from being used after ClosePanel().
TEST_F(BusSearchTest, TheTextOfTheLastCloseIsTheFirstSearchOfTheNextRun)
{
    {
        CDlgBusStationSearch& dlg = Search();
        dlg.Search("门");
        dlg.reject();
        EXPECT_FALSE(dlg.isVisible());
    }
    ClosePanel();
    CDlgBusStationSearch& dlg = Search();
    EXPECT_EQ(dlg.m_edtText->text().toStdString(), "门");
    EXPECT_EQ(dlg.GetResultCount(), 3);
}

class BusStyleTest : public BusMapTest {
protected:
    // Stands in for a colour picker. The message carries the control's id but no colour, so
    // m_color has to be set first. sendEvent delivers at once, which is why the message can live
    // on the stack.
    static void Notify(CDlgBusStyle& dlg, UINT id)
    {
        CWindowMessageEvent message(WM_PICKER_CHANGED, id, 0);
        QCoreApplication::sendEvent(&dlg, &message);
    }
    // Pixels of the map in the pure colour.
    int CountColour(QRgb colour)
    {
        // The comparison drops the alpha byte, so 0x0000ff matches opaque blue. Blended edge
        // pixels do not count.
        const QImage image = view->GetWnd()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
        return n;
    }
    // Paints of the map window since the last call.
    int Paints()
    {
        // Repaint requests are queued, so they have to be delivered before the counter is read.
        // Reading also resets it, which makes each call cover just the step before it.
        QCoreApplication::processEvents();
        const int n = m_nPaints;
        m_nPaints = 0;
        return n;
    }
    void WatchPaints()
    {
        auto* filter = new PaintCounter(&m_nPaints);
        // The map window owns the filter and deletes it.
        filter->setParent(view->GetWnd());
        view->GetWnd()->installEventFilter(filter);
    }
    class PaintCounter : public QObject {
    public:
        explicit PaintCounter(int* n) : m_n(n) {}
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*m_n;
            // False lets the paint go on to the window; the filter counts without changing what is
            // drawn.
            return false;
        }
        int* m_n;
    };
    int m_nPaints = 0;
};

TEST_F(BusStyleTest, EveryControlChangesTheOptionsAndRedrawsAndCancelRestores)
{
    FakeBusPanel& p = Panel();
    // Pure blue, with station marks and names off, leaves the route line as the thing to count.
    p.m_option.m_clrLine = Gdiplus::Color(0xff0000ff);
    p.m_option.m_nLineWidth = 3;
    p.m_option.m_nStationSize = 0;
    p.m_option.m_bShowNames = 0;
    p.m_chkAutoCentre->setChecked(true);
    p.OnAutoCentre();
    view->Locate(CVec3Temp<double>(116.4, 39.9, 10), 0);
    // Taken before there is a line, since the map may hold blue of its own; later counts are
    // compared with this one.
    const int background = CountColour(0x0000ff);
    p.ParseReply(kReply113);
    ASSERT_NE(view->m_pBusLine, nullptr);
    EXPECT_GT(CountColour(0x0000ff), background + 20);
    WatchPaints();

    // The dialog works on the panel's own options through the pointer, so changes show on the map
    // while it is still open.
    CDlgBusStyle dlg(&p.m_option, &p);
    dlg.show();
    QCoreApplication::processEvents();
    // Throws away the paints caused by opening the dialog, so that the next count belongs to the
    // click.
    Paints();
    EXPECT_EQ(dlg.m_cmbWidth->currentIndex(), 3);
    EXPECT_EQ(dlg.m_stcLine->m_color.GetValue(), 0xff0000ffu);

    dlg.m_chkNames->click();
    EXPECT_EQ(p.m_option.m_bShowNames, 1);
    EXPECT_GT(Paints(), 0);
    dlg.m_cmbSize->setCurrentIndex(5);
    // setCurrentIndex() does not emit activated, the signal a user's choice sends, so it is
    // emitted by hand here and below.
    emit dlg.m_cmbSize->activated(5);
    EXPECT_EQ(p.m_option.m_nStationSize, 5);
    EXPECT_GT(Paints(), 0);
    dlg.m_stcStation->m_color = Gdiplus::Color(0xff123456);
    Notify(dlg, CDlgBusStyle::IDC_STATION_COLOR);
    EXPECT_EQ(p.m_option.m_clrStation.GetValue(), 0xff123456u);
    EXPECT_GT(Paints(), 0);
    dlg.m_stcLine->m_color = Gdiplus::Color(0xff00ff00);
    Notify(dlg, CDlgBusStyle::IDC_LINE_COLOR);
    EXPECT_EQ(p.m_option.m_clrLine.GetValue(), 0xff00ff00u);
    EXPECT_GT(Paints(), 0);

    // "无": no route line.
    dlg.m_stcLine->m_color = Gdiplus::Color(0xff0000ff);
    // Back to blue, with names and stations off again, so that the counts can be compared with the
    // one taken at the start.
    Notify(dlg, CDlgBusStyle::IDC_LINE_COLOR);
    dlg.m_chkNames->click();
    dlg.m_cmbSize->setCurrentIndex(0);
    emit dlg.m_cmbSize->activated(0);
    EXPECT_EQ(p.m_option.m_bShowNames, 0);
    EXPECT_GT(CountColour(0x0000ff), background + 20);
    dlg.m_cmbWidth->setCurrentIndex(0);
    emit dlg.m_cmbWidth->activated(0);
    EXPECT_EQ(p.m_option.m_nLineWidth, 0);
    EXPECT_EQ(CountColour(0x0000ff), background);

    dlg.reject();
    EXPECT_EQ(p.m_option.m_nLineWidth, 3);
    EXPECT_EQ(p.m_option.m_bShowNames, 0);
    // The test never set the station colour before the dialog opened, so cancelling must bring
    // back the default.
    EXPECT_EQ(p.m_option.m_clrStation.GetValue(), COptionBusline().m_clrStation.GetValue());
    EXPECT_GT(Paints(), 0);
    EXPECT_GT(CountColour(0x0000ff), background + 20);
}

TEST_F(BusStyleTest, TheOptionsFileIsWrittenAfterEitherButton)
{
    FakeBusPanel& p = Panel();
    const std::filesystem::path file = m_cache / "busline.dat";
    // The order matters: OK ("1") stores width 7, and Cancel ("2") must then return to that 7
    // after 4 was chosen.
    for (const char* button : {"1", "2"}) {
        SCOPED_TRACE(button);
        // Without this the file of the first round would satisfy the check in the second.
        std::filesystem::remove(file);
        // OnStyle() blocks until its modal dialog closes, so the clicks are queued beforehand and
        // run inside the dialog's own event loop.
        QTimer::singleShot(0, [button] {
            QWidget* dlg = QApplication::activeModalWidget();
            ASSERT_NE(dlg, nullptr);
            const int index = std::string(button) == "1" ? 7 : 4;
            if (auto* width = dlg->findChild<QComboBox*>("1210")) {
                width->setCurrentIndex(index);
                emit width->activated(index);
            }
            QTest::mouseClick(dlg->findChild<QWidget*>(button), Qt::LeftButton);
        });
        p.OnStyle();
        ASSERT_TRUE(std::filesystem::exists(file));
        // Read into a fresh object, so the width can only come from the file or a default, not
        // from the panel.
        COptionBusline read;
        ASSERT_TRUE(p.m_cities.LoadOptions(read));
        EXPECT_EQ(read.m_nLineWidth, 7); // Cancel put back the 7 of OK
        EXPECT_EQ(p.m_option.m_nLineWidth, 7);
    }
}
