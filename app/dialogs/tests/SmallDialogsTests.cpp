// The small tool dialogs: the line sampling options, the socket test against
// a server of the test, and the display options, also through the map's
// command.

#include "app/dialogs/DlgDemByLine.h"
#include "app/dialogs/DlgDisplayOptions.h"
#include "app/dialogs/DlgEmpty.h"
#include "app/dialogs/DlgNetTest.h"
#include "app/shell/PDView.h"
#include "app/shell/tests/AppTestSupport.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "testing/Testing.h"
#include "testing/WaitFor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// Points the two globals at an option object and a profile of its own, with a new cache folder,
// and puts the previous pointers back at the end. Declare it before the dialogs of a test: locals
// die in reverse order, so the dialogs are then gone before the globals change back.
class ScopedOptionAndProfile {
public:
    ScopedOptionAndProfile() : m_previousOption(theOption), m_previousReg(theRegFile)
    {
        // The slash at the end matters, because file names are appended to these paths directly:
        // "temp/" plus "net.tst".
        const std::string cache = ts::MakeTempFolder("small-dialogs").string() + "/";
        m_option.m_strCachePath = cache.c_str();
        m_option.m_strTempPath = (cache + "temp/").c_str();
        theOption = &m_option;
        theRegFile = &m_reg;
    }
    ~ScopedOptionAndProfile()
    {
        theOption = m_previousOption;
        theRegFile = m_previousReg;
    }
    COption m_option;
    CRegFile m_reg;

private:
    COption* m_previousOption;
    CRegFile* m_previousReg;
};

// Finds a control by the object name that ControlName makes from its id. T must be the control's
// class or a base of it; with another type, or an id the dialog lacks, findChild returns null.
template <class T>
T* Control(QWidget* dialog, UINT id)
{
    return dialog->findChild<T*>(ControlName(id));
}

// Runs the event loop until done() or the time is up (a guard, not a measure).
using testing_support::WaitFor;

} // namespace

TEST(DlgDemByLine, SpacingAboveZeroIsStoredAndCloses)
{
    ScopedOptionAndProfile scope;
    ts::ScopedMessageBoxAnswers answers;
    CDlgDemByLine dialog;
    // The profile is still empty here, so these are the dialog's defaults.
    EXPECT_EQ(dialog.m_nSort, 1);
    EXPECT_FLOAT_EQ(dialog.m_fSpace, 0.09f);
    EXPECT_EQ(dialog.m_nCount, 1);
    dialog.show();
    Control<QComboBox>(&dialog, CDlgDemByLine::IDC_SORT)->setCurrentIndex(3);
    Control<QLineEdit>(&dialog, CDlgDemByLine::IDC_SPACE)->setText("0.09");
    // A count of 0 is accepted, unlike a spacing of 0, which the next test covers.
    Control<QLineEdit>(&dialog, CDlgDemByLine::IDC_COUNT)->setText("0");
    Control<QCheckBox>(&dialog, CDlgDemByLine::IDC_FILE)->setChecked(true);
    Control<QPushButton>(&dialog, IDOK)->click();
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), IDOK);
    EXPECT_EQ(dialog.m_bFile, 1);
    // The fallback -1 differs from the expected values, so a key that was not written fails the
    // check.
    EXPECT_EQ(scope.m_reg.GetLong("dembyline_sort", -1), 3);
    EXPECT_FLOAT_EQ(scope.m_reg.GetFloat("dembyline_space", -1), 0.09f);
    EXPECT_EQ(scope.m_reg.GetLong("dembyline_count", -1), 0);
    // The next dialog starts from them.
    CDlgDemByLine again;
    EXPECT_EQ(again.m_nSort, 3);
    EXPECT_EQ(again.m_nCount, 0);
}

TEST(DlgDemByLine, SpacingOfZeroIsRefused)
{
    ScopedOptionAndProfile scope;
    for (const char* spacing : {"0", "-0.5"}) {
        // Made anew for each spacing, so the count of one message below belongs to this pass
        // alone.
        ts::ScopedMessageBoxAnswers answers;
        CDlgDemByLine dialog;
        dialog.show();
        Control<QLineEdit>(&dialog, CDlgDemByLine::IDC_SPACE)->setText(spacing);
        Control<QPushButton>(&dialog, IDOK)->click();
        ASSERT_EQ(answers.Asked().size(), 1u) << spacing;
        EXPECT_EQ(answers.Asked()[0].text, CString("采样间距太小!"));
        EXPECT_TRUE(dialog.isVisible()) << spacing;
        // 42 is the fallback for a missing key. Getting it back shows that the refused spacing did
        // not reach the profile.
        EXPECT_FLOAT_EQ(scope.m_reg.GetFloat("dembyline_space", 42), 42) << "nothing stored";
    }
}

