/*
 * Drives the colour, font and picture pickers through their modal dialogs and checks the values
 * they keep, the notices they post and the pixels they paint. A test first schedules a script with
 * WhenModal and then calls OnClicked or DoModal, which blocks in the dialog's event loop; the
 * script runs inside that loop, edits child widgets found by control number and closes the dialog.
 * The order matters, since a script scheduled after the blocking call would come too late to close
 * it. Notices are posted, so a test calls Deliver before it judges what the Receiver holds.
 */
#include "paintkit/ColorDialogEx.h"
#include "paintkit/DlgFont.h"
#include "paintkit/DlgImageDisp.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "paintkit/StcPathImage.h"
#include "paintkit/StcPictue.h"

#include "gdiplus/Image.h"
#include "testing/FileDialogTesting.h"
#include "testing/Testing.h"
#include "win/WindowMessage.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

// The parent dialog of a picker: records the private messages it receives.
class Receiver : public QWidget {
public:
    bool event(QEvent* e) override
    {
        // Returning true ends the handling here, so QWidget sees just the other events. Messages
        // stay in order of arrival, which lets a test check their number as well as their
        // contents.
        if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
            messages.push_back({m->m_message, m->m_wParam, m->m_lParam});
            return true;
        }
        return QWidget::event(e);
    }
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    std::vector<Message> messages;
};

// Runs the script on the next modal dialog once it is shown.
void WhenModal(std::function<void(QWidget*)> script)
{
    // On the heap because this function returns before the dialog exists; the timer then polls
    // every 5 ms and ignores ticks until a modal widget is visible.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, script] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before the script runs: a script that processes events could otherwise be
        // started again by the next tick. The deletion is deferred because this lambda belongs to
        // the timer and is still running.
        timer->stop();
        timer->deleteLater();
        script(modal);
    });
    timer->start(5);
}

// Clicks the button itself instead of calling accept or reject, so the dialog's own handlers take
// part. A failed assertion returns from Press alone, not from the script that called it.
void Press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(which)->click();
}

// The dialogs use the decimal control number as object name, so 706 is looked up as "706". The
// result is null when the child is absent or is not a T; the font template test uses that to
// detect a missing alignment box.
template <class T>
T* Child(QWidget* dialog, UINT id)
{
    return dialog->findChild<T*>(QString::number(id));
}

// Lets the posted messages arrive.
void Deliver() { QCoreApplication::processEvents(); }

} // namespace

TEST(ColorDialogEx, ColourFormsBothWays)
{
    // The two forms differ by a swap of red and blue, with alpha and green in place: 0x00123456
    // becomes 0x00563412. Colours whose red equals blue, such as 0xFF00FF00, look the same in both
    // and could not reveal a missing swap.
    struct Case {
        ARGB argb;
        DWORD dialog;
    } cases[] = {
        {0xFF000000, 0xFF000000},
        {0x80FF0000, 0x800000FF}, // red with alpha 128
        {0xFF00FF00, 0xFF00FF00},
        {0x00123456, 0x00563412},
        {0x64C80000, 0x640000C8}, // the watermark's default colour
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CColorDialogEx::FromArgb(c.argb), c.dialog) << std::hex << c.argb;
        EXPECT_EQ(CColorDialogEx::ToArgb(c.dialog), c.argb) << std::hex << c.dialog;
    }
}

TEST(ColorDialogEx, FieldsStartFromTheColourAndGiveItBack)
{
    // The constructor takes the dialog form, with red in the low byte: 0x800000FF is red 255,
    // green 0, blue 0 and alpha 0x80, which is the 128 expected in field 1000.
    CColorDialogEx dlg(0x800000FF, 0, nullptr);
    EXPECT_EQ(dlg.objectName(), "CColorDialogEx");
    EXPECT_TRUE(dlg.m_dwFlags & CColorDialogEx::CC_FULLOPEN);
    EXPECT_EQ(Child<QSpinBox>(&dlg, 706)->value(), 255);
    EXPECT_EQ(Child<QSpinBox>(&dlg, 707)->value(), 0);
    EXPECT_EQ(Child<QSpinBox>(&dlg, 708)->value(), 0);
    EXPECT_EQ(Child<QSpinBox>(&dlg, 1000)->value(), 128);
    EXPECT_EQ(Child<QSpinBox>(&dlg, 1000)->maximum(), 255);
    EXPECT_EQ(dlg.GetColor(), 0x800000FFu);
}

