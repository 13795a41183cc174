// The image-layer dialog offscreen over the application's image layer.

#include "app/panels/DlgImageLayer.h"
#include "app/shell/FileAsk.h"
#include "app/shell/tests/AppTestSupport.h"

#include "basekit/ListCtrlEx.h"
#include "layerhub/LayerImage.h"
#include "testing/Testing.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

namespace fs = std::filesystem;
using V = CVec2Temp<double>;

namespace {

// Each test runs against a started application, a temporary folder with one small picture and a
// visible dialog. The dialog works on the global theImageLayer, so a test can change the layer
// directly, drive the dialog through commands or clicks, and compare the two. File questions never
// reach a user: they are logged in m_asked and answered from the front of m_answers, so a test
// queues its answers before the command that asks for them.
class ImageLayerDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The application starts before anything else, as the layer checked next and the dialog
        // made below both rely on it. A failed ASSERT leaves SetUp at once, with dlg still null.
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_NE(theImageLayer, nullptr);
        dir = testing_support::MakeTempFolder("image-layer");
        jpeg = (dir / "small.jpg").string();
        QImage picture(8, 6, QImage::Format_RGB32);
        picture.fill(QColor(200, 30, 30));
        ASSERT_TRUE(picture.save(QString::fromStdString(jpeg), "JPG"));
        // The question is logged before the queue is looked at, so one without a queued answer is
        // still counted; it gets an empty string. The lambda holds this, so it must not stay
        // installed longer than the fixture lives.
        m_previous = SetFileAskAnswerer([this](const FILE_ASK& ask) {
            m_asked.push_back(ask);
            if (m_answers.empty())
                return CString();
            const CString answer = m_answers.front();
            m_answers.pop_front();
            return answer;
        });
        dlg = std::make_unique<CDlgImageLayer>();
        dlg->show();
        QCoreApplication::processEvents();
    }
    // The dialog goes first, while the answerer and the application with its layer are still
    // there; the application ends last.
    void TearDown() override
    {
        dlg.reset();
        SetFileAskAnswerer(m_previous);
        app.ExitInstance();
    }
    // Finds a control by the object name that ControlName makes of its id. The result is null for
    // an id the dialog does not have, and the helpers below use it unchecked.
    QWidget* Control(UINT id) { return dlg->findChild<QWidget*>(ControlName(id)); }
    void Click(UINT id) { QTest::mouseClick(Control(id), Qt::LeftButton); }
    // The answer is queued before the command, which asks for the file while it runs and takes one
    // answer for each call.
    void Add()
    {
        m_answers.push_back(jpeg.c_str());
        dlg->OnCommand(CDlgImageLayer::ID_ADD);
    }
    // Edits the entry of that row.
    void Edit(int row)
    {
        // Clearing first makes this row the only selected one, whatever an earlier step left
        // selected.
        dlg->m_list->clearSelection();
        dlg->m_list->SelectRow(row);
        dlg->OnCommand(CDlgImageLayer::ID_EDIT);
    }
    // The four corner edits and the twelve nudge buttons. The two step edits are not among them.
    std::vector<UINT> SixteenIds()
    {
        std::vector<UINT> ids = {CDlgImageLayer::IDC_LT_X, CDlgImageLayer::IDC_LT_Y, CDlgImageLayer::IDC_BR_X,
                                 CDlgImageLayer::IDC_BR_Y};
        for (const auto& n : CDlgImageLayer::GetNudges())
            ids.push_back(n.id);
        return ids;
    }
    int EnabledCount()
    {
        int n = 0;
        for (UINT id : SixteenIds())
            n += Control(id)->isEnabled() ? 1 : 0;
        return n;
    }
    // A failed ASSERT here returns from this helper only: the test is marked as failed but runs on
    // with lt and br as they were.
    void Corners(int entry, V& lt, V& br) { ASSERT_TRUE(theImageLayer->GetCorners(entry, lt, br)); }

    app_testing::TestApp app;
    fs::path dir;
    std::string jpeg;
    std::unique_ptr<CDlgImageLayer> dlg;
    std::deque<CString> m_answers;
    std::vector<FILE_ASK> m_asked;
    FILE_ASK_ANSWERER m_previous;
};

