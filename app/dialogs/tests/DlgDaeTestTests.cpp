/*
 * Runs the COLLADA preview dialog on small model files and checks its Direct3D and OpenGL
 * previews, its three trees and its info text. One global environment creates both renderer
 * applications before the first test and frees them after the last, so the tests share them. Each
 * test opens its dialog through Opened, which loads a file and waits for the window, then reads
 * and drives the dialog's own members. Two of the tests load a second file into the open dialog to
 * see the first model replaced or dropped.
 */
#include "app/dialogs/DlgDaeTest.h"

#include "3d/OglNode.h"
#include "3d/OglStcModel.h"
#include "3d/OglTreNode.h"
#include "3d/OpenGL.h"
#include "3d/TreCtrlDAE.h"
#include "scenecore/DXApp.h"
#include "scenecore/StcModel.h"
#include "scenecore/TreNode.h"

#include "testing/Testing.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

class DialogEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Both globals must stand before a test builds a dialog, since each dialog holds both
        // previews whichever one is visible.
        theOglApp = new COglApp;
        theOglApp->Create(nullptr);
        DirectX::the3dApp = new DirectX::CDXApp;
        DirectX::the3dApp->Create(nullptr);
    }
    void TearDown() override
    {
        delete DirectX::the3dApp;
        DirectX::the3dApp = nullptr;
        // OpenGL is shut down while the object still exists; after the delete there would be
        // nothing left to call.
        theOglApp->DestroyOpenGL();
        delete theOglApp;
        theOglApp = nullptr;
    }
};
// The call runs while globals are initialised, before the tests start. GoogleTest takes ownership
// of the environment and deletes it, so nothing here may do so.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

CString Model(const char* name)
{
    return CString((testing_support::SourceFolder().parent_path() / "3d" / "tests" / "data" / "dae" / name).string());
}

std::string Info(const CDlgDaeTest& dialog)
{
    return dialog.m_pInfo->toPlainText().toStdString();
}

// The dialog with the file as its model test file.
struct Opened {
    explicit Opened(const CString& path) : dialog()
    {
        dialog.LoadModel(path);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    }
    CDlgDaeTest dialog;
};

TEST(DlgDaeTest, OpensOnDirect3DAndSwitchesToOpenGLWithoutReloading)
{
    Opened o(Model("two_effects.dae"));
    CDlgDaeTest& d = o.dialog;
    EXPECT_TRUE(d.m_pStcD3D->isVisible());
    EXPECT_TRUE(d.m_pTreeD3D->isVisible());
    EXPECT_FALSE(d.m_pStcOgl->isVisible());
    EXPECT_FALSE(d.m_pTreeOgl->isVisible());
    ASSERT_EQ(d.m_pTreeD3D->topLevelItemCount(), 1);
    ASSERT_EQ(d.m_pTreeDae->topLevelItemCount(), 6);
    // The address is kept to compare after the switch: the same pointer shows that the model was
    // not built again.
    COglNode* model = d.m_pStcOgl->GetModel();
    ASSERT_TRUE(model);

    d.m_pRenderer->setCurrentIndex(1);
    EXPECT_FALSE(d.m_pStcD3D->isVisible());
    EXPECT_FALSE(d.m_pTreeD3D->isVisible());
    EXPECT_TRUE(d.m_pStcOgl->isVisible());
    EXPECT_TRUE(d.m_pTreeOgl->isVisible());
    EXPECT_EQ(d.m_pStcOgl->GetModel(), model);
    EXPECT_EQ(d.m_pTreeOgl->topLevelItem(0)->child(0)->text(0), "n1");
    // Values out of the two change nothing.
    d.ShowRenderer(2);
    EXPECT_TRUE(d.m_pStcOgl->isVisible());
}

TEST(DlgDaeTest, EachTreeDescribesItsSelectionAndAnEmptyAreaClearsIt)
{
    Opened o(Model("all_records.dae"));
    CDlgDaeTest& d = o.dialog;
    d.m_pTreeDae->setCurrentItem(d.m_pTreeDae->topLevelItem(2)->child(0));
    EXPECT_EQ(Info(d), "id: img1, name: Bricks");
    d.m_pTreeD3D->setCurrentItem(d.m_pTreeD3D->topLevelItem(0)->child(0));
    EXPECT_EQ(Info(d), "name: n1\nT: 1.000000,2.000000,3.000000\nS: 1.000000,1.000000,2.000000\n"
                       "R: \t0.000000,0.000000,1.000000 : 90.000000\n\t1.000000,0.000000,0.000000 : 45.000000");
    d.m_pRenderer->setCurrentIndex(1);
    d.m_pTreeOgl->setCurrentItem(d.m_pTreeOgl->topLevelItem(0)->child(0)->child(0));
    EXPECT_EQ(Info(d), "name: lib1\nS: 2.000000,2.000000,2.000000");
    // A click on the empty bottom of the COLLADA tree.
    QWidget* viewport = d.m_pTreeDae->viewport();
    // The click lands 3 pixels above the viewport's lower edge, so the tree's rows must end higher
    // than that for it to hit no item.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 3));
    EXPECT_EQ(Info(d), "");
}

TEST(DlgDaeTest, ReloadingReplacesTheModel)
{
    Opened o(Model("cube.dae"));
    CDlgDaeTest& d = o.dialog;
    const COglNode* first = d.m_pStcOgl->GetModel();
    ASSERT_TRUE(first);
    EXPECT_GT(first->m_fRadius, 0);
    d.LoadModel(Model("two_effects.dae"));
    ASSERT_TRUE(d.m_pStcOgl->GetModel());
    EXPECT_EQ(d.m_pTreeOgl->topLevelItem(0)->childCount(), 2);
}

class UnreadableFile : public ::testing::TestWithParam<const char*> {};

TEST_P(UnreadableFile, LeavesTheDialogEmptyAndSaysSo)
{
    // A good model goes in first, so the empty previews and trees below prove that a failed load
    // clears the old content.
    Opened o(Model("cube.dae"));
    CDlgDaeTest& d = o.dialog;
    ASSERT_TRUE(d.m_pStcOgl->GetModel());
    d.LoadModel(Model(GetParam()));
    EXPECT_FALSE(d.m_pStcOgl->GetModel());
    EXPECT_FALSE(d.m_pStcD3D->GetModel());
    EXPECT_EQ(d.m_pTreeOgl->topLevelItemCount(), 0);
    EXPECT_EQ(d.m_pTreeD3D->topLevelItemCount(), 0);
    // rfind from position 0 can match only at the start, so a result of 0 means the text begins
    // with these words; the rest of the message is left open.
    EXPECT_EQ(Info(d).rfind("无法读取模型文件 ", 0), 0u) << Info(d);
    // Both previews still paint (nothing).
    d.m_pRenderer->setCurrentIndex(1);
    // Gives the event loop 20 ms to deliver the paint events of the preview just shown, now
    // without a model.
    QTest::qWait(20);
}

INSTANTIATE_TEST_SUITE_P(Files, UnreadableFile, ::testing::Values("missing.dae", "no_scene.dae", "unclosed.dae"),
                         [](const auto& info) {
                             // A test name may not contain a dot, so "missing.dae" becomes
                             // "missing".
                             std::string name = info.param;
                             return name.substr(0, name.find('.'));
                         });

} // namespace
