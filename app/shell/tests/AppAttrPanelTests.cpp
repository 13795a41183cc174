// The attribute panel in the frame's right-hand bar, used as a user does:
// the bar shown by its command, items selected by clicks on the offscreen 2D
// map, fields edited by keys. The measures are checked against GeographicLib's
// GeodSolve and Planimeter, run at test time.

#include "app/shell/tests/AppTestSupport.h"

#include "app/panels/DlgSidepaneDrawItems.h"
#include "app/shell/AttrPanel.h"
#include "app/shell/PDView.h"

#include "basekit/DialogEx.h"
#include "basekit/JChildBar.h"
#include "basekit/JTabCtrlBar.h"
#include "layerhub/MapServer.h"
#include "paintkit/StcColor.h"
#include "planview/DIPolygon.h"
#include "planview/DrawItemDB.h"
#include "tilestore/LCMapItems.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

using app_testing::TestApp;
using P = CVec3Temp<double>;
using V = CVec2Temp<double>;

namespace {

// Standard output of a GeographicLib tool fed with input; empty when it
// could not run (the package geographiclib-tools is missing).
QString RunGeographicLib(const char* program, const QStringList& args, const QString& input)
{
    // A tool that is not installed fails at waitForStarted, and a failing exit code also gives an
    // empty text. Callers therefore have to treat empty output as "no reference", not as a measure
    // of zero.
    QProcess process;
    process.start(QString::fromUtf8(program), args);
    if (!process.waitForStarted())
        return {};
    process.write(input.toUtf8());
    // The tool reads until the end of its input. Without closing the channel it would go on
    // waiting for more lines, and waitForFinished would run into its timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished() || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Metres along the geodesics of WGS84 through the vertices (GeodSolve -i).
double GeodSolveLength(const std::vector<V>& points)
{
    // One line for each leg, latitude before longitude as the tool expects, while V holds the
    // longitude in x. Three vertices give two lines: first to second, second to third.
    QString input;
    for (size_t i = 1; i < points.size(); ++i)
        input += QString::asprintf("%.10f %.10f %.10f %.10f\n", points[i - 1].y, points[i - 1].x, points[i].y,
                                   points[i].x);
    const QString out = RunGeographicLib("GeodSolve", {"-i", "-p", "6"}, input);
    const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
    // There must be one answer per leg. Missing output gives -1, which the callers' check for a
    // length above zero catches, so a tool that did not run cannot pass as a reference.
    if (lines.size() != int(points.size()) - 1)
        return -1;
    double sum = 0;
    // Each answer holds the two azimuths and then the distance, so the field at index 2 is the one
    // to add up.
    for (const QString& line : lines)
        sum += line.split(' ', Qt::SkipEmptyParts).value(2).toDouble();
    return sum;
}

// Perimeter (m) and area (m², unsigned) of the ring by Planimeter, on WGS84
// or, with sphereRadius, on a sphere.
bool Planimeter(const std::vector<V>& ring, double sphereRadius, double& perimeter, double& area)
{
    // The ring is given without repeating its first vertex, as the tool closes it itself. Its
    // answer is the number of vertices, the perimeter and the area; any other number of fields
    // counts as failure, and the two results are then left untouched.
    QString input;
    for (const V& p : ring)
        input += QString::asprintf("%.10f %.10f\n", p.y, p.x);
    QStringList args{"-p", "6"};
    // The second value after -e is the flattening, so 0 makes the body a sphere of the given
    // radius. Without the option the tool works on WGS84.
    if (sphereRadius > 0)
        args << "-e" << QString::number(sphereRadius, 'f', 3) << "0";
    const QStringList fields = RunGeographicLib("Planimeter", args, input).split(' ', Qt::SkipEmptyParts);
    if (fields.size() != 3)
        return false;
    perimeter = fields[1].toDouble();
    // The sign of the area tells the direction of the ring. It is dropped here so that a clockwise
    // ring compares like any other.
    area = std::fabs(fields[2].toDouble());
    return true;
}

// The number at the start of a measure's text ("12345.6m", "42.0㎡").
double Number(const QString& text)
{
    // Takes the leading digits and leaves the unit: "12345.6m" gives 12345.6. A text with no
    // number gives NaN, which fails every nearness check, so an empty label cannot pass as zero.
    const QRegularExpressionMatch m = QRegularExpression("^-?[0-9]+(\\.[0-9]+)?").match(text);
    return m.hasMatch() ? m.captured(0).toDouble() : std::nan("");
}

// Starts the application with the real map, the item database and the attribute bar on show, and
// gives the tests short ways to click the map and read the panel. The panel learns of changes by a
// notice handled later in the event loop, so a test has to call Settle between an action on the
// map and a check of the panel; Click does so itself.
class AttrPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both switches must be set before InitInstance, which reads them while it builds the
        // program.
        app.m_bRealMap = true;
        app.m_bDrawItems = true;
        ASSERT_TRUE(app.InitInstance({}));
        frame = dynamic_cast<CMainFrame*>(app.GetMainWnd());
        ASSERT_NE(frame, nullptr);
        view = dynamic_cast<CPDView*>(theActiveView);
        ASSERT_NE(view, nullptr);
        frame->resize(1400, 900);
        frame->show();
        theOption->m_bNavBar = 0; // the slider stays out of the clicks
        // Units and method are fixed because the tests compare the displayed numbers with metres
        // and square metres on the ellipsoid; an option loaded with another unit would change the
        // text.
        theOption->m_nLengthUnit = 0;
        theOption->m_nAreaUnit = 0;
        theOption->m_nDistanceMethod = 0; // on the ellipsoid
        // The bar shown by its command (a saved layout may show it already).
        ASSERT_NE(theAttrBar, nullptr);
        QCoreApplication::processEvents();
        // The command toggles the bar, so it is sent only while the bar is hidden; sent blindly,
        // it would hide a bar that the saved layout had already shown.
        if (!frame->GetAttrBar()->isVisible()) {
            ASSERT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
        }
        QCoreApplication::processEvents();
        ASSERT_TRUE(theAttrBar->isVisible());
        view->m_bMapReady = 1;
    }
    void TearDown() override { app.ExitInstance(); }