// Puts the dialog and a local server on the same thread. Neither side moves unless the event loop
// runs, so the tests act through Connect and Send, which click a button and then run the loop
// until the effect is there. A test sets m_reply before Send to choose the server's answer.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port; serverPort() gives the chosen one, which goes
        // into the dialog's port field below.
        ASSERT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied. The
            // sockets are children of the server and are freed with it; m_peers does not own them.
            while (QTcpSocket* peer = m_server.nextPendingConnection()) {
                m_peers.push_back(peer);
                QObject::connect(peer, &QTcpSocket::readyRead, [this, peer] {
                    m_received += peer->readAll();
                    // With an empty m_reply the server reads the request and stays silent, which
                    // is what the time-out test needs.
                    if (!m_reply.isEmpty())
                        peer->write(m_reply);
                });
            }
        });
        m_dialog = std::make_unique<CDlgNetTest>();
        m_dialog->show();
        Control<QLineEdit>(m_dialog.get(), CDlgNetTest::IDC_ADDRESS)->setText("127.0.0.1");
        Control<QLineEdit>(m_dialog.get(), CDlgNetTest::IDC_PORT)->setText(QString::number(m_server.serverPort()));
        Control<QLineEdit>(m_dialog.get(), CDlgNetTest::IDC_SEND_TEXT)->setText("hello");
    }

    // Returns once the server has accepted the connection. A failing ASSERT in this helper or in
    // Send leaves the helper alone, and the calling test goes on.
    void Connect()
    {
        Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_CONNECT)->click();
        ASSERT_TRUE(WaitFor([this] { return !m_peers.empty(); }));
        EXPECT_FALSE(Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_CONNECT)->isEnabled());
    }

    void Send()
    {
        // Read before the click, so an exchange that ends quickly still counts as new. The counter
        // must also rise when the wait times out, since SilentPeerTimesOutWhileTheDialogAnswers
        // goes through here too.
        const int before = m_dialog->m_nExchanges;
        Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_SEND)->click();
        ASSERT_TRUE(WaitFor([&] { return m_dialog->m_nExchanges > before; }));
    }

    CString ReplyFile() const { return scope.m_option.m_strTempPath + "net.tst"; }

    // Stands first so that it is destroyed last: the dialog goes, then the server with its
    // sockets, and after them the previous option and profile return.
    ScopedOptionAndProfile scope;
    QTcpServer m_server;
    std::vector<QTcpSocket*> m_peers;
    QByteArray m_received;
    QByteArray m_reply;
    std::unique_ptr<CDlgNetTest> m_dialog;
};

TEST_F(NetTest, ShortReplyIsShownAndWritten)
{
    ts::ScopedMessageBoxAnswers answers;
    m_reply = QByteArray("0123456789");
    Connect();
    Send();
    EXPECT_EQ(m_received, QByteArray("hello"));
    EXPECT_EQ(m_dialog->m_reply, m_reply);
    EXPECT_EQ(Control<QPlainTextEdit>(m_dialog.get(), CDlgNetTest::IDC_REPLY)->toPlainText(), QString("0123456789"));
    // Compares the file byte for byte with the reply, so an added terminator or a changed line end
    // would fail.
    EXPECT_EQ(ts::ReadFileBytes(ReplyFile().GetString()), std::vector<unsigned char>(m_reply.begin(), m_reply.end()));
    EXPECT_TRUE(answers.Asked().empty());
    // The address, port and text of the exchange are kept in the profile; the fallbacks "" and 0
    // would not pass for them.
    EXPECT_EQ(scope.m_reg.GetString("NetTestAddr", ""), CString("127.0.0.1"));
    EXPECT_EQ(scope.m_reg.GetLong("NetTestPort", 0), long(m_server.serverPort()));
    EXPECT_EQ(scope.m_reg.GetString("NetTestSnd", ""), CString("hello"));
}

