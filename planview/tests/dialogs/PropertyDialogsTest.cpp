// The item property dialogs: live edits, Cancel giving the item back, the
// window position, and each kind's own rules.

#include "planview/3DSound.h"
#include "planview/DIArrow.h"
#include "planview/DIEllipse.h"
#include "planview/DIFlow.h"
#include "planview/DIMarker.h"
#include "planview/DIPicture.h"
#include "planview/DIPolygon.h"
#include "planview/DlgDI3DSound.h"
#include "planview/DlgDIArrow.h"
#include "planview/DlgDIBase.h"
#include "planview/DlgDIEllipse.h"
#include "planview/DlgDIFlow.h"
#include "planview/DlgDIPicture.h"
#include "planview/DIText.h"
#include "planview/DlgDILines.h"
#include "planview/DlgDIPolygon.h"
#include "planview/DlgDefLines.h"
#include "planview/DlgDefMarker.h"
#include "planview/DlgGeoBuild.h"
#include "planview/ListLinePoints.h"
#include "planview/StcDIPictue.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/AppProfile.h"
#include "gdiplus/GdiplusTypes.h"
#include "paintkit/StcColor.h"
#include "testing/Testing.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QProcess>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>
#include <gtest/gtest.h>

namespace {

namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// The map's window, counting its repaints.
class CMapWindow : public QWidget {
public:
    void paintEvent(QPaintEvent*) override { ++m_paints; }
    int m_paints = 0;
};

struct MapFixture : ::testing::Test {
    MapFixture() : option("property-dialogs"), views(&map, &map)
    {
        wnd.resize(200, 200);
        wnd.show();
        map.m_wnd = &wnd;
        // Runs the events queued by show() before the test begins, so that the window's first
        // paint is not later taken for one caused by an edit.
        QCoreApplication::processEvents();
    }
    // Runs the property dialog of the item and hands it to act while it is open.
    void WithDialog(CDI_Base* item, const std::function<void(CDlgDIBase&)>& act)
    {
        // OnSetAttribute does not return until the dialog closes, so the timer is armed first and
        // fires inside the dialog's own event loop. A failed ASSERT in the lambda leaves just the
        // lambda; ran then stays false and the check after the call reports it.
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CDlgDIBase*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            ran = true;
            act(*dlg);
            // A dialog that act leaves open is rejected here. A test that wants Cancel therefore
            // simply returns from act, and one that wants its edits kept must send IDOK itself.
            if (dlg->isVisible())
                dlg->reject();
        });
        CDI_Base::OnSetAttribute(item, nullptr);
        EXPECT_TRUE(ran);
    }
    // Members are constructed in the order of declaration, so option is built before the rest and
    // map exists before views takes its address. They are destroyed in reverse.
    ScopedOption option;
    ScopedRegFiles regs;
    CRecordingView map;
    ScopedViews views;
    CMapWindow wnd;
};