TEST(StcColor, OkTakesTheColourAndNotifiesTheParent)
{
    Receiver parent;
    auto* picker = new CStcColor(&parent, 1507);
    picker->SetColor(Gdiplus::Color(128, 255, 0, 0));
    // Red, green and alpha all change, from 0x80FF0000 to 0xFF00FF00, so a field that is not read
    // back would show in the result. Blue is 0 in both.
    WhenModal([](QWidget* dlg) {
        Child<QSpinBox>(dlg, 706)->setValue(0);
        Child<QSpinBox>(dlg, 707)->setValue(255);
        Child<QSpinBox>(dlg, 708)->setValue(0);
        Child<QSpinBox>(dlg, 1000)->setValue(255);
        Press(dlg, QDialogButtonBox::Ok);
    });
    picker->OnClicked();
    EXPECT_EQ(picker->m_color.GetValue(), 0xFF00FF00u);
    EXPECT_TRUE(parent.messages.empty()) << "the notice is posted, not sent";
    Deliver();
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].message, WM_USER + 4);
    // The notice carries the control number, by which a parent can tell several pickers apart.
    EXPECT_EQ(parent.messages[0].wParam, 1507u);
    EXPECT_EQ(parent.messages[0].lParam, 0);
}

TEST(StcColor, CancelChangesNothingAndPostsNothing)
{
    Receiver parent;
    auto* picker = new CStcColor(&parent, 1507);
    picker->SetColor(Gdiplus::Color(128, 255, 0, 0));
    WhenModal([](QWidget* dlg) {
        // Had this edit leaked through Cancel, the colour would be 0x80FFFF00.
        Child<QSpinBox>(dlg, 707)->setValue(255);
        Press(dlg, QDialogButtonBox::Cancel);
    });
    picker->OnClicked();
    // Without this the empty list below would prove nothing, as a posted notice would still be
    // waiting in the queue.
    Deliver();
    EXPECT_EQ(picker->m_color.GetValue(), 0x80FF0000u);
    EXPECT_TRUE(parent.messages.empty());
}

TEST(StcColor, HalfTransparentRedOverTheCheckerboard)
{
    CStcColor picker(nullptr, 1);
    picker.resize(16, 16);
    picker.SetColor(Gdiplus::Color(128, 255, 0, 0));
    QImage shown(picker.size(), QImage::Format_ARGB32);
    picker.render(&shown);
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 0)) << "the frame";
    EXPECT_EQ(shown.pixel(15, 15), qRgb(0, 0, 0)) << "the frame";
    // Inside, white and black squares of 4 pixels show through the red.
    const QRgb a = shown.pixel(2, 2);
    // The two points are 4 pixels apart, one square's width, so they lie in neighbouring squares
    // and one of them is white underneath.
    const QRgb b = shown.pixel(6, 2);
    EXPECT_NE(a, b);
    for (QRgb p : {a, b}) {
        // Red at alpha 128 gives red 255 over white and 128 over black; the test accepts either,
        // as it does not fix which square comes first.
        EXPECT_NEAR(qRed(p), qRed(p) > 200 ? 255 : 128, 2);
        EXPECT_NEAR(qGreen(p), qBlue(p), 1);
    }
    // The sums hold whichever point is the white one: red 255 + 128, and green 127 over white plus
    // 0 over black.
    EXPECT_NEAR(qRed(a) + qRed(b), 255 + 128, 3);
    EXPECT_NEAR(qGreen(a) + qGreen(b), 127, 3);
}

TEST(DlgFont, ShortFlagPicksTheTemplate)
{
    struct Case {
        int flag;
        UINT id;
        bool hasAlignment;
    } cases[] = {{0, 220, true}, {1, 221, false}};
    for (const auto& c : cases) {
        // A new parent for each case, so that a notice from one case cannot be counted in the
        // next.
        Receiver parent;
        auto* picker = new CStcFont(&parent, 1515);
        picker->m_bShortDlg = c.flag;
        UINT seen = 0;
        bool alignment = false;
        // The script may capture these locals by reference because OnClicked keeps this frame
        // alive until the dialog has closed.
        WhenModal([&](QWidget* dlg) {
            seen = dlg->objectName().toUInt();
            alignment = Child<QComboBox>(dlg, 1200) != nullptr;
            Press(dlg, QDialogButtonBox::Cancel);
        });
        picker->OnClicked();
        Deliver();
        EXPECT_EQ(seen, c.id);
        EXPECT_EQ(alignment, c.hasAlignment);
        EXPECT_TRUE(parent.messages.empty()) << "Cancel posts nothing";
    }
}