TEST_F(ImageLayerDialog, TheSixteenControlsAreEnabledOnlyWhileAnEntryIsEdited)
{
    EXPECT_EQ(SixteenIds().size(), 16u);
    EXPECT_EQ(EnabledCount(), 0);
    Add();
    ASSERT_EQ(dlg->m_list->GetItemCount(), 1);
    EXPECT_STREQ(dlg->m_list->GetItemText(0, 0), "small.jpg");
    // Adding a picture does not begin its editing; that takes the edit command.
    EXPECT_EQ(EnabledCount(), 0);
    Edit(0);
    EXPECT_EQ(dlg->GetEditEntry(), 0);
    EXPECT_EQ(EnabledCount(), 16);
    // Refilling the list ends the editing even though no entry has changed: the entry goes back to
    // -1 and the controls are disabled.
    dlg->FillList();
    EXPECT_EQ(EnabledCount(), 0);
    EXPECT_EQ(dlg->GetEditEntry(), -1);
}

TEST_F(ImageLayerDialog, EachNudgeMovesItsCornersByTheStepAndMovesKeepTheSize)
{
    Add();
    theImageLayer->SetCorners(0, V(100, 40), V(101, 39));
    Edit(0);
    // The two steps differ, so a nudge that took the step of the other axis would miss its
    // expected corner.
    auto steps = [&] {
        static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_STEP_X))->setText("0.5");
        static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_STEP_Y))->setText("0.25");
    };
    // The first eight buttons move one coordinate of one corner, the last four move both corners
    // together. So 1029 takes lt.x from 100 to 100.5 and leaves br, while 1013 takes lt.x to 100.5
    // and br.x to 101.5.
    struct Row {
        UINT id;
        V lt, br; // expected after one click from (100, 40) - (101, 39)
    } rows[] = {
        {1029, {100.5, 40}, {101, 39}},    {1028, {99.5, 40}, {101, 39}},    {1030, {100, 40.25}, {101, 39}},
        {1027, {100, 39.75}, {101, 39}},   {1006, {100, 40}, {101.5, 39}},   {1005, {100, 40}, {100.5, 39}},
        {1007, {100, 40}, {101, 39.25}},   {1004, {100, 40}, {101, 38.75}},  {1013, {100.5, 40}, {101.5, 39}},
        {1012, {99.5, 40}, {100.5, 39}},   {1014, {100, 40.25}, {101, 39.25}}, {1011, {100, 39.75}, {101, 38.75}},
    };
    for (const Row& r : rows) {
        // Every row starts from the same corners, so an error in one nudge does not carry over
        // into the next. The corners are set behind the dialog's back, which is why the edit
        // command follows; the row is still selected from Edit(0).
        theImageLayer->SetCorners(0, V(100, 40), V(101, 39));
        dlg->OnCommand(CDlgImageLayer::ID_EDIT); // shows the corners again
        steps();
        Click(r.id);
        V lt, br;
        Corners(0, lt, br);
        EXPECT_DOUBLE_EQ(lt.x, r.lt.x) << r.id;
        EXPECT_DOUBLE_EQ(lt.y, r.lt.y) << r.id;
        EXPECT_DOUBLE_EQ(br.x, r.br.x) << r.id;
        EXPECT_DOUBLE_EQ(br.y, r.br.y) << r.id;
        // The dialog shows what the layer holds.
        EXPECT_EQ(static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_LT_X))->text().toDouble(), lt.x) << r.id;
        EXPECT_EQ(static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_BR_Y))->text().toDouble(), br.y) << r.id;
    }
    // Moves, many times over: the rectangle keeps its size.
    theImageLayer->SetCorners(0, V(100, 40), V(101, 39));
    dlg->OnCommand(CDlgImageLayer::ID_EDIT);
    steps();
    // In x the clicks add 0.5 + 0.5 - 0.5 = 0.5, in y 0.25 - 3 x 0.25 = -0.5, so the left top
    // corner ends at (100.5, 39.5) and both sides are still 1 long.
    for (UINT id : {1013u, 1013u, 1014u, 1012u, 1011u, 1011u, 1011u})
        Click(id);
    V lt, br;
    Corners(0, lt, br);
    EXPECT_DOUBLE_EQ(br.x - lt.x, 1);
    EXPECT_DOUBLE_EQ(lt.y - br.y, 1);
    EXPECT_DOUBLE_EQ(lt.x, 100.5);
    EXPECT_DOUBLE_EQ(lt.y, 39.5);
}