    // Finds a control of the panel by the object name made from its id. The result is null when
    // the id or the type T does not match, so both have to agree with the panel's own control.
    template <class T>
    T* Field(UINT id)
    {
        return theAttrBar->findChild<T*>(ControlName(id));
    }
    QString Text(UINT id) { return Field<QLabel>(id)->text(); }
    // Asks whether the control would show once the panel does. This is the control's own state,
    // independent of whether the bar itself is visible.
    bool Shown(UINT id) { return theAttrBar->findChild<QWidget*>(ControlName(id))->isVisibleTo(theAttrBar); }
    // Until the map's notice reached the panel.
    void Settle()
    {
        // Runs the event loop until the map's notice flag is clear. The wait is needed because the
        // flag is cleared by an event, which cannot arrive while the test's own code holds the
        // thread.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !view->m_bAttrNotice; }));
    }
    QPoint Pixel(const V& coord)
    {
        V in = coord;
        Gdiplus::PointF out;
        view->GetPosByCrood(in, out);
        // Rounded to the nearest pixel, not cut off, so that a click on a vertex lands as close to
        // it as whole pixels allow.
        return QPoint(int(std::lround(out.X)), int(std::lround(out.Y)));
    }
    void Click(QPoint p)
    {
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, p);
        Settle();
    }
    // A stored item (not modified), shown at every zoom.
    template <class T>
    T* Add(T* item)
    {
        // The range has to contain the zooms the tests use, from 8 to 15, or the item would not be
        // there to click.
        item->zmin = 2;
        item->zmax = 23;
        view->AddDrawItem(item, 0, 0);
        item->m_bModified = 0;
        // Selected by the user's click, not by the adding.
        view->SelectDrawItem(nullptr);
        // Lets the notices of adding and deselecting run before the check that the panel holds no
        // item. Otherwise a late one could arrive in the middle of the test's first click.
        QCoreApplication::processEvents();
        EXPECT_EQ(theAttrBar->GetItem(), nullptr);
        return item;
    }
    // The select tool, as the tool bar's button gives it.
    void SelectTool() { ASSERT_TRUE(frame->OnCommand(CPDView::ID_SELECT)); }
    // Null when there is no left bar or the page under that caption is of another class; tests
    // that need the page assert on it first.
    CDlgSidepaneDrawItems* ItemPage()
    {
        return theLeftBar ? dynamic_cast<CDlgSidepaneDrawItems*>(theLeftBar->GetView(CDlgSidepaneDrawItems::CAPTION))
                          : nullptr;
    }

    TestApp app;
    CMainFrame* frame = nullptr;
    CPDView* view = nullptr;
};

} // namespace

