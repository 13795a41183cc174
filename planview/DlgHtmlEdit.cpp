/*
 * Lets the user view or edit one HTML text, held in m_strText, which passes between an edit
 * control, an optional web preview and the dialogs for the contact cards in it. The edit control
 * runs ahead of m_strText while the user types, so TakeText must pull its content in before a
 * command reads m_strText, and ShowText pushes a replaced text out to both views. One of the two
 * views is shown at a time, and the profile remembers the last choice.
 */
#include "planview/DlgHtmlEdit.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppProfile.h"
#include "basekit/EditEx.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "opt/WebParts.h"
#include "planview/AddrContact.h"
#include "planview/DlgAddrbook.h"
#include "planview/DlgContact.h"
#include "planview/DialogControls.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QMenuBar>
#include <QStackedLayout>
#include <QStringDecoder>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

using namespace planview_dlg;

namespace {

// One asker serves the whole program, so a set one applies to each dialog until it is replaced.
CDlgHtmlEdit::FileAsker& FileAskerSlot()
{
    static CDlgHtmlEdit::FileAsker asker;
    return asker;
}

} // namespace

CDlgHtmlEdit::FileAsker CDlgHtmlEdit::SetFileAsker(FileAsker asker)
{
    // The slot is refilled right after the move, since a moved-from std::function has no specified
    // content.
    FileAsker previous = std::move(FileAskerSlot());
    FileAskerSlot() = std::move(asker);
    return previous;
}

CString CDlgHtmlEdit::PageText(const std::string& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
    // GBK text rarely passes as UTF-8: the bytes D6 D0, one GBK character, fail because D6
    // announces a continuation byte and D0 is not one. Plain ASCII passes and is taken unchanged.
    if (!utf8.hasError())
        return CString(bytes.c_str(), int(bytes.size()));
    return ConvertGBKToUtf8(bytes.c_str());
}

CDlgHtmlEdit::CDlgHtmlEdit(const char* title, const char* html, int mode, QWidget* parent)
    : CDialogEx(IDD, parent), m_strText(html), m_strTitle(title), m_nMode(mode)
{
    setSizeGripEnabled(true);
    resize(480, 360);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    if (m_nMode == 1) {
        m_sysMenu = new QMenuBar(this);
        auto add = [this](UINT id, const char* text) {
            QAction* action = m_sysMenu->addAction(Q(text));
            action->setData(id);
            action->setObjectName(QStringLiteral("sc%1").arg(id));
            connect(action, &QAction::triggered, this, [this, id] { OnSysCommand(id); });
        };
        add(SC_EDIT, "编辑");
        add(SC_PREVIEW, "预览");
        m_sysMenu->addSeparator();
        add(SC_TEMPLATE, "模板编辑器");
        top->setMenuBar(m_sysMenu);
    }
    auto* stack = new QWidget(this);
    auto* layout = new QStackedLayout(stack);
    // StackAll leaves the visibility of the pages to explicit hide() and show() calls; the default
    // mode would show just the layout's current page.
    layout->setStackingMode(QStackedLayout::StackAll);
    m_edit = new CEditEx(stack);
    m_edit->setObjectName(ControlName(1355));
    m_edit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_edit->AddMenu(ID_IMPORT, "导入...");
    connect(m_edit, &CEditEx::commandChosen, this, [this](UINT id) {
        if (id == ID_IMPORT)
            OnImport();
    });
    // Without the web library the text is edited without its preview.
    m_pHtmlView = WebParts() ? WebParts()->NewPopupView(stack) : nullptr;
    layout->addWidget(m_edit);
    if (m_pHtmlView)
        layout->addWidget(m_pHtmlView->Widget());
    top->addWidget(stack);
}

CDlgHtmlEdit::~CDlgHtmlEdit() = default;