// Sends one key at a time, so the dialog also sees the unfinished texts: "400" arrives as "4",
// "40" and "400". Selecting the old text lets the first key replace it.
void TypeInto(QWidget* dlg, unsigned id, const char* text)
{
    auto* edit = Control<QLineEdit>(dlg, id);
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

// The whole text at once, as a paste gives it.
void SetField(CDlgDIBase& dlg, unsigned id, const char* text)
{
    // The field takes "190" in one step, with no "1" or "19" before it. The handler is called
    // directly because setText does not emit textEdited.
    Control<QLineEdit>(&dlg, id)->setText(QString::fromUtf8(text));
    dlg.OnFieldChanged(id);
}

// Serialises the item through GetDIData, so that one comparison covers whatever that method
// writes. State that it leaves out needs a check of its own.
std::vector<BYTE> Record(CDI_Base& item)
{
    CByteArray bytes;
    item.GetDIData(bytes);
    return std::vector<BYTE>(bytes.GetData(), bytes.GetData() + bytes.GetSize());
}

// Each kind goes through the same round: record the item, type into two fields, see the item
// change while the dialog is still open, then let WithDialog cancel and compare with the record.
TEST_F(MapFixture, EveryKindChangesLiveAndCancelGivesTheItemBack)
{
    const struct {
        int type;
        const char* caption;
    } kinds[] = {{DI_ELLIPSE, "详细设置"},     {DI_LINES, "折线属性设置"},   {DI_POLYGON, "区域属性设置"},
                 {DI_RECT, "详细设置"},        {DI_LINENAMES, "线路属性设置"}, {DI_TEXT, "文本详细设置"},
                 {DI_PICTURE, "图片详细设置"}, {DI_3DSOUND, "详细设置"},     {DI_FLOW, "属性设置"},
                 {DI_ARROW, "箭头属性设置"},   {DI_MARKER, "标注详细设置"},  {DI_MODEL, "模型详细设置"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.type);
        std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(kind.type));
        ASSERT_NE(item, nullptr);
        // Known values are set and the modified flag is cleared before the record is taken; the
        // dialog must show these values on opening and Cancel must bring them back.
        item->m_strName = "before";
        item->zmin = 3;
        item->m_bModified = 0;
        const std::vector<BYTE> before = Record(*item);
        WithDialog(item.get(), [&](CDlgDIBase& dlg) {
            EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8(kind.caption));
            EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "before");
            EXPECT_EQ(Control<QLineEdit>(&dlg, 1362)->text(), "3");
            // Counted before typing, so that paints already done do not pass for a reaction to the
            // edit.
            const int paints = wnd.m_paints;
            TypeInto(&dlg, 1339, "after");
            TypeInto(&dlg, 1362, "4");
            EXPECT_EQ(item->m_strName, CString("after"));
            EXPECT_EQ(item->zmin, 4.0f);
            // The flag goes up with the edit itself, without waiting for OK, so Cancel has to
            // lower it again along with the values.
            EXPECT_EQ(item->m_bModified, 1);
            // The repaint is queued: a loaded machine takes longer than an idle one.
            for (int i = 0; i < 250 && wnd.m_paints <= paints; ++i)
                QTest::qWait(20);
            EXPECT_GT(wnd.m_paints, paints);
        });
        EXPECT_EQ(Record(*item), before);
        EXPECT_EQ(item->m_bModified, 0);
        EXPECT_EQ(item->m_strName, CString("before"));
    }
    // OK keeps the changes; orbits and flights open nothing.
    std::unique_ptr<CDI_Base> text(CDI_Base::GetDrawItem(DI_TEXT));
    WithDialog(text.get(), [&](CDlgDIBase& dlg) {
        TypeInto(&dlg, 1355, "new");
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(text->m_bModified, 1);
}

TEST(DlgDIBase, WindowPositionFitsOrIsCentred)
{
    // The work area is 1000 by 600 and the dialog 300 by 100. At x = 699 it ends at 999 and is
    // kept; at 700 it ends at 1000 and is refused, as is y = 500, which ends at 600. A zero
    // coordinate is refused too. The result (-1, -1) stands for centring.
    const struct {
        CPoint stored;
        CPoint expected;
    } rows[] = {{{100, 80}, {100, 80}}, {{-1, -1}, {-1, -1}}, {{0, 50}, {-1, -1}},
                {{700, 50}, {-1, -1}},  {{699, 50}, {699, 50}}, {{100, 500}, {-1, -1}}};
    for (const auto& row : rows)
        EXPECT_EQ(CDlgDIBase::FitPosition(row.stored, QSize(300, 100), QSize(1000, 600)), row.expected)
            << row.stored.x << "," << row.stored.y;
}

TEST_F(MapFixture, ADialogClosedWhereItWouldNotFitOpensCentred)
{
    CDIArrow arrow;
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    // No IDOK is sent, so this dialog is cancelled; its position must be stored all the same.
    WithDialog(&arrow, [&](CDlgDIBase& dlg) { dlg.move(40, 30); });
    const auto profile = OpenAppProfile();
    EXPECT_EQ(profile->value("recent/diarrowx").toInt(), 40);
    WithDialog(&arrow, [&](CDlgDIBase& dlg) {
        EXPECT_EQ(dlg.pos(), QPoint(40, 30));
        // Ten pixels from the right end of the work area the dialog cannot fit, so the position
        // stored on closing has to be turned down at the next opening.
        dlg.move(work.width() - 10, 30);
    });
    WithDialog(&arrow, [&](CDlgDIBase& dlg) {
        EXPECT_EQ(dlg.pos(), work.center() - QPoint(dlg.width() / 2, dlg.height() / 2));
    });
}

TEST_F(MapFixture, ArrowRangesAndFlowSpacingAreRefusedAndTheItemKeepsItsValues)
{
    ts::ScopedMessageBoxAnswers answers;
    CDIArrow arrow;
    arrow.m_fDirection = 30;
    WithDialog(&arrow, [&](CDlgDIBase& dlg) {
        // Typing passes through 4 and 40, which are in range, before 400 is refused. The item
        // keeps the last value that was accepted, hence 40 and not the 30 it began with.
        TypeInto(&dlg, 1340, "400");
        EXPECT_EQ(arrow.m_fDirection, 40.0f); // "40" was valid on the way
        SetField(dlg, 1337, "190");
        // With refused text still in the fields, OK must not close the dialog. The first message
        // box raised is the one for the range 0 to 360.
        dlg.OnCommand(IDOK);
        EXPECT_TRUE(dlg.isVisible());
    });
    ASSERT_FALSE(answers.Asked().empty());
    EXPECT_EQ(answers.Asked()[0].text, CString("请输入一个介于 0 和 360 之间的数字。"));

    CDIFlow flow;
    WithDialog(&flow, [&](CDlgDIBase& dlg) {
        // Width and spacing may not both be zero. Width 0 is taken while the spacing is still
        // positive, and the spacing of 0 that follows is refused. A width of -3 is refused as
        // well. Once the width is 5, spacing 0 is accepted, because the sum stays above zero.
        SetField(dlg, 1306, "0");
        SetField(dlg, 1305, "0");
        EXPECT_EQ(flow.m_nArrowWidth, 0);
        EXPECT_GT(flow.m_nArrowSpacing, 0);
        SetField(dlg, 1306, "-3");
        EXPECT_EQ(flow.m_nArrowWidth, 0);
        SetField(dlg, 1306, "5");
        SetField(dlg, 1305, "0");
        EXPECT_EQ(flow.m_nArrowWidth, 5);
        EXPECT_EQ(flow.m_nArrowSpacing, 0);
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(flow.m_nArrowSpacing + flow.m_nArrowWidth, 5);
}

TEST_F(MapFixture, AColourPickedInTheEllipseDialogReachesTheItem)
{
    CDIEllipse ellipse;
    WithDialog(&ellipse, [&](CDlgDIBase& dlg) {
        auto* fill = Control<CStcColor>(&dlg, 1514);
        // The alpha byte 0x80 makes this fill half transparent, so the test also shows that alpha
        // survives the way to the item. Fill and border get different colours, which would reveal
        // a mix-up of the two.
        fill->SetColor(Gdiplus::Color(0x80123456));
        NotifyPickerParent(fill, 1514);
        auto* border = Control<CStcColor>(&dlg, 1521);
        border->SetColor(Gdiplus::Color(0xff654321));
        NotifyPickerParent(border, 1521);
        QCoreApplication::processEvents();
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(ellipse.m_clrFill.GetValue(), 0x80123456u);
    EXPECT_EQ(ellipse.m_clrLine.GetValue(), 0xff654321u);
}

TEST_F(MapFixture, AStereoSoundIsRefusedAndAMonoOneTaken)
{
    const auto folder = ts::MakeTempFolder("dialog-sounds");
    const QString mono = QString::fromStdString((folder / "mono.wav").string());
    const QString stereo = QString::fromStdString((folder / "stereo.wav").string());
    for (const auto& [path, channels] : {std::pair{mono, "1"}, std::pair{stereo, "2"}}) {
        QProcess sox;
        // Makes a tenth of a second of a 440 Hz sine at 8000 samples a second, 16 bits each,
        // without an input file. The two files differ just in their number of channels.
        sox.start("sox", {"-n", "-r", "8000", "-c", channels, "-b", "16", path, "synth", "0.1", "sine", "440"});
        ASSERT_TRUE(sox.waitForFinished(30000));
        ASSERT_EQ(sox.exitCode(), 0) << "sox (scripts/setup installs it)";
    }
    ts::ScopedMessageBoxAnswers answers;
    C3DSound sound;
    sound.m_strWave = "old.wav";
    CString answer;
    // Stands in for the file chooser. The lambda reads answer when it is called, so the test picks
    // another file by assigning to answer before the command. It refers to locals of this test, so
    // the previous asker has to be put back before they go.
    auto previous = CDlgDI3DSound::SetFileAsker([&](const CString&) { return answer; });
    WithDialog(&sound, [&](CDlgDIBase& dlg) {
        EXPECT_EQ(Control<QPushButton>(&dlg, 1033)->text(), "old.wav");
        // The stereo file comes first: it must raise one message and leave the old sound in place.
        // The mono file must then be taken at once, before OK.
        answer = stereo.toUtf8().constData();
        dlg.OnCommand(CDlgDI3DSound::IDC_SOUND);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text, CString("请选用单声道的声音!"));
        EXPECT_EQ(sound.m_strWave, CString("old.wav"));
        answer = mono.toUtf8().constData();
        dlg.OnCommand(CDlgDI3DSound::IDC_SOUND);
        EXPECT_EQ(sound.m_strWave, CString(mono.toUtf8().constData()));
        EXPECT_EQ(Control<QPushButton>(&dlg, 1033)->text(), mono);
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(OpenAppProfile()->value("recent/sound").toString(), mono);
    CDlgDI3DSound::SetFileAsker(previous);
}

TEST_F(MapFixture, PictureSizeFollowsTheMapZoom)
{
    const auto folder = ts::MakeTempFolder("dialog-picture");
    const std::string path = (folder / "p.png").string();
    QImage image(64, 32, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    CDIPicture picture;
    picture.Load(path.c_str());
    picture.m_bFixedSize = 0;
    double widths[2] = {0, 0}, heights[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        // Two zoom levels further in, the map scale grows by 2 * 2 = 4, so the same picture covers
        // a quarter of the width in map units. The height is required to shrink, but not by an
        // exact factor.
        map.m_vCenter.z = i == 0 ? 10 : 12;
        WithDialog(&picture, [&](CDlgDIBase& dlg) {
            dlg.OnCommand(CDlgDIPicture::IDC_SIZE);
            widths[i] = picture.m_vSize.x;
            heights[i] = picture.m_vSize.y;
            EXPECT_NEAR(Control<QLineEdit>(&dlg, 1332)->text().toDouble(), widths[i], 1e-9);
            // Centring puts the hot spot at half of the current size, so it has to come after the
            // size command.
            dlg.OnCommand(CDlgDIPicture::IDC_CENTER);
            EXPECT_EQ(picture.m_vHot.x, widths[i] / 2);
            dlg.OnCommand(IDOK);
        });
    }
    EXPECT_GT(widths[0], 0);
    EXPECT_GT(heights[0], 0);
    EXPECT_NEAR(widths[1], widths[0] / 4, widths[0] * 1e-6);
    EXPECT_LT(heights[1], heights[0]);
    // Fixed size: the frame's pixels.
    picture.m_bFixedSize = 1;
    // With a fixed size the zoom no longer matters: the size command gives the 64 by 32 pixels of
    // the image file, although the map still stands at zoom 12.
    WithDialog(&picture, [&](CDlgDIBase& dlg) {
        EXPECT_FALSE(Control<QPushButton>(&dlg, 4)->isEnabled());
        dlg.OnCommand(CDlgDIPicture::IDC_SIZE);
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(picture.m_vSize.x, 64);
    EXPECT_EQ(picture.m_vSize.y, 32);
}

TEST_F(MapFixture, PolygonOpensCollapsedFirstAndKeepsTheStateItWasClosedIn)
{
    std::vector<V2> square{{1, 1}, {2, 1}, {2, 2}};
    CDIPolygon polygon(square, nullptr, "p");
    WithDialog(&polygon, [&](CDlgDIBase& dlg) {
        auto& p = static_cast<CDlgDIPolygon&>(dlg);
        EXPECT_TRUE(p.IsCollapsed());
        const int narrow = dlg.width();
        dlg.OnCommand(CDlgDIPolygon::IDC_COLLAPSE);
        EXPECT_FALSE(p.IsCollapsed());
        EXPECT_GT(dlg.width(), narrow);
    });
    // The default passed here is the opposite of the expected value, so the check fails if nothing
    // was stored. The dialog was closed expanded, and that is stored as 0; the check at the end of
    // the test expects 1 after closing it collapsed.
    EXPECT_EQ(regs.m_reg.GetBool("PlyEpd", 1), 0);
    WithDialog(&polygon, [&](CDlgDIBase& dlg) {
        auto& p = static_cast<CDlgDIPolygon&>(dlg);
        EXPECT_FALSE(p.IsCollapsed());
        EXPECT_EQ(p.m_list->GetItemCount(), 3);
        // "几何" builds the ring; the vertex list shows it.
        QTimer::singleShot(0, [] {
            // The geometry command opens a second modal dialog on top of the first, so this timer
            // too must be armed before the command. IDOK builds the ring, and reject makes sure
            // that the nested loop ends.
            auto* geo = qobject_cast<CDlgGeoBuild*>(QApplication::activeModalWidget());
            ASSERT_NE(geo, nullptr);
            geo->OnCommand(IDOK);
            geo->reject();
        });
        dlg.OnCommand(CDlgDIPolygon::IDC_GEOMETRY);
        QCoreApplication::processEvents();
        // The ring replaces the three vertices with 360 points. The list must show them while the
        // dialog is open, and OK then leaves them in the polygon.
        EXPECT_EQ(p.m_list->GetItemCount(), 360);
        dlg.OnCommand(CDlgDIPolygon::IDC_COLLAPSE);
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(polygon.m_vCoords.size(), 360u);
    EXPECT_EQ(regs.m_reg.GetBool("PlyEpd", 0), 1);
}

TEST_F(MapFixture, MarkerPopupTextAndAMovedMarkersBound)
{
    CDIMarker marker;
    marker.m_vPos = V2(1, 1);
    // Gives the marker a bound around x = 1 first, so that a bound not recomputed after the move
    // would show up in the last check.
    marker.CalcBound();
    WithDialog(&marker, [&](CDlgDIBase& dlg) {
        QTimer::singleShot(0, [] {
            auto* html = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(html, nullptr);
            html->findChild<QPlainTextEdit*>("1355")->setPlainText("<b>new</b>");
            // The popup dialog is rejected, yet its text is expected in the marker: it is taken
            // over while it is edited.
            html->reject();
        });
        dlg.OnCommand(1293);
        EXPECT_EQ(marker.m_strPopup, CString("<b>new</b>"));
        TypeInto(&dlg, 1331, "5");
        EXPECT_FALSE(map.m_recalced.empty());
        dlg.OnCommand(IDOK);
    });
    EXPECT_EQ(marker.m_vPos.x, 5);
    // The marker moved from x = 1 to 5, so the middle of its bound must lie within 1 of the new
    // position.
    EXPECT_NEAR((marker.lt.x + marker.br.x) / 2, 5, 1);
}

TEST(OptionCommon, WritesBackOnOkOnly)
{
    CString name = "a";
    Gdiplus::PointF range(2, 5);
    // The first run edits both fields and cancels: the call returns 0 and the caller's name stays
    // "a". The second makes the same edits, sends IDOK and gets 1 with the new values. Field 1362
    // shows the X of the range and 1363 its Y.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CDialogEx*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->objectName(), "209");
        dlg->findChild<QLineEdit*>("1339")->setText("b");
        dlg->findChild<QLineEdit*>("1363")->setText("9");
        dlg->reject();
    });
    EXPECT_EQ(CDI_Base::OptionCommon(name, range), 0);
    EXPECT_EQ(name, CString("a"));
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CDialogEx*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->findChild<QLineEdit*>("1362")->text(), "2");
        dlg->findChild<QLineEdit*>("1339")->setText("b");
        dlg->findChild<QLineEdit*>("1363")->setText("9");
        dlg->OnCommand(IDOK);
    });
    EXPECT_EQ(CDI_Base::OptionCommon(name, range), 1);
    EXPECT_EQ(name, CString("b"));
    EXPECT_EQ(range.Y, 9.0f);
}

TEST(OnSetDefault, OpensTheDialogOfTheKind)
{
    ScopedRegFiles regs;
    const struct {
        DI_TYPE type;
        const char* id;
    } rows[] = {{DI_LINES, "294"}, {DI_POLYGON, "295"}, {DI_TEXT, "293"}, {DI_PICTURE, "303"}, {DI_MARKER, "296"}};
    for (const auto& row : rows) {
        QString opened;
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<CDialogEx*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            opened = dlg->objectName();
            dlg->reject();
        });
        CDI_Base::OnSetDefault(row.type);
        EXPECT_EQ(opened, row.id);
    }
    // No timer is waiting to close a dialog here, so one that opened would keep the test from
    // going on.
    CDI_Base::OnSetDefault(DI_ARROW); // nothing opens
}

// Pressed as the user presses it.
void Press(QWidget& dlg, unsigned id)
{
    // A real click has no effect on a disabled button, while a direct OnCommand call would go past
    // that state.
    auto* button = Control<QPushButton>(&dlg, id);
    ASSERT_NE(button, nullptr) << id;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST_F(MapFixture, TheLabelsTextIsShownAndEditedWhereTheLabelDrawsIt)
{
    CDIText label(V2(116.4, 39.9), "旧的文字", "标签");
    WithDialog(&label, [&](CDlgDIBase& dlg) {
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1355)->text(), QString::fromUtf8("旧的文字"));
        TypeInto(&dlg, 1355, "Harbour 7");
        EXPECT_EQ(std::string(label.m_bstrText), "Harbour 7") << "changed live";
        Press(dlg, IDOK);
    });
    EXPECT_EQ(std::string(label.m_bstrText), "Harbour 7");
    EXPECT_EQ(label.m_strName, CString("标签"));
    // Measured again: its box fits the new text.
    CDIText measured(V2(116.4, 39.9), "Harbour 7", "标签");
    // A fresh label with the same text supplies the expected width, so the test needs no number
    // that depends on the fonts installed.
    EXPECT_EQ(label.m_szText.Width, measured.TextSize().Width);
    EXPECT_GT(label.m_szText.Width, 0);
    // Cancel gives the old text back.
    WithDialog(&label, [&](CDlgDIBase& dlg) { TypeInto(&dlg, 1355, "x"); });
    EXPECT_EQ(std::string(label.m_bstrText), "Harbour 7");
}

// Kilometres along the geodesics between consecutive points, by
// GeographicLib's GeodSolve.
double GeodSolveLength(const std::vector<V2>& points)
{
    QProcess solve;
    // The -i option asks for the inverse problem: each input line holds latitude and longitude of
    // two points, so y is written before x. Nine decimals of a degree are about a tenth of a
    // millimetre on the ground.
    solve.start("GeodSolve", {"-i"});
    if (!solve.waitForStarted())
        return -1;
    for (size_t i = 0; i + 1 < points.size(); ++i)
        solve.write(QString("%1 %2 %3 %4\n")
                        .arg(points[i].y, 0, 'f', 9)
                        .arg(points[i].x, 0, 'f', 9)
                        .arg(points[i + 1].y, 0, 'f', 9)
                        .arg(points[i + 1].x, 0, 'f', 9)
                        .toUtf8());
    // The end of input tells the tool that no more lines will come; without it the tool would go
    // on waiting and the wait below would time out.
    solve.closeWriteChannel();
    if (!solve.waitForFinished() || solve.exitCode() != 0)
        return -1;
    double metres = 0;
    for (const QByteArray& line : solve.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // An answer line holds two azimuths and the distance in metres. The empty piece after the
        // last newline has one field and is skipped.
        if (fields.size() == 3)
            metres += fields[2].toDouble();
    }
    return metres / 1000;
}

TEST_F(MapFixture, ThePolylinesLengthAndTheLengthBetweenSelectedVerticesAreGeodesic)
{
    // Beijing, Shanghai, Guangzhou, Chengdu, Xi'an.
    const std::vector<V2> vertices = {{116.4, 39.9}, {121.47, 31.23}, {113.26, 23.13}, {104.07, 30.67}, {108.94, 34.27}};
    const double total = GeodSolveLength(vertices);
    // The iterator pair picks vertices 1, 2 and 3, so this is the length of two legs and not the
    // direct distance from vertex 1 to vertex 3.
    const double middle = GeodSolveLength({vertices.begin() + 1, vertices.begin() + 4});
    ASSERT_GT(total, 0) << "GeodSolve (geographiclib-tools) did not answer";
    std::vector<V2> points = vertices;
    CDILines line(points, nullptr, "路线");
    WithDialog(&line, [&](CDlgDIBase& dlg) {
        EXPECT_NEAR(Control<QLineEdit>(&dlg, 1336)->text().toDouble(), total, total * 0.001);
        auto* list = static_cast<CDlgDILines&>(dlg).m_list;
        // Rows 1 and 3 chosen: the length runs along the line between them.
        list->clearSelection();
        // Row 3 is selected before row 1, so the result must not depend on the order of selection.
        list->SelectRow(3);
        list->SelectRow(1);
        Press(dlg, CDlgDILines::IDC_SELECTED_LENGTH);
        EXPECT_NEAR(Control<QLineEdit>(&dlg, 1337)->text().toDouble(), middle, middle * 0.001);
        // One vertex has no length.
        list->clearSelection();
        list->SelectRow(2);
        Press(dlg, CDlgDILines::IDC_SELECTED_LENGTH);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1337)->text(), "0");
    });
}

} // namespace