TEST_F(AttrPanel, BarShowsAndHidesByItsCommandWithTheCheckMark)
{
    auto* bar = frame->GetAttrBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetActiveView(), theAttrBar);
    EXPECT_EQ(frame->dockWidgetArea(bar), Qt::RightDockWidgetArea);
    // SetUp leaves the bar shown and the command toggles it, so the first round must hide it and
    // the second show it again. This order ends with the bar as it began.
    for (bool shown : {false, true}) {
        ASSERT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->isVisible(), shown);
        EXPECT_EQ(theAttrBar->isVisible(), shown);
        // With a CCmdUI the same id only asks for the command's state and does not toggle the bar,
        // so the check mark can be compared with what the last command did.
        CCmdUI ui(CMainFrame::ID_ATTR_BAR);
        ASSERT_TRUE(frame->OnCmdMsg(CMainFrame::ID_ATTR_BAR, &ui));
        EXPECT_TRUE(ui.m_bEnabled);
        EXPECT_EQ(ui.m_nCheck, shown ? 1 : 0);
    }
}

// Lengths by Andoyer's formula, as the map's measuring tool gives them; it
// is off the exact geodesic by a few parts in a million of the distance.
TEST_F(AttrPanel, SelectedPolylineShowsItsGeodesicLength)
{
    struct Case {
        const char* what;
        P centre;
        std::vector<V> vertices;
    } cases[] = {
        {"a walk in a city", P(116.39, 39.91, 15), {V(116.385, 39.905), V(116.392, 39.912), V(116.397, 39.908)}},
        {"across a province", P(116.6, 39.85, 10), {V(116.3, 39.9), V(116.6, 40.0), V(117.0, 39.7), V(116.4, 39.6)}},
        {"south and west of zero", P(-58.0, -34.5, 8), {V(-58.9, -34.1), V(-57.2, -34.4), V(-58.1, -35.2)}},
    };
    SelectTool();
    // Each case clicks the second vertex, which lies on the line at any zoom and close enough to
    // the located centre to be in view. The item is removed at the end, so the next case starts
    // with nothing to hit but its own line.
    for (const Case& c : cases) {
        view->Locate(c.centre, 0);
        std::vector<V> vertices = c.vertices;
        auto* line = Add(new CDILines(vertices, nullptr, c.what));
        Click(Pixel(c.vertices[1]));
        ASSERT_EQ(view->m_pSelected, line) << c.what;
        ASSERT_EQ(theAttrBar->GetItem(), line) << c.what;
        EXPECT_EQ(Field<QLineEdit>(CAttrPanel::IDC_NAME)->text(), QString::fromUtf8(c.what));
        EXPECT_EQ(Text(CAttrPanel::IDC_KIND), QString::fromUtf8("折线"));
        EXPECT_EQ(Text(CAttrPanel::IDC_VERTICES).toInt(), int(c.vertices.size()));
        ASSERT_TRUE(Shown(CAttrPanel::IDC_LENGTH));
        EXPECT_FALSE(Shown(CAttrPanel::IDC_AREA));
        EXPECT_FALSE(Shown(CAttrPanel::IDC_LAYERS));
        const double expected = GeodSolveLength(c.vertices);
        ASSERT_GT(expected, 0) << "GeodSolve (geographiclib-tools) did not run";
        // The allowance has a fixed part for the text's single decimal and a relative one for the
        // formula. For 100,000 m it is 0.1 + 0.5 = 0.6 m; for a walk of 1,000 m the fixed part
        // decides, with 0.105 m in all.
        EXPECT_NEAR(Number(Text(CAttrPanel::IDC_LENGTH)), expected, 0.1 + 5e-6 * expected) << c.what;
        EXPECT_TRUE(Text(CAttrPanel::IDC_LENGTH).endsWith('m'));
        // Settle after the removal lets the panel drop its pointer to the item before the next one
        // is added.
        view->RemoveDrawItem(line, 1);
        Settle();
    }
}

