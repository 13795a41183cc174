// The pop-up window of marker texts on the web engine: what it shows, what it
// refuses to run or fetch, the source editing, import and the card editor.

#include "planview/AddrContact.h"
#include "planview/DlgAddrbook.h"
#include "planview/DlgContact.h"
#include "planview/DlgHtmlEdit.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/AppProfile.h"
#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "opt/HtmlViewEx.h"
#include "testing/Testing.h"
#include "testing/WebEngineTesting.h"
#include "win/Codepage.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEngineScript>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

namespace ts = testing_support;

// The preview, a web view made by the web library.
QWebEngineView* View(CDlgHtmlEdit& dlg)
{
    // Null both when the dialog has no view and when the view's widget is not a web engine view.
    return dlg.m_pHtmlView ? qobject_cast<QWebEngineView*>(dlg.m_pHtmlView->Widget()) : nullptr;
}

// Call this straight after show(). A load that finished before the spy was connected is not seen,
// and the wait then runs its full 20 seconds. True means that the signal came, not that the page
// loaded without errors.
bool WaitForPage(CDlgHtmlEdit& dlg)
{
    QSignalSpy loaded(View(dlg), &QWebEngineView::loadFinished);
    return loaded.wait(20000);
}

QVariant Evaluate(CDlgHtmlEdit& dlg, const QString& script)
{
    // The application world is separate from the page's own scripts and still runs when JavaScript
    // is switched off for the page. With no answer within five seconds the result is an invalid
    // QVariant, whose toInt() is 0.
    return testing_support::PageAnswer(View(dlg)->page(), script, 5000, QWebEngineScript::ApplicationWorld)
        .value_or(QVariant());
}

TEST(HtmlEdit, ViewingModeShowsOnlyThePage)
{
    // Mode 0 is for viewing: neither a system menu nor a menu bar is made, and the source edit
    // stays hidden. Mode 1, used in the tests below, allows editing.
    CDlgHtmlEdit dlg("标注", "<p>hello</p>", 0, nullptr);
    ShowAndSettle(dlg);
    EXPECT_EQ(dlg.windowTitle(), "标注");
    EXPECT_EQ(dlg.SystemMenu(), nullptr);
    EXPECT_TRUE(dlg.findChildren<QMenuBar*>().isEmpty());
    EXPECT_TRUE(View(dlg)->isVisible());
    EXPECT_FALSE(dlg.m_edit->isVisible());
    dlg.reject();
}

TEST(HtmlEdit, EditingModeRemembersSourceOrPreview)
{
    // A value left in the profile would decide which pane opens first. Without one the dialog
    // starts with the preview.
    OpenAppProfile()->remove(CDlgHtmlEdit::PROFILE_KEY);
    {
        CDlgHtmlEdit dlg("t", "<p>a</p>", 1, nullptr);
        ShowAndSettle(dlg);
        ASSERT_NE(dlg.SystemMenu(), nullptr);
        QStringList entries;
        for (QAction* a : dlg.SystemMenu()->actions())
            entries << (a->isSeparator() ? "-" : a->text());
        EXPECT_EQ(entries, QStringList({"编辑", "预览", "-", "模板编辑器"}));
        EXPECT_TRUE(View(dlg)->isVisible());
        dlg.OnSysCommand(CDlgHtmlEdit::SC_EDIT);
        EXPECT_TRUE(dlg.m_edit->isVisible());
        EXPECT_FALSE(View(dlg)->isVisible());
        // The text is set with bare "\n" so that the conversion on closing can be seen.
        dlg.m_edit->SetWindowText("<p>b</p>\n<p>c</p>");
        dlg.reject();
        // Closing takes the edited text, with the line ends of the system's edit.
        EXPECT_EQ(dlg.m_strText, CString("<p>b</p>\r\n<p>c</p>"));
    }
    // Source is stored as 0 and preview as 1. The next dialog must open in source because of this
    // value alone, as it is given the same arguments as the first.
    EXPECT_EQ(OpenAppProfile()->value(CDlgHtmlEdit::PROFILE_KEY).toInt(), 0);
    {
        CDlgHtmlEdit dlg("t", "<p>a</p>", 1, nullptr);
        ShowAndSettle(dlg);
        EXPECT_TRUE(dlg.m_edit->isVisible());
        dlg.OnSysCommand(CDlgHtmlEdit::SC_PREVIEW);
        EXPECT_FALSE(dlg.m_edit->isVisible());
        dlg.reject();
    }
    EXPECT_EQ(OpenAppProfile()->value(CDlgHtmlEdit::PROFILE_KEY).toInt(), 1);
    // The window ended without OK leaves the caller's text.
    CString html = "<p>x</p>";
    // HtmlEdit runs a modal loop, so the edit is queued first and finds the dialog as the active
    // modal widget.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CDlgHtmlEdit*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->m_edit->SetWindowText("<p>y</p>");
        dlg->reject();
    });
    // The dialog takes the edited text even on reject, as checked above. The unchanged string
    // shows that HtmlEdit looks at the result before it hands anything back.
    EXPECT_EQ(HtmlEdit("t", html, 1, nullptr), 0);
    EXPECT_EQ(html, CString("<p>x</p>"));
}