TEST_F(NetTest, LongReplyIsCutAtTheLimit)
{
    ts::ScopedMessageBoxAnswers answers;
    m_reply = QByteArray(1100000, 'x');
    // Every thousandth byte gets a letter that moves on through the alphabet: 'a' at 0, 'b' at
    // 1000, 'a' again at 26000. A lost or shifted block then shows up in the comparison, which a
    // run of equal bytes would hide.
    for (int i = 0; i < m_reply.size(); i += 1000)
        m_reply[i] = char('a' + (i / 1000) % 26);
    Connect();
    Send();
    // Also guards the test data: if the limit were raised above 1100000, the whole reply would fit
    // and this size check would fail.
    ASSERT_EQ(m_dialog->m_reply.size(), CDlgNetTest::REPLY_LIMIT);
    EXPECT_EQ(m_dialog->m_reply, m_reply.left(CDlgNetTest::REPLY_LIMIT));
    EXPECT_EQ(fs::file_size(ReplyFile().GetString()), size_t(CDlgNetTest::REPLY_LIMIT));
    EXPECT_TRUE(answers.Asked().empty());
}

TEST_F(NetTest, SilentPeerTimesOutWhileTheDialogAnswers)
{
    ts::ScopedMessageBoxAnswers answers;
    // Shortens the wait for the test, yet leaves room for about thirty ticks of the 50 ms timer
    // below.
    m_dialog->m_nTimeoutMs = 1500;
    Connect();
    // While the reply is awaited, the dialog takes typing.
    int typed = 0;
    QTimer typing;
    QObject::connect(&typing, &QTimer::timeout, [&] {
        // Counts ticks during the wait alone. If the dialog blocked the event loop, the ticks
        // would come after the exchange was counted and typed would stay 0.
        if (m_dialog->m_nExchanges == 0) {
            Control<QLineEdit>(m_dialog.get(), CDlgNetTest::IDC_SEND_TEXT)->setText(QString::number(++typed));
        }
    });
    typing.start(50);
    Send();
    typing.stop();
    // Asks for 5 of the roughly 30 possible ticks, so a slow machine still passes.
    EXPECT_GE(typed, 5);
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_NE(answers.Asked()[0].text.Find("超时"), -1) << answers.Asked()[0].text.GetString();
    EXPECT_TRUE(m_dialog->m_reply.isEmpty());
    // A time-out must leave no reply file; the temporary folder is new for this test, so one found
    // here could not be left over from another.
    EXPECT_FALSE(fs::exists(ReplyFile().GetString()));
    EXPECT_TRUE(Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_SEND)->isEnabled());
}

TEST_F(NetTest, RefusedConnectionIsReported)
{
    // Read before close(), because a server that no longer listens reports port 0. Nobody listens
    // on the port afterwards, so the connection is refused.
    const quint16 port = m_server.serverPort();
    m_server.close();
    ts::ScopedMessageBoxAnswers answers;
    Control<QLineEdit>(m_dialog.get(), CDlgNetTest::IDC_PORT)->setText(QString::number(port));
    Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_CONNECT)->click();
    ASSERT_TRUE(WaitFor([&] { return !answers.Asked().empty(); }));
    EXPECT_NE(answers.Asked()[0].text.Find("无法连接 127.0.0.1"), -1) << answers.Asked()[0].text.GetString();
    // The button is free again, so the user can correct the address and retry; after a successful
    // connection it is disabled.
    EXPECT_TRUE(Control<QPushButton>(m_dialog.get(), CDlgNetTest::IDC_CONNECT)->isEnabled());
}