TEST(DlgFont, ArrangementSetsOrClearsTheVerticalFlag)
{
    // Arrangement 1 sets bit 2 and arrangement 0 clears it, while the other bits stay: 0x1002 with
    // 0 gives 0x1000. Setting a bit that is already set changes nothing.
    struct Case {
        int start;
        int arrangement;
        int flags;
    } cases[] = {{0, 1, 2}, {2, 0, 0}, {0x1002, 0, 0x1000}, {0x1000, 1, 0x1002}, {2, 1, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(CDlgFont::ApplyArrangement(c.start, c.arrangement), c.flags) << c.start << " " << c.arrangement;

    Receiver parent;
    auto* picker = new CStcFont(&parent, 1515);
    // Starts at 2 so that the test sees both the stored value reach the combo box and the new
    // value 1 come back.
    picker->m_nAlignment = 2;
    WhenModal([](QWidget* dlg) {
        EXPECT_EQ(Child<QComboBox>(dlg, 1200)->currentIndex(), 2);
        EXPECT_EQ(Child<QComboBox>(dlg, 1207)->currentText(), QString::fromUtf8("横向"));
        Child<QComboBox>(dlg, 1207)->setCurrentIndex(1); // "纵向"
        Child<QComboBox>(dlg, 1200)->setCurrentIndex(1); // "居中"
        Child<QSpinBox>(dlg, 1352)->setValue(30);
        Press(dlg, QDialogButtonBox::Ok);
    });
    picker->OnClicked();
    EXPECT_EQ(picker->m_nFormatFlags & 2, 2);
    EXPECT_EQ(picker->m_nAlignment, 1);
    EXPECT_EQ(picker->m_nSize, 30);
    Deliver();
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].wParam, 1515u);
}

TEST(DlgFont, TypedSizeIsTakenAndArrowsStayInRange)
{
    CDlgFont dlg(CDlgFont::IDD, nullptr);
    dlg.m_stcSample.m_nSize = 10000;
    WhenModal([](QWidget* w) {
        auto* size = Child<QSpinBox>(w, 1352);
        size->stepUp();
        EXPECT_EQ(size->value(), 10000) << "the arrows stop at 10000";
        // Writes into the line edit, as typing does, so the number does not pass through the
        // arrows' limit. 20000 lies above that limit and still has to be returned.
        size->findChild<QLineEdit*>()->setText("20000");
        Press(w, QDialogButtonBox::Ok);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.m_stcSample.m_nSize, 20000);
}

TEST(DlgFont, ColourPickerNoticeColoursTheSample)
{
    CDlgFont dlg(CDlgFont::IDD_SHORT, nullptr);
    // Set before the notice goes out: the message holds just the control number and 0, so the
    // sample has to fetch the colour from the picker.
    dlg.m_stcColor.m_color = Gdiplus::Color(0xFF0000FF);
    PostMessage(&dlg, WM_USER + 4, CDlgFont::IDC_COLOR, 0);
    Deliver();
    EXPECT_EQ(dlg.m_stcSample.m_color.GetValue(), 0xFF0000FFu);
}

TEST(StcFont, SampleIsDrawnOverTheGreyCheckerboard)
{
    CStcFont picker(nullptr, 1515);
    EXPECT_EQ(static_cast<const char*>(picker.m_strText), std::string("计算机abc123"));
    EXPECT_EQ(picker.m_color.GetValue(), 0xFFC80000u);
    picker.resize(200, 60);
    QImage shown(picker.size(), QImage::Format_ARGB32);
    picker.render(&shown);
    // An opaque font colour: the checkerboard has alpha 0 and the grey shows.
    EXPECT_EQ(shown.pixel(199, 59), qRgb(125, 125, 125));
    // The font colour 0xFFC80000 has red 200 and green 0, the background 125 in each channel. Red
    // above 160 with green below 90 therefore counts glyph pixels, blended edges included once
    // they are about half covered, and never the bare grey.
    int reddish = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 200; ++x)
            reddish += qRed(shown.pixel(x, y)) > 160 && qGreen(shown.pixel(x, y)) < 90;
    EXPECT_GT(reddish, 20) << "the sample text in the font colour";
}