TEST_F(ImageLayerDialog, ATypedCornerThatDoesNotParseLeavesTheLayerUntouched)
{
    Add();
    theImageLayer->SetCorners(0, V(100, 40), V(101, 39));
    Edit(0);
    auto* edit = static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_LT_X));
    edit->selectAll();
    // The keys replace the selected text one by one, and as real key events they make the edit
    // report a user's change, which setText would not.
    QTest::keyClicks(edit, "x1");
    V lt, br;
    Corners(0, lt, br);
    EXPECT_EQ(lt.x, 100) << "\"x1\" is no number";
    edit->selectAll();
    QTest::keyClicks(edit, "1");
    Corners(0, lt, br);
    EXPECT_EQ(lt.x, 1) << "\"1\" is";
    // A step that does not parse stops the nudges too.
    static_cast<QLineEdit*>(Control(CDlgImageLayer::IDC_STEP_X))->setText("");
    // With a step that parses, this button would raise lt.x; with the empty one it stays at the 1
    // typed before.
    Click(1029);
    Corners(0, lt, br);
    EXPECT_EQ(lt.x, 1);
}

TEST_F(ImageLayerDialog, AddSaveAndOpenAgainKeepRowsAndCorners)
{
    Add();
    Add();
    // The two entries get different corners, since both show the same picture and nothing else
    // would reveal a swapped order after loading.
    theImageLayer->SetCorners(0, V(116.1, 40.2), V(116.3, 40.0));
    theImageLayer->SetCorners(1, V(-10.5, 5.25), V(-9.5, 4.25));
    ASSERT_EQ(m_asked.size(), 2u);
    EXPECT_STREQ(m_asked[0].filter, CDlgImageLayer::IMAGE_FILTER);
    EXPECT_STREQ(m_asked[1].initialName, jpeg.c_str()) << "the last picture is remembered";
    const std::string file = (dir / "layer.iml").string();
    m_answers.push_back(file.c_str());
    dlg->OnCommand(CDlgImageLayer::ID_SAVE);
    EXPECT_STREQ(m_asked.back().filter, "Orvanta 图层文件(*.iml)|*.iml||");
    EXPECT_EQ(m_asked.back().open, 0);
    ASSERT_TRUE(fs::exists(file));

    // The layer is emptied in between, so the rows and corners checked after the open can only
    // have come from the file.
    dlg->OnCommand(CDlgImageLayer::ID_CLEAR);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 0);
    EXPECT_EQ(theImageLayer->GetCount(), 0);
    m_answers.push_back(file.c_str());
    dlg->OnCommand(CDlgImageLayer::ID_OPEN);
    EXPECT_STREQ(m_asked.back().initialName, "kelvar");
    ASSERT_EQ(dlg->m_list->GetItemCount(), 2);
    EXPECT_STREQ(dlg->m_list->GetItemText(1, 0), "small.jpg");
    V lt, br;
    Corners(1, lt, br);
    EXPECT_EQ(lt.x, -10.5);
    EXPECT_EQ(lt.y, 5.25);
    EXPECT_EQ(br.x, -9.5);
    EXPECT_EQ(br.y, 4.25);
    Corners(0, lt, br);
    // The comparison is exact. 116.1 has no finite binary form, so storing it in single precision
    // or as rounded text would show here.
    EXPECT_EQ(lt.x, 116.1);
    EXPECT_EQ(br.y, 40.0);
}