// The map measures areas on the sphere of the equatorial radius: Planimeter
// on that sphere is the reference; perimeters on WGS84 as lengths above.
TEST_F(AttrPanel, SelectedPolygonShowsItsAreaAndPerimeter)
{
    // The angle-sum formula finds the excess of a small ring (a few parts
    // in a billion of its angles) to a few parts in ten thousand only.
    struct Case {
        const char* what;
        P centre;
        std::vector<V> ring;
        double areaTolerance; // relative
    } cases[] = {
        {"a block", P(116.39, 39.91, 15), {V(116.386, 39.906), V(116.392, 39.906), V(116.392, 39.911), V(116.386, 39.911)},
         1e-3},
        {"a county", P(116.6, 39.85, 10), {V(116.3, 39.9), V(116.6, 40.0), V(117.0, 39.7), V(116.4, 39.6)}, 1e-6},
        {"clockwise, south of the equator", P(150.9, -33.9, 10), {V(150.6, -33.7), V(151.2, -33.75), V(150.9, -34.1)},
         1e-6},
    };
    SelectTool();
    for (const Case& c : cases) {
        view->Locate(c.centre, 0);
        std::vector<V> ring = c.ring;
        auto* polygon = Add(new CDIPolygon(ring, nullptr, c.what));
        // The mean of the vertices lies inside because all three rings are convex. For the block
        // it is 116.389, 39.9085. A ring with a dent could put this point outside, and the click
        // would then miss the polygon.
        V inside(0, 0);
        for (const V& p : c.ring)
            inside = V(inside.x + p.x / c.ring.size(), inside.y + p.y / c.ring.size());
        Click(Pixel(inside));
        ASSERT_EQ(view->m_pSelected, polygon) << c.what;
        EXPECT_EQ(Text(CAttrPanel::IDC_KIND), QString::fromUtf8("不规则图形"));
        EXPECT_EQ(Text(CAttrPanel::IDC_VERTICES).toInt(), int(c.ring.size()));
        EXPECT_FALSE(Shown(CAttrPanel::IDC_LENGTH));
        ASSERT_TRUE(Shown(CAttrPanel::IDC_AREA));
        double perimeter = 0, area = 0, ellipsoidPerimeter = 0, ellipsoidArea = 0;
        // Two runs are needed because the panel mixes two models: the area is compared with the
        // sphere's result, the perimeter with that of the ellipsoid.
        ASSERT_TRUE(Planimeter(c.ring, 6378137.0, perimeter, area)) << "Planimeter (geographiclib-tools) did not run";
        ASSERT_TRUE(Planimeter(c.ring, 0, ellipsoidPerimeter, ellipsoidArea));
        // The area goes through a float, as the system measures it.
        EXPECT_NEAR(Number(Text(CAttrPanel::IDC_AREA)), area, 0.1 + c.areaTolerance * area) << c.what;
        EXPECT_TRUE(Text(CAttrPanel::IDC_AREA).endsWith(QString::fromUtf8("㎡")));
        // The same allowance as for the lengths, since the perimeter is also a sum of geodesic
        // legs, here with the closing one included.
        EXPECT_NEAR(Number(Text(CAttrPanel::IDC_PERIMETER)), ellipsoidPerimeter, 0.1 + 5e-6 * ellipsoidPerimeter)
            << c.what;
        view->RemoveDrawItem(polygon, 1);
        Settle();
    }
}