TEST(StcPathImage, RemembersThePathAndNotifies)
{
    // Sends the settings to a new temporary folder, so the user's own are not touched. It has to
    // come first, because setPath does not affect QSettings objects that exist already.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       QString::fromStdString(testing_support::MakeTempFolder("profile").string()));
    const auto folder = testing_support::MakeTempFolder("images");
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    const QString first = QString::fromStdString((folder / "first.png").string());
    const QString second = QString::fromStdString((folder / "second.png").string());
    ASSERT_TRUE(image.save(first));
    ASSERT_TRUE(image.save(second));

    Receiver parent;
    auto* picker = new CStcPathImage(&parent, 1524);
    WhenModal([&](QWidget* dlg) {
        auto* files = qobject_cast<QFileDialog*>(dlg);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->defaultSuffix(), "jpg");
        EXPECT_TRUE(testing_support::ChooseFile(*files, first.toStdString()));
    });
    picker->OnClicked();
    EXPECT_EQ(picker->m_strPath, CString(first.toUtf8().toStdString()));
    ASSERT_NE(picker->GetImage(), nullptr);
    EXPECT_EQ(picker->GetImage()->GetWidth(), 8u);
    EXPECT_EQ(GetAppProfileString("Recent", "PthImage"), CString(first.toUtf8().toStdString()));
    Deliver();
    ASSERT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(parent.messages[0].wParam, 1524u);

    // The next click offers the remembered file; Cancel keeps everything.
    QString offered;
    WhenModal([&](QWidget* dlg) {
        auto* files = qobject_cast<QFileDialog*>(dlg);
        // value(0) gives an empty string when nothing is selected, so a missing offer fails the
        // comparison below instead of reading past the list.
        offered = files->selectedFiles().value(0);
        files->reject();
    });
    picker->OnClicked();
    Deliver();
    EXPECT_EQ(offered, first);
    // Still the one notice from the first click, so Cancel has added none.
    EXPECT_EQ(parent.messages.size(), 1u);
    EXPECT_EQ(picker->m_strPath, CString(first.toUtf8().toStdString()));
}

TEST(StcPathImage, FileThatDoesNotLoadLeavesNoImage)
{
    CStcPathImage picker(nullptr, 1);
    picker.Load("/nonexistent/image.png");
    // The path is kept although loading failed, so a path that is set does not mean there is an
    // image; GetImage has to be asked.
    EXPECT_EQ(picker.m_strPath, "/nonexistent/image.png");
    EXPECT_EQ(picker.GetImage(), nullptr);
    picker.resize(16, 16);
    QImage shown(picker.size(), QImage::Format_ARGB32);
    picker.render(&shown);
    // White under a checkerboard of alpha 30: light grey and white squares.
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 255, 255));
    // Black at alpha 30 over white leaves 255 * (1 - 30/255) = 225.
    EXPECT_NEAR(qRed(shown.pixel(5, 1)), 225, 2);
    EXPECT_EQ(CStcPathImage::QtFileFilter(), "图像文件 (*.bmp *.gif *.ico *.jpg *.png *.tif)");
}

TEST(StcPictue, DrawsTheCallersImageStretched)
{
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(Qt::red);
    Gdiplus::Bitmap image(red);
    CStcPictue picture;
    picture.resize(20, 20);
    picture.SetImage(&image);
    QImage shown(picture.size(), QImage::Format_ARGB32);
    picture.render(&shown);
    // The middle of the 20 by 20 widget; a 2 by 2 image drawn at its own size in the corner would
    // not reach it.
    EXPECT_EQ(shown.pixel(10, 10), qRgb(255, 0, 0));
    picture.SetImage(nullptr); // the caller keeps its image
}

TEST(DlgImageDisp, ShowsTheImageOrNothing)
{
    const auto path = testing_support::MakeTempFolder("viewer") / "view.png";
    QImage green(4, 4, QImage::Format_ARGB32);
    green.fill(Qt::green);
    ASSERT_TRUE(green.save(QString::fromStdString(path.string())));

    CDlgImageDisp dlg(path.c_str());
    EXPECT_EQ(dlg.windowTitle(), QString::fromUtf8("图像浏览"));
    ASSERT_NE(dlg.GetImage(), nullptr);
    dlg.resize(50, 40);
    QImage shown(dlg.size(), QImage::Format_ARGB32);
    dlg.render(&shown);
    EXPECT_EQ(shown.pixel(25, 20), qRgb(0, 255, 0));

    CDlgImageDisp empty("/nonexistent.png");
    EXPECT_EQ(empty.GetImage(), nullptr);

    // ImageDisp blocks in a modal dialog, so it returns only because this script closes it. The
    // test expects no more than that return.
    WhenModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
    ImageDisp(path.c_str());
}