BOOL CDlgHtmlEdit::OnCommand(UINT id)
{
    if (id == ID_IMPORT) {
        OnImport();
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}

BOOL CDlgHtmlEdit::OnInitDialog()
{
    if (theRes)
        SetWindowIcon(this, theRes->m_hLogoIcon);
    if (m_pHtmlView) {
        m_pHtmlView->LoadUrl(QUrl(QStringLiteral("about:blank")));
        m_pHtmlView->SetHtmlData(m_strText);
    }
    m_edit->SetWindowText(m_strText);
    const int preview = OpenAppProfile()->value(PROFILE_KEY, 1).toInt();
    // Mode 0 starts on the page whatever the profile says; mode 1 starts on the edit unless the
    // stored value is 1, which is also the default. With no preview the edit is shown in either
    // mode.
    if ((m_nMode == 1 && preview != 1) || !m_pHtmlView) {
        if (m_pHtmlView)
            m_pHtmlView->Widget()->hide();
        m_edit->show();
    } else {
        m_edit->hide();
        m_pHtmlView->Widget()->show();
    }
    setWindowTitle(Q(m_strTitle));
    return TRUE;
}

void CDlgHtmlEdit::TakeText()
{
    // The edit keeps line ends as LF: a text the user did not change keeps
    // its own, an edited one gets the CR LF of the system's edit control.
    CString edited = m_edit->GetWindowText();
    // The comparison is made with LF on both sides: a stored "a\r\nb" becomes "a\nb" and equals an
    // untouched edit, so m_strText keeps its CR LF.
    CString unix = m_strText;
    unix.Replace("\r\n", "\n");
    if (edited == unix)
        return;
    // Folding to LF first keeps an existing CR LF from turning into CR CR LF in the next step.
    edited.Replace("\r\n", "\n");
    edited.Replace("\n", "\r\n");
    m_strText = edited;
}

void CDlgHtmlEdit::ShowText()
{
    if (m_pHtmlView)
        m_pHtmlView->SetHtmlData(m_strText);
    m_edit->SetWindowText(m_strText);
}

void CDlgHtmlEdit::OnSysCommand(UINT id)
{
    switch (id) {
    case SC_EDIT:
        m_edit->show();
        if (m_pHtmlView)
            m_pHtmlView->Widget()->hide();
        OpenAppProfile()->setValue(PROFILE_KEY, 0);
        break;
    case SC_PREVIEW:
        if (!m_pHtmlView)
            break;
        TakeText();
        m_pHtmlView->SetHtmlData(m_strText);
        m_edit->hide();
        m_pHtmlView->Widget()->show();
        OpenAppProfile()->setValue(PROFILE_KEY, 1);
        break;
    case SC_TEMPLATE: OnTemplateEditor(); break;
    default: break;
    }
}

void CDlgHtmlEdit::OnCancel()
{
    if (m_nMode == 1)
        TakeText();
    CDialogEx::OnCancel();
}

void CDlgHtmlEdit::OnImport()
{
    CString path;
    if (FileAskerSlot()) {
        path = FileAskerSlot()();
    } else {
        QFileDialog dlg(this);
        dlg.setOption(QFileDialog::DontUseNativeDialog);
        dlg.setFileMode(QFileDialog::ExistingFile);
        if (dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
            path = dlg.selectedFiles().first().toUtf8().constData();
    }
    if (path.IsEmpty())
        return;
    std::ifstream in(path.GetString(), std::ios::binary);
    std::ostringstream bytes;
    if (in)
        bytes << in.rdbuf();
    // An empty file is not an error: copying nothing sets the fail bit on bytes, not on in, so the
    // text becomes empty. A file that cannot be opened fails the first test.
    if (!in || in.bad()) {
        CString text;
        text.Format("无法打开文件 %s", path.GetString());
        AfxMessageBox(text, MB_ICONEXCLAMATION);
        return;
    }
    m_strText = PageText(bytes.str());
    ShowText();
}

void CDlgHtmlEdit::OnTemplateEditor()
{
    TakeText();
    ADDR_CONTACTS contacts;
    // The marker must be the very first thing in the text; even one leading space leaves contacts
    // empty and ends in the message below.
    if (m_strText.Find("<!ADDRBOOK>") == 0)
        ParseAddrTemplate(m_strText, contacts);
    // A text without a complete card is no template either: the book must
    // not open on the stored contacts and empty the text.
    if (contacts.empty()) {
        AfxMessageBox("未找到可识别模板!");
        return;
    }
    if (contacts.size() == 1) {
        CDlgContact dlg(this);
        dlg.m_strName = contacts[0]->name;
        dlg.m_strContact = contacts[0]->contact;
        dlg.m_strPhoto = contacts[0]->photo;
        if (dlg.DoModal() != IDOK)
            return;
        contacts[0]->name = dlg.m_strName;
        contacts[0]->contact = dlg.m_strContact;
        contacts[0]->photo = dlg.m_strPhoto;
    } else {
        CDlgAddrbook book(this);
        // The book works on copies, so closing it without a change leaves contacts as parsed.
        // m_bChanged, not the DoModal result, decides whether they are taken over.
        for (const auto& c : contacts)
            book.m_vContacts.push_back(std::make_unique<ADDR_CONTACT>(*c));
        book.DoModal();
        if (!book.m_bChanged)
            return;
        contacts.swap(book.m_vContacts);
    }
    if (RebuildAddrTemplate(m_strText, contacts))
        ShowText();
}

int HtmlEdit(const char* title, CString& html, int mode, QWidget* parent)
{
    CDlgHtmlEdit dlg(title, html, mode, parent);
    // The caller's html is written only after OK and a real difference, so a return of 0 means it
    // is untouched.
    if (dlg.DoModal() == IDOK && dlg.m_strText != html) {
        html = dlg.m_strText;
        return 1;
    }
    return 0;
}