// Web Mercator tiles: x = floor((lon + 180) / 360 * 2^z), y = floor((1 -
// asinh(tan lat) / pi) / 2 * 2^z), z the whole zoom level.
TEST_F(AttrPanel, NothingSelectedShowsTheCentreAndItsTileInEveryLayer)
{
    struct Case {
        const char* what;
        std::function<void()> move;
    } cases[] = {
        {"located in Beijing", [&] { view->Locate(P(116.391, 39.907, 12), 0); }},
        {"located in New York", [&] { view->Locate(P(-73.9857, 40.7484, 15), 0); }},
        {"located in Sydney", [&] { view->Locate(P(151.2153, -33.8568, 9), 0); }},
        {"located west of Greenwich", [&] { view->Locate(P(-0.0005, 51.4779, 17), 0); }},
        {"dragged by the mouse",
         [&] {
             // Drags from the middle of the view in four moves, the last of which ends at the
             // release point. A jump from press to release without moves between them would not
             // act like a drag by hand.
             const QPoint from(view->width() / 2, view->height() / 2), to = from + QPoint(170, -95);
             QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, from);
             for (int i = 1; i <= 4; ++i)
                 QTest::mouseMove(view, from + (to - from) * i / 4);
             QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, to);
         }},
    };
    // Each case must leave the centre somewhere new. Without this check a move that did nothing
    // would still pass, because the panel would agree with the unchanged centre of the case
    // before.
    P before(0, 0, 0);
    for (const Case& c : cases) {
        c.move();
        Settle();
        const P at = view->GetViewCenter();
        ASSERT_TRUE(at.x != before.x || at.y != before.y) << c.what << ": the view moved";
        before = at;
        ASSERT_EQ(theAttrBar->GetItem(), nullptr);
        EXPECT_FALSE(Shown(CAttrPanel::IDC_NAME));
        ASSERT_TRUE(Shown(CAttrPanel::IDC_LAYERS));
        const QStringList centre = Text(CAttrPanel::IDC_CENTRE).split(',');
        ASSERT_EQ(centre.size(), 2);
        // The panel's numbers are compared with the centre the view reports, not with the place
        // asked for, so the drag can be checked in the same way as the located cases.
        EXPECT_NEAR(centre[0].toDouble(), at.x, 1e-6) << c.what;
        EXPECT_NEAR(centre[1].toDouble(), at.y, 1e-6) << c.what;
        EXPECT_NEAR(Text(CAttrPanel::IDC_ZOOM).toDouble(), at.z, 0.05) << c.what;

        auto* layers = Field<QTreeWidget>(CAttrPanel::IDC_LAYERS);
        std::vector<MAPSERVER_PTR> shown;
        {
            // The layer list is read under its lock, and only copied there, so the lock is free
            // again before the panel's rows are examined. The copy runs backwards because the
            // panel lists the last layer first.
            CSingleLock lock(&view->m_lockLayers, TRUE);
            for (auto it = view->m_layers.rbegin(); it != view->m_layers.rend(); ++it)
                shown.push_back((*it)->m_pServer);
        }
        ASSERT_FALSE(shown.empty());
        ASSERT_EQ(layers->topLevelItemCount(), int(shown.size()));
        // The tile level is the whole part of the zoom, so a centre at zoom 12.7 is still looked
        // up among the tiles of level 12.
        const int z = int(at.z);
        const double n = std::ldexp(1.0, z);
        const double lat = at.y * M_PI / 180;
        // For Beijing at level 12, n is 4096: (116.391 + 180) / 360 * 4096 = 3372.3, so column
        // 3372. The latitude term gives 1552.04, so row 1552. Rows count from the north, which is
        // why the term is subtracted from 1.
        const long x = long(std::floor((at.x + 180) / 360 * n));
        const long y = long(std::floor((1 - std::asinh(std::tan(lat)) / M_PI) / 2 * n));
        for (int row = 0; row < layers->topLevelItemCount(); ++row) {
            const QTreeWidgetItem* item = layers->topLevelItem(row);
            EXPECT_EQ(item->text(CAttrPanel::COL_LAYER), QString::fromUtf8(shown[size_t(row)]->GetFullName().GetString()));
            // The formulas above hold only for Web Mercator tiles, so a layer with another scheme
            // stops the test here instead of giving a misleading mismatch below.
            ASSERT_LE(shown[size_t(row)]->coord, 1) << "a Web Mercator layer";
            EXPECT_EQ(item->text(CAttrPanel::COL_LEVEL).toInt(), z);
            EXPECT_EQ(item->text(CAttrPanel::COL_X).toLong(), x) << c.what;
            EXPECT_EQ(item->text(CAttrPanel::COL_Y).toLong(), y) << c.what;
        }
    }
}