TEST(HtmlEdit, APopupRunsNoScriptAndFetchesNothingRemote)
{
    QTcpServer server;
    // No port is given, so the system picks a free one; the page's addresses are built from it
    // afterwards.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied and each
        // socket counted.
        while (QTcpSocket* s = server.nextPendingConnection()) {
            ++connections;
            s->close();
        }
    });
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
    // The page tries a picture, a script's fetch and image, a frame and a style sheet. Each has
    // its own path on the local server, and any one of them reaching it would raise the count.
    const QString page = QStringLiteral("<html><head><title>orig</title></head><body>"
                                        "<img src='%1/picture.png'>"
                                        "<script>document.title='changed';fetch('%1/script');"
                                        "var i=new Image();i.src='%1/image';</script>"
                                        "<iframe src='%1/frame'></iframe>"
                                        "<link rel=stylesheet href='%1/style.css'>"
                                        "</body></html>")
                             .arg(base);
    CDlgHtmlEdit dlg("t", page.toUtf8().constData(), 0, nullptr);
    // Plain show() is used so that the event loop does not turn before WaitForPage has its spy in
    // place.
    dlg.show();
    ASSERT_TRUE(WaitForPage(dlg));
    // Requests may start after the load has finished, and the server in this process accepts
    // connections only while events are being handled.
    QTest::qWait(1000);
    // The script's first act is to change the title, so the old title shows that it never ran,
    // whatever happened to its requests.
    EXPECT_EQ(View(dlg)->title(), "orig");
    EXPECT_EQ(connections, 0);
    dlg.reject();
}

TEST(HtmlEdit, PicturesComeOnlyFromTheProgramsImagesFolder)
{
    // The folder name must end with a separator, as the file names are appended to it directly.
    const QString root = QString::fromUtf8(GetProgramFolder().GetString());
    QDir().mkpath(root + "images");
    QImage logo(30, 20, QImage::Format_ARGB32);
    logo.fill(Qt::blue);
    ASSERT_TRUE(logo.save(root + "images/logo.png"));
    // A proper picture outside the folder: if it fails to appear, that is not because the file is
    // missing or broken.
    ASSERT_TRUE(logo.save(root + "outside.png"));
    // The dialog replaces the $$ROOT_DATA$$ mark with the program's folder. Picture c begins with
    // the permitted folder and climbs out through "..", so comparing the start of the unresolved
    // path would let it in.
    CDlgHtmlEdit dlg("t",
                     "<img id=a src='$$ROOT_DATA$$images/logo.png'><img id=b src='$$ROOT_DATA$$outside.png'>"
                     "<img id=c src='$$ROOT_DATA$$images/../outside.png'>",
                     0, nullptr);
    dlg.show();
    ASSERT_TRUE(WaitForPage(dlg));
    // A loaded picture reports its 30 pixels and a refused one 0. This first answer also shows
    // that scripts are being answered, since a missing answer would read as 0 too.
    EXPECT_EQ(Evaluate(dlg, "document.getElementById('a').naturalWidth").toInt(), 30);
    EXPECT_EQ(Evaluate(dlg, "document.getElementById('b').naturalWidth").toInt(), 0);
    EXPECT_EQ(Evaluate(dlg, "document.getElementById('c').naturalWidth").toInt(), 0);
    dlg.reject();
}