namespace {

// One set of the nine display options. Options, Fields and the test's table fill it by position,
// so a new member or a changed order must be carried through all of them and through SetFields and
// the comparison.
struct DISPLAY_VALUES {
    int distance, logo, layerTitle, format, whole, cursor, view, video, rate;
};

// Reads the stored options, whereas Fields reads what the dialog shows. Comparing both with the
// same set tests the two directions of transfer.
DISPLAY_VALUES Options()
{
    const COption& o = *theOption;
    return {o.m_nDistanceMethod, o.m_bShowLogo, o.m_bLayerNameInTitle, o.m_Snapshot.m_nFormat,
            o.m_Snapshot.m_bWholeWindow, o.m_Snapshot.m_bCursor, o.m_ContourOutput.m_nViewChoice,
            o.m_Snapshot.m_nVideoFormat, o.m_Snapshot.m_nFrameRate};
}

DISPLAY_VALUES Fields(QWidget* d)
{
    auto index = [d](UINT id) { return Control<QComboBox>(d, id)->currentIndex(); };
    // Gives 1 or 0, the form in which the test's table writes its switches.
    auto check = [d](UINT id) { return Control<QCheckBox>(d, id)->isChecked() ? 1 : 0; };
    using D = CDlgDisplayOptions;
    // A frame rate that is not a number reads as 0, which neither test case uses.
    return {index(D::IDC_DISTANCE), check(D::IDC_LOGO), check(D::IDC_LAYER_TITLE), index(D::IDC_SNAP_FORMAT),
            check(D::IDC_SNAP_WINDOW), check(D::IDC_SNAP_CURSOR), index(D::IDC_VIEW_CHOICE),
            index(D::IDC_VIDEO_FORMAT), Control<QLineEdit>(d, D::IDC_FRAME_RATE)->text().toInt()};
}

// Changes the controls and nothing else; the options follow when OK is clicked.
void SetFields(QWidget* d, const DISPLAY_VALUES& v)
{
    using D = CDlgDisplayOptions;
    Control<QComboBox>(d, D::IDC_DISTANCE)->setCurrentIndex(v.distance);
    Control<QCheckBox>(d, D::IDC_LOGO)->setChecked(v.logo);
    Control<QCheckBox>(d, D::IDC_LAYER_TITLE)->setChecked(v.layerTitle);
    Control<QComboBox>(d, D::IDC_SNAP_FORMAT)->setCurrentIndex(v.format);
    Control<QCheckBox>(d, D::IDC_SNAP_WINDOW)->setChecked(v.whole);
    Control<QCheckBox>(d, D::IDC_SNAP_CURSOR)->setChecked(v.cursor);
    Control<QComboBox>(d, D::IDC_VIEW_CHOICE)->setCurrentIndex(v.view);
    Control<QComboBox>(d, D::IDC_VIDEO_FORMAT)->setCurrentIndex(v.video);
    Control<QLineEdit>(d, D::IDC_FRAME_RATE)->setText(QString::number(v.rate));
}

bool operator==(const DISPLAY_VALUES& a, const DISPLAY_VALUES& b)
{
    return a.distance == b.distance && a.logo == b.logo && a.layerTitle == b.layerTitle && a.format == b.format &&
           a.whole == b.whole && a.cursor == b.cursor && a.view == b.view && a.video == b.video && a.rate == b.rate;
}

} // namespace

TEST(DlgDisplayOptions, NineFieldsBothWays)
{
    ScopedOptionAndProfile scope;
    // The two sets differ in all nine fields, so a field that is not carried over keeps its old
    // value and is noticed.
    const DISPLAY_VALUES cases[] = {
        {1, 1, 0, 3, 1, 0, 2, 1, 25},
        {0, 0, 1, 4, 0, 1, 0, 0, 5},
    };
    // The loop variable has to be a reference. The other case is chosen by comparing its address
    // with that of cases[0]; a copy would have an address of its own and the choice would fall on
    // cases[0] in both passes.
    for (const DISPLAY_VALUES& values : cases) {
        COption& o = *theOption;
        o.m_nDistanceMethod = values.distance;
        o.m_bShowLogo = values.logo;
        o.m_bLayerNameInTitle = values.layerTitle;
        o.m_Snapshot.m_nFormat = values.format;
        o.m_Snapshot.m_bWholeWindow = values.whole;
        o.m_Snapshot.m_bCursor = values.cursor;
        o.m_ContourOutput.m_nViewChoice = values.view;
        o.m_Snapshot.m_nVideoFormat = values.video;
        o.m_Snapshot.m_nFrameRate = values.rate;
        // Built after the options are set, since the dialog has to show the values of this pass.
        CDlgDisplayOptions shown;
        shown.show();
        EXPECT_TRUE(Fields(&shown) == values);

        // The other case's values written back on OK.
        const DISPLAY_VALUES other = &values == &cases[0] ? cases[1] : cases[0];
        SetFields(&shown, other);
        Control<QPushButton>(&shown, IDOK)->click();
        EXPECT_EQ(shown.result(), IDOK);
        EXPECT_TRUE(Options() == other);

        // Cancel leaves them.
        CDlgDisplayOptions cancelled;
        cancelled.show();
        // These differ from the stored set in every field, so a Cancel that wrote even one of them
        // would be seen.
        SetFields(&cancelled, values);
        Control<QPushButton>(&cancelled, IDCANCEL)->click();
        EXPECT_TRUE(Options() == other);
    }
}

