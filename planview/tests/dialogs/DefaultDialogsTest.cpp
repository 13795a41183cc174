// The default-style dialogs of new items: the item profile's keys shown,
// written on OK, untouched on Cancel.

#include "planview/DIMarker.h"
#include "planview/DlgDefLines.h"
#include "planview/DlgDefMarker.h"
#include "planview/DlgDefPicture.h"
#include "planview/DlgDefPolygon.h"
#include "planview/DlgDefText.h"
#include "planview/DlgHtmlEdit.h"
#include "planview/StcDIPictue.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/EditEx.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "testing/Testing.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace ts = testing_support;

TEST(DlgDefLines, ShowsTheDefaultsOfAnEmptyProfileAndWritesThemOnOkOnly)
{
    ScopedRegFiles regs;
    {
        // Nothing is stored yet, so each value shown here is the dialog's own default.
        CDlgDefLines dlg;
        ShowAndSettle(dlg);
        EXPECT_EQ(dlg.windowTitle(), "折线缺省设置");
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "折线");
        EXPECT_EQ(Control<CStcColor>(&dlg, 1521)->m_color.GetValue(), 0xff00ff00u);
        EXPECT_EQ(Control<CStcColor>(&dlg, 1525)->m_color.GetValue(), 0xffff0000u);
        EXPECT_EQ(Control<QComboBox>(&dlg, 1210)->currentText(), "1");
        EXPECT_EQ(Control<QComboBox>(&dlg, 1212)->currentIndex(), 1);
        // The first entry means no line, so an entry's index equals its width: index 1 shows "1",
        // and choosing index 0 below stores a width of 0.
        EXPECT_EQ(Control<QComboBox>(&dlg, 1210)->itemText(0), "无");
        Control<QLineEdit>(&dlg, 1339)->setText("x");
        dlg.reject();
    }
    // The fallback differs from both the default and the typed text, so getting it back shows that
    // Cancel wrote no key.
    EXPECT_EQ(regs.m_planview.GetString("LNme", "none"), CString("none"));
    {
        CDlgDefLines dlg;
        ShowAndSettle(dlg);
        Control<QLineEdit>(&dlg, 1339)->setText("路线");
        Control<CStcColor>(&dlg, 1521)->SetColor(Gdiplus::Color(0xff102030));
        Control<QComboBox>(&dlg, 1212)->setCurrentIndex(0);
        // OK is sent as a command, which stores the values and closes the dialog with IDOK as its
        // result.
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.result(), IDOK);
    }
    EXPECT_EQ(regs.m_planview.GetString("LNme", ""), CString("路线"));
    EXPECT_EQ(regs.m_planview.GetColor("LLClr", {}).GetValue(), 0xff102030u);
    // This colour was not touched in the dialog, yet OK stores it, so the profile then also holds
    // the defaults that were shown.
    EXPECT_EQ(regs.m_planview.GetColor("LPClr", {}).GetValue(), 0xffff0000u);
    EXPECT_EQ(regs.m_planview.GetLong("LLWid", -1), 1);
    EXPECT_EQ(regs.m_planview.GetLong("LPWid", -1), 0);
}

TEST(DlgDefPolygon, ReadsTheStoredValuesAndWritesThemBack)
{
    ScopedRegFiles regs;
    // Only two keys are stored beforehand; the name and line colour still have to show their
    // defaults beside them.
    regs.m_planview.SetBool("PLFil", 0);
    regs.m_planview.SetColor("PFClr", Gdiplus::Color(0x11223344));
    CDlgDefPolygon dlg;
    ShowAndSettle(dlg);
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "区域");
    EXPECT_FALSE(Control<QCheckBox>(&dlg, 1118)->isChecked());
    EXPECT_EQ(Control<CStcColor>(&dlg, 1514)->m_color.GetValue(), 0x11223344u);
    EXPECT_EQ(Control<CStcColor>(&dlg, 1521)->m_color.GetValue(), 0xff00ff00u);
    Control<QCheckBox>(&dlg, 1118)->setChecked(true);
    // The index itself is stored as the width, so entry 4 comes back as 4.
    Control<QComboBox>(&dlg, 1210)->setCurrentIndex(4);
    dlg.OnCommand(IDOK);
    EXPECT_EQ(regs.m_planview.GetBool("PLFil", 0), 1);
    EXPECT_EQ(regs.m_planview.GetLong("PLWid", 0), 4);
    EXPECT_EQ(regs.m_planview.GetString("PLNme", ""), CString("区域"));
    EXPECT_EQ(regs.m_planview.GetColor("PFClr", {}).GetValue(), 0x11223344u);
}