TEST(HtmlEdit, ImportTakesUtf8OrGbkPages)
{
    const auto folder = ts::MakeTempFolder("html-import");
    const std::string utf8 = "<p>青岛 utf8</p>";
    ts::WriteFileBytes(folder / "u.html", std::vector<unsigned char>(utf8.begin(), utf8.end()));
    // The same two letters take six bytes in UTF-8 and four in code page 936. Neither page
    // declares a charset, so the import has to tell them apart by their bytes.
    const std::string gbk = win::Utf8ToCp936("<p>青岛 gbk</p>");
    ts::WriteFileBytes(folder / "g.html", std::vector<unsigned char>(gbk.begin(), gbk.end()));
    CString answer;
    // Stands in for the file dialog. The lambda refers to the local variable, so each import takes
    // the path that is in it at that moment.
    auto previous = CDlgHtmlEdit::SetFileAsker([&] { return answer; });
    CDlgHtmlEdit dlg("t", "", 1, nullptr);
    ShowAndSettle(dlg);
    // The caller owns the menu that is built here, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(dlg.m_edit->BuildContextMenu());
    EXPECT_EQ(menu->actions().last()->text(), "导入...");
    answer = (folder / "u.html").string().c_str();
    dlg.OnImport();
    EXPECT_EQ(dlg.m_strText, CString("<p>青岛 utf8</p>"));
    answer = (folder / "g.html").string().c_str();
    // The second import goes through the edit's menu command instead of a direct call, which also
    // checks that the command reaches the dialog.
    dlg.m_edit->SendCommand(CDlgHtmlEdit::ID_IMPORT);
    EXPECT_EQ(dlg.m_strText, CString("<p>青岛 gbk</p>"));
    EXPECT_EQ(dlg.m_edit->GetWindowText(), CString("<p>青岛 gbk</p>"));
    // The asker is shared by the whole class and refers to a local of this test, so it must be put
    // back before the test ends.
    CDlgHtmlEdit::SetFileAsker(previous);
    dlg.reject();
}

TEST(HtmlEdit, TemplateEditorOpensTheContactDialogOrTheBook)
{
    ScopedOption option("html-template");
    ScopedRegFiles regs;
    ADDR_CONTACT a{"A", "a1", "", "", "p.png", 0}, b{"B", "b1", "", "", "p.png", 0};
    {
        CDlgHtmlEdit dlg("t", BuildAddrCard(a), 1, nullptr);
        ShowAndSettle(dlg);
        // Opening the editor blocks in a modal loop, so the answer is queued beforehand. A text
        // with a single card leads to the contact dialog.
        QTimer::singleShot(0, [] {
            auto* contact = qobject_cast<CDlgContact*>(QApplication::activeModalWidget());
            ASSERT_NE(contact, nullptr);
            EXPECT_EQ(Control<QLineEdit>(contact, 1339)->text(), "A");
            Control<QLineEdit>(contact, 1339)->setText("Z");
            contact->OnCommand(IDOK);
        });
        dlg.OnSysCommand(CDlgHtmlEdit::SC_TEMPLATE);
        // The card is rebuilt from the contact: the name changes from A to Z and the other fields
        // are carried over. Both the stored text and the edit must show it.
        ADDR_CONTACT z = a;
        z.name = "Z";
        EXPECT_EQ(dlg.m_strText, BuildAddrCard(z));
        EXPECT_EQ(dlg.m_edit->GetWindowText(), BuildAddrCard(z));
        dlg.reject();
    }
    {
        // With more than one card the address book opens instead. Closing it with reject leaves
        // both cards as they were, including the line break between them.
        const CString two = BuildAddrCard(a) + "\r\n" + BuildAddrCard(b);
        CDlgHtmlEdit dlg("t", two, 1, nullptr);
        ShowAndSettle(dlg);
        // Starts at a number no list can have, so the check below fails if the book never opened.
        int rows = -1;
        QTimer::singleShot(0, [&] {
            auto* book = qobject_cast<CDlgAddrbook*>(QApplication::activeModalWidget());
            ASSERT_NE(book, nullptr);
            rows = book->m_list->GetItemCount();
            book->reject();
        });
        dlg.OnSysCommand(CDlgHtmlEdit::SC_TEMPLATE);
        EXPECT_EQ(rows, 2);
        EXPECT_EQ(dlg.m_strText, two);
        dlg.reject();
    }
    // The second text begins like a card but breaks off. It is treated like a text with no card at
    // all: one message, and the text stays unchanged.
    for (const char* text : {"<p>no card</p>", "<!ADDRBOOK><table><!PIC>broken"}) {
        ts::ScopedMessageBoxAnswers answers;
        CDlgHtmlEdit dlg("t", text, 1, nullptr);
        ShowAndSettle(dlg);
        dlg.OnSysCommand(CDlgHtmlEdit::SC_TEMPLATE);
        ASSERT_EQ(answers.Asked().size(), 1u) << text;
        EXPECT_EQ(answers.Asked()[0].text, CString("未找到可识别模板!"));
        EXPECT_EQ(dlg.m_strText, CString(text));
        dlg.reject();
    }
}

} // namespace