TEST_F(AttrPanel, PanelFollowsTheSelectionAndTheEditsOfTheItem)
{
    view->Locate(P(116.6, 39.85, 10), 0);
    std::vector<V> points = {V(116.3, 39.9), V(116.6, 40.0), V(117.0, 39.7)};
    auto* line = Add(new CDILines(points, nullptr, "line"));
    std::vector<V> ring = {V(116.2, 39.7), V(116.35, 39.7), V(116.35, 39.6), V(116.2, 39.6)};
    auto* polygon = Add(new CDIPolygon(ring, nullptr, "square"));
    SelectTool();

    // The steps depend on their order. Each one starts from the selection the step before left,
    // and the last must end with the line selected, because the edits after the loop work on it.
    struct Step {
        const char* what;
        std::function<void()> act;
        CDI_Base* shown;
    } steps[] = {
        {"a click on the line", [&] { Click(Pixel(points[1])); }, line},
        {"a click in the square", [&] { Click(Pixel(V(116.27, 39.65))); }, polygon},
        {"a click on nothing", [&] { Click(Pixel(V(116.9, 40.1))); }, nullptr},
        {"the item list's double click", [&] {
             CDlgSidepaneDrawItems* page = ItemPage();
             ASSERT_NE(page, nullptr);
             // The page must be the active one and laid out before its rows have a place on screen
             // to click.
             ASSERT_TRUE(theLeftBar->SetActiveView(CDlgSidepaneDrawItems::CAPTION));
             QCoreApplication::processEvents();
             CLCMapItems* list = page->m_lstItems;
             const std::vector<CDI_Base*>& rows = list->GetItems();
             // The item's position in the list's vector is also its row in the model, which is how
             // the row to click is found.
             const auto at = std::find(rows.begin(), rows.end(), line);
             ASSERT_NE(at, rows.end());
             // Scrolled into view first, since the rectangle of a row outside the viewport would
             // give a click that hits nothing.
             list->scrollTo(list->model()->index(int(at - rows.begin()), CLCMapItems::COL_NAME));
             const QPoint middle =
                 list->visualRect(list->model()->index(int(at - rows.begin()), CLCMapItems::COL_NAME)).center();
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
             // The property dialog it opens is closed (Cancel) once it shows.
             auto* poll = new QTimer(view);
             // The double click does not return while the modal dialog is open, so the closing has
             // to come from a timer started beforehand. It looks every 10 ms and stops at the
             // first dialog it finds.
             QObject::connect(poll, &QTimer::timeout, poll, [poll] {
                 if (QWidget* dialog = QApplication::activeModalWidget()) {
                     poll->stop();
                     poll->deleteLater();
                     dialog->close();
                 }
             });
             poll->start(10);
             QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, middle);
             // A timer still running means that the double click returned without any dialog
             // having been seen.
             ASSERT_FALSE(poll->isActive()) << "no property dialog";
             Settle();
         }, line},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(view->m_pSelected, step.shown) << step.what;
        EXPECT_EQ(theAttrBar->GetItem(), step.shown) << step.what;
        // The panel has two faces, the item's fields and the layers at the centre, and exactly one
        // of them may be on show. That is why both are checked at every step.
        EXPECT_EQ(Shown(CAttrPanel::IDC_NAME), step.shown != nullptr) << step.what;
        EXPECT_EQ(Shown(CAttrPanel::IDC_LAYERS), step.shown == nullptr) << step.what;
        if (step.shown) {
            EXPECT_EQ(Field<QLineEdit>(CAttrPanel::IDC_NAME)->text(), QString::fromUtf8(step.shown->m_strName.GetString()))
                << step.what;
        }
    }

    // An edit of the shape: the vertex count and the length follow.
    ASSERT_EQ(view->m_pSelected, line);
    Click(Pixel(points[2])); // the vertex
    // The click before this selects the line's last vertex, and the command then removes that
    // vertex and not the item. Two vertices remain, so the expected length is that of the first
    // leg alone.
    ASSERT_TRUE(frame->OnCommand(CPDView::ID_DELETE_VERTEX));
    Settle();
    EXPECT_EQ(Text(CAttrPanel::IDC_VERTICES).toInt(), 2);
    const double length = GeodSolveLength({points[0], points[1]});
    ASSERT_GT(length, 0);
    EXPECT_NEAR(Number(Text(CAttrPanel::IDC_LENGTH)), length, 0.1 + 5e-6 * length);

    // The item goes: the panel shows the centre and lets go of it.
    ASSERT_TRUE(frame->OnCommand(CPDView::ID_DELETE_ITEM));
    // The panel must have let go of the item by the end of this wait; a pointer kept beyond it
    // would refer to an item no longer on the map.
    Settle();
    EXPECT_EQ(theAttrBar->GetItem(), nullptr);
    EXPECT_TRUE(Shown(CAttrPanel::IDC_LAYERS));
}