TEST(DlgDefText, CancelLeavesTheTextAndOkWritesEveryKey)
{
    ScopedRegFiles regs;
    {
        CDlgDefText dlg;
        ShowAndSettle(dlg);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1355)->text(), "计算机abc123ABC");
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "文本");
        EXPECT_EQ(dlg.m_stcFont->m_nSize, 12);
        EXPECT_EQ(dlg.m_stcFont->m_color.GetValue(), 0xffc80000u);
        EXPECT_EQ(Control<QComboBox>(&dlg, 1215)->count(), 11);
        Control<QLineEdit>(&dlg, 1355)->setText("changed");
        dlg.reject();
    }
    // The fallback shows that the key is still missing after Cancel, which a check against the
    // default text could not tell.
    EXPECT_EQ(regs.m_planview.GetString("TextText", "unset"), CString("unset"));
    {
        CDlgDefText dlg;
        ShowAndSettle(dlg);
        Control<QLineEdit>(&dlg, 1355)->setText("新文字");
        Control<QComboBox>(&dlg, 1215)->setCurrentIndex(5);
        // The size is set on the font control directly, so OK must read the font from that control
        // when it stores the key.
        dlg.m_stcFont->m_nSize = 20;
        dlg.OnCommand(IDOK);
    }
    EXPECT_EQ(regs.m_planview.GetString("TextText", ""), CString("新文字"));
    EXPECT_EQ(regs.m_planview.GetLong("TextThumbSize", 0), 5);
    EXPECT_EQ(regs.m_planview.GetString("TextName", ""), CString("文本"));
    EXPECT_EQ(regs.m_planview.GetFont("TextFont", CGdiFont()).m_nSize, 20);
}

TEST(DlgDefPicture, StoresThePreviewsPath)
{
    ScopedRegFiles regs;
    const auto folder = ts::MakeTempFolder("def-picture");
    const std::string path = (folder / "p.png").string();
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    // The preview needs a real picture to load, so a small one is written to the temporary folder
    // first.
    ASSERT_TRUE(image.save(QString::fromStdString(path)));
    CDlgDefPicture dlg;
    ShowAndSettle(dlg);
    EXPECT_EQ(dlg.windowTitle(), "图片缺省设置");
    EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "图片");
    EXPECT_TRUE(dlg.m_stcPicture->m_strPath.Find("images/logo.png") >= 0);
    // Loading replaces the default logo's path in the preview, and OK stores whatever path the
    // preview holds at that moment.
    dlg.m_stcPicture->Load(path.c_str());
    dlg.OnCommand(IDOK);
    EXPECT_EQ(regs.m_planview.GetString("PicPt", ""), CString(path.c_str()));
    EXPECT_EQ(regs.m_planview.GetString("PicNm", ""), CString("图片"));
}

// Edits the text of the HTML window that opens next and closes it.
void EditNextHtmlWindow(const char* text)
{
    // The timer fires once an event loop runs, which is the modal window's own loop, so this has
    // to be called before the command that opens the window. The text pointer is kept until then;
    // the callers pass literals, which live long enough.
    QTimer::singleShot(0, [text] {
        auto* html = qobject_cast<CDlgHtmlEdit*>(QApplication::activeModalWidget());
        ASSERT_NE(html, nullptr);
        EXPECT_EQ(html->m_nMode, 1);
        html->m_edit->SetWindowText(text);
        // Closing through reject() still hands the text back to the marker dialog, as the check
        // after the command shows.
        html->reject();
    });
}

TEST(DlgDefMarker, KeepsAPopupTextEditedInTheHtmlWindowOnlyOnOk)
{
    ScopedRegFiles regs;
    {
        CDlgDefMarker dlg;
        ShowAndSettle(dlg);
        EXPECT_EQ(dlg.windowTitle(), "标注缺省设置");
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1339)->text(), "标注");
        EXPECT_TRUE(Control<QCheckBox>(&dlg, 1292)->isChecked());
        EXPECT_EQ(dlg.m_nThumb, 1);
        EXPECT_EQ(dlg.m_strInfo, CString(CDIMarker::DEFAULT_POPUP));
        EditNextHtmlWindow("<b>cancelled</b>");
        dlg.OnCommand(CDlgDefMarker::IDC_POPUP_EDIT);
        // The edited text now sits in the dialog only. Cancelling drops it, and the missing key
        // below confirms that nothing reached the profile.
        EXPECT_EQ(dlg.m_strInfo, CString("<b>cancelled</b>"));
        dlg.reject();
    }
    EXPECT_EQ(regs.m_planview.GetString("MkInfo", "unset"), CString("unset"));
    {
        CDlgDefMarker dlg;
        ShowAndSettle(dlg);
        EditNextHtmlWindow("<b>kept</b>");
        dlg.OnCommand(CDlgDefMarker::IDC_POPUP_EDIT);
        Control<QCheckBox>(&dlg, 1292)->setChecked(false);
        dlg.OnCommand(IDOK);
    }
    EXPECT_EQ(regs.m_planview.GetString("MkInfo", ""), CString("<b>kept</b>"));
    // The fallback is 1, so reading 0 shows that the cleared box was really stored.
    EXPECT_EQ(regs.m_planview.GetBool("MkIfEn", 1), 0);
    EXPECT_EQ(regs.m_planview.GetString("MkNme", ""), CString("标注"));
}

} // namespace