// The editing once held pointers into the entries: clearing them or a failed
// open left the nudges writing freed corners (the address sanitizer build
// catches a write that slips through).
TEST_F(ImageLayerDialog, ClearingAndAFailedOpenEndTheEditing)
{
    Add();
    Edit(0);
    ASSERT_EQ(dlg->GetEditEntry(), 0);
    dlg->OnCommand(CDlgImageLayer::ID_CLEAR);
    EXPECT_EQ(dlg->GetEditEntry(), -1);
    EXPECT_EQ(EnabledCount(), 0);
    // The handlers are called directly because a disabled button ignores clicks. Both must do
    // nothing while no entry is edited, here with an empty layer.
    dlg->OnNudge(1029);
    dlg->OnCornerEdited();
    EXPECT_EQ(theImageLayer->GetCount(), 0);

    Add();
    Add();
    Edit(1);
    testing_support::WriteFileBytes(dir / "bad.iml", {1, 0, 0, 0});
    m_answers.push_back((dir / "bad.iml").string().c_str());
    // It has to exist before the command, so that it receives the message box the failed open
    // brings up.
    testing_support::ScopedMessageBoxAnswers answers;
    dlg->OnCommand(CDlgImageLayer::ID_OPEN);
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(dlg->GetEditEntry(), -1);
    EXPECT_EQ(EnabledCount(), 0);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 2) << "the layer is as it was, and the list shows it";
    EXPECT_EQ(theImageLayer->GetCount(), 2);
}

TEST_F(ImageLayerDialog, DeleteRemovesTheSelectedEntry)
{
    Add();
    Add();
    Add();
    theImageLayer->SetCorners(1, V(1, 1), V(2, 0));
    theImageLayer->SetCorners(2, V(3, 3), V(4, 2));
    // The edited entry lies behind the one deleted: it moves from index 2 to 1, and a kept index
    // of 2 would point past the end of the two entries left.
    Edit(2);
    dlg->m_list->clearSelection();
    dlg->m_list->SelectRow(1);
    dlg->OnCommand(CDlgImageLayer::ID_DELETE);
    EXPECT_EQ(theImageLayer->GetCount(), 2);
    EXPECT_EQ(dlg->m_list->GetItemCount(), 2);
    EXPECT_EQ(dlg->GetEditEntry(), -1) << "the entries moved";
    V lt, br;
    Corners(1, lt, br);
    EXPECT_EQ(lt.x, 3) << "the third picture is the second now";
    // Without a selection nothing goes.
    dlg->m_list->clearSelection();
    dlg->OnCommand(CDlgImageLayer::ID_DELETE);
    EXPECT_EQ(theImageLayer->GetCount(), 2);
}

} // namespace

namespace {

TEST_F(ImageLayerDialog, TheApplicationKeepsOneDialogAndRefillsItsListAtEveryCall)
{
    ASSERT_TRUE(app.OnAppCommand(32732, nullptr));
    auto* first = dynamic_cast<CDlgImageLayer*>(app.m_pDlgImageLayer);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->m_list->GetItemCount(), 0);
    // The picture is added to the layer and not through the dialog, so the list can only learn of
    // it when the second command refills it.
    ASSERT_TRUE(theImageLayer->AddImage(jpeg.c_str(), V(0, 1), V(1, 0)));
    // Hidden, not destroyed: the second command must show the same object again instead of making
    // another.
    first->hide();
    ASSERT_TRUE(app.OnAppCommand(32732, nullptr));
    EXPECT_EQ(app.m_pDlgImageLayer, first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->m_list->GetItemCount(), 1);
}

} // namespace