TEST(DlgEmpty, OkAndCancel)
{
    // The casts give both ids the same type, which the braced list needs.
    for (UINT button : {UINT(IDOK), UINT(IDCANCEL)}) {
        CDlgEmpty dialog;
        dialog.show();
        Control<QPushButton>(&dialog, button)->click();
        EXPECT_EQ(dialog.result(), int(button));
    }
}

// Paint events of a widget.
class PaintCounter : public QObject {
public:
    int m_nPaints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_nPaints;
        // False passes the event on, so the widget still paints; true would swallow it.
        return false;
    }
};

TEST(DisplayOptionsCommand, SavesTheOptionsAndRedrawsTheMap)
{
    app_testing::UseTestSettings();
    app_testing::TestApp app;
    app.m_bRealMap = true;
    ASSERT_TRUE(app.InitInstance({}));
    auto* view = dynamic_cast<CPDView*>(the2dMap);
    ASSERT_NE(view, nullptr);
    app.GetMainWnd()->resize(800, 600);
    app.GetMainWnd()->show();
    // Handles the events that showing the window has queued before the counter is installed, so
    // those paints are not counted.
    QCoreApplication::processEvents();
    const fs::path file = theOption->GetPathOption().GetString();
    // Removes a file from an earlier run, so the one found after the command must have been
    // written by it.
    fs::remove(file);
    PaintCounter paints;
    view->installEventFilter(&paints);
    const int rate = theOption->m_Snapshot.m_nFrameRate + 7;
    // Has to be queued before the command. OnCmdMsg returns only after the modal dialog closes,
    // and this callback runs inside the dialog's event loop to fill it in and click OK.
    QTimer::singleShot(0, [&] {
        auto* dialog = dynamic_cast<CDlgDisplayOptions*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        Control<QLineEdit>(dialog, CDlgDisplayOptions::IDC_FRAME_RATE)->setText(QString::number(rate));
        Control<QCheckBox>(dialog, CDlgDisplayOptions::IDC_LOGO)->setChecked(!theOption->m_bShowLogo);
        Control<QPushButton>(dialog, IDOK)->click();
    });
    // Taken before the command changes the option. The callback above has not run yet, because no
    // event loop has run since it was queued.
    const int logo = theOption->m_bShowLogo;
    EXPECT_TRUE(view->OnCmdMsg(CPDView::ID_DISPLAY_OPTIONS, nullptr));
    EXPECT_EQ(theOption->m_Snapshot.m_nFrameRate, rate);
    EXPECT_EQ(theOption->m_bShowLogo, !logo);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_GT(fs::file_size(file), 0u);
    // A requested repaint waits in the event queue; this lets it reach the view and the counter.
    QCoreApplication::processEvents();
    EXPECT_GT(paints.m_nPaints, 0);
    view->removeEventFilter(&paints);
    app.ExitInstance();
}

TEST(SmallDialogCommands, SocketTestAndEmptyDialogOpen)
{
    app_testing::UseTestSettings();
    app_testing::TestApp app;
    ASSERT_TRUE(app.InitInstance({}));
    auto* frame = dynamic_cast<CMainFrame*>(app.GetMainWnd());
    ASSERT_NE(frame, nullptr);
    std::vector<UINT> opened;
    QTimer timer;
    // Fires again and again, so one timer serves both commands. It notes the template id of the
    // modal dialog in front and rejects it, which ends the dialog's loop and lets OnCommand
    // return.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (auto* dialog = dynamic_cast<CDialogEx*>(QApplication::activeModalWidget())) {
            opened.push_back(dialog->GetTemplateId());
            dialog->reject();
        }
    });
    timer.start(5);
    EXPECT_TRUE(frame->OnCommand(32942));
    EXPECT_TRUE(frame->OnCommand(32781));
    timer.stop();
    // The exact list checks the order as well: 32942 opens the socket test and 32781 the empty
    // dialog, once each.
    EXPECT_EQ(opened, (std::vector<UINT>{CDlgNetTest::IDD, CDlgEmpty::IDD}));
    app.ExitInstance();
}