TEST_F(AttrPanel, EditsReachTheItemTheMapTheItemListAndTheDatabase)
{
    view->Locate(P(116.6, 39.85, 10), 0);
    std::vector<V> ring = {V(116.2, 39.7), V(116.5, 39.7), V(116.5, 39.5), V(116.2, 39.5)};
    auto* polygon = Add(new CDIPolygon(ring, nullptr, "before"));
    // The starting values differ from those the edits choose, width 1 against 2 and fill 0 against
    // 1, so an edit that does not reach the item cannot pass.
    polygon->m_nLineWidth = 1;
    polygon->m_bFill = 0;
    SelectTool();
    Click(Pixel(V(116.35, 39.6)));
    ASSERT_EQ(theAttrBar->GetItem(), polygon);

    auto* name = Field<QLineEdit>(CAttrPanel::IDC_NAME);
    auto* width = Field<QComboBox>(CAttrPanel::IDC_LINE_WIDTH);
    auto* fill = Field<QCheckBox>(CAttrPanel::IDC_FILL);
    // Each edit pairs a user's action with the item's state it must lead to. Doing them through
    // the controls checks the way from the panel to the item, not just the item's fields.
    struct Edit {
        const char* what;
        std::function<void()> act;
        std::function<bool()> done;
    } edits[] = {
        {"name typed and Enter",
         [&] {
             name->setFocus();
             // The old name is selected so that typing replaces it; otherwise the new text would
             // be joined to "before".
             name->selectAll();
             QTest::keyClicks(name, "Lake Loop");
             QTest::keyClick(name, Qt::Key_Return);
         },
         [&] { return polygon->m_strName == "Lake Loop"; }},
        {"width 2 chosen from the list",
         [&] {
             width->showPopup();
             QAbstractItemView* list = width->view();
             // Row 2 of the list has to be width 2, as the check after it expects. The popup is
             // opened first so that its rows have been laid out.
             const QRect row = list->visualRect(list->model()->index(2, 0));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
         },
         [&] { return polygon->m_nLineWidth == 2; }},
        {"fill clicked", [&] { QTest::mouseClick(fill, Qt::LeftButton, Qt::NoModifier, QPoint(4, fill->height() / 2)); },
         [&] { return polygon->m_bFill == 1; }},
        {"line colour picked",
         [&] {
             // What the picker does after the colour dialog's OK.
             auto* picker = Field<CStcColor>(CAttrPanel::IDC_LINE_COLOR);
             // Setting the colour changes the picker alone. The item follows only when the
             // picker's parent is notified, and running the events afterwards lets a queued notice
             // be handled before the check.
             picker->SetColor(Gdiplus::Color(0xff123456));
             // A notice of the map comes before the picker's: the choice stays.
             view->NoticeAttrPanel();
             NotifyPickerParent(picker, CAttrPanel::IDC_LINE_COLOR);
             QCoreApplication::processEvents();
         },
         [&] { return polygon->m_clrLine.GetValue() == 0xff123456; }},
        {"fill colour picked",
         [&] {
             auto* picker = Field<CStcColor>(CAttrPanel::IDC_FILL_COLOR);
             picker->SetColor(Gdiplus::Color(0x80abcdef));
             NotifyPickerParent(picker, CAttrPanel::IDC_FILL_COLOR);
             QCoreApplication::processEvents();
         },
         [&] { return polygon->m_clrFill.GetValue() == 0x80abcdef; }},
    };
    for (const Edit& edit : edits) {
        // Cleared before every edit, so that the mark found afterwards comes from this edit and
        // not from an earlier one.
        polygon->m_bModified = 0;
        edit.act();
        EXPECT_TRUE(edit.done()) << edit.what;
        // The mark alone is not enough to ask for: an item already written has its mark cleared
        // and carries an id, which is the state the saved check below looks for. Either one is
        // therefore accepted.
        EXPECT_TRUE(polygon->m_bModified == 1 || polygon->m_nID != 0) << edit.what << ": marked for the item database";
    }
    // Nothing changed: nothing marked.
    polygon->m_bModified = 0;
    name->setFocus();
    // Enter on an unchanged name must leave the mark at 0; otherwise just passing through the
    // field would cause a write to the database.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(polygon->m_bModified, 0);

    // The item list of "图元库" shows the new name.
    CDlgSidepaneDrawItems* page = ItemPage();
    ASSERT_NE(page, nullptr);
    const std::vector<CDI_Base*>& rows = page->m_lstItems->GetItems();
    const auto at = std::find(rows.begin(), rows.end(), polygon);
    ASSERT_NE(at, rows.end());
    // The name is read through the model, which is what the user sees, and not from the item,
    // which the first edit has already been checked against.
    EXPECT_EQ(page->m_lstItems->model()->index(int(at - rows.begin()), CLCMapItems::COL_NAME).data().toString(),
              QStringLiteral("Lake Loop"));

    // "全部保存" writes what the panel changed.
    polygon->m_bModified = 1;
    ASSERT_NE(theDrawItemsDB, nullptr);
    // Only marked items are written. The mark was cleared for the check of the unchanged name, so
    // it is set again before this command.
    ASSERT_TRUE(page->OnCommand(CDlgSidepaneDrawItems::ID_SAVE_ALL));
    // Read under the item lock because the saving can change both fields while the test waits.
    // Mark and id must be right together, since a cleared mark without an id does not show that
    // anything was stored.
    auto saved = [&] {
        CSingleLock lock(&view->m_lockItems, TRUE);
        return polygon->m_bModified == 0 && polygon->m_nID > 0;
    };
    ASSERT_TRUE(QTest::qWaitFor(saved, 20000));
    // Reads the row back as a separate object, owned by the test. Comparing this copy, and not the
    // polygon on the map, proves that the values went through the database.
    std::unique_ptr<CDI_Base> stored(theDrawItemsDB->GetItem(polygon->m_nID));
    ASSERT_NE(stored, nullptr);
    auto* back = dynamic_cast<CDIPolygon*>(stored.get());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->m_strName, CString("Lake Loop"));
    EXPECT_EQ(back->m_nLineWidth, 2);
    EXPECT_EQ(back->m_bFill, 1);
    // Both colours are compared with their alpha byte, so the half-transparent fill 0x80abcdef
    // must come back with its 0x80 as well.
    EXPECT_EQ(back->m_clrLine.GetValue(), 0xff123456u);
    EXPECT_EQ(back->m_clrFill.GetValue(), 0x80abcdefu);
}

TEST_F(AttrPanel, AHiddenPanelCatchesUpWhenShown)
{
    // SetUp left the bar shown, so this first command hides it.
    ASSERT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
    QCoreApplication::processEvents();
    ASSERT_FALSE(theAttrBar->isVisible());
    view->Locate(P(116.6, 39.85, 10), 0);
    std::vector<V> points = {V(116.3, 39.9), V(116.6, 40.0)};
    auto* line = Add(new CDILines(points, nullptr, "hidden"));
    SelectTool();
    // The click still waits for the map's notice to be handled, so the null item checked below
    // means that the hidden panel passed the notice over, not that it is yet to come.
    Click(Pixel(points[0]));
    ASSERT_EQ(view->m_pSelected, line);
    EXPECT_EQ(theAttrBar->GetItem(), nullptr) << "a hidden panel reads nothing";
    // No click follows the bar's return: showing it must be enough to make the panel read the
    // selection it missed.
    ASSERT_TRUE(frame->OnCommand(CMainFrame::ID_ATTR_BAR));
    QCoreApplication::processEvents();
    EXPECT_EQ(theAttrBar->GetItem(), line);
    EXPECT_EQ(Field<QLineEdit>(CAttrPanel::IDC_NAME)->text(), QStringLiteral("hidden"));
}
