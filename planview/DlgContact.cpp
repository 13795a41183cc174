/*
 * Copies three strings into two edit fields and a photo control when the dialog opens, and back
 * when OK is pressed. Cancel skips the copy back, so the members keep what the caller put in.
 */
#include "planview/DlgContact.h"

#include "planview/DialogControls.h"
#include "planview/StcDIPictue.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace planview_dlg;

CDlgContact::CDlgContact(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("通讯录"));
    auto* form = new QFormLayout(this);
    m_name = MakeEdit(this, 1339);
    m_contact = MakeEdit(this, 1343);
    form->addRow(Q("名字"), m_name);
    form->addRow(Q("地址"), m_contact);
    m_stcPhoto = new CStcDIPictue(this, 1352);
    m_stcPhoto->setObjectName(ControlName(1352));
    m_stcPhoto->setMinimumSize(120, 120);
    form->addRow(m_stcPhoto);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    form->addRow(buttons);
}

// Runs after the caller has filled the members, which is why the fields are not filled in the
// constructor.
BOOL CDlgContact::OnInitDialog()
{
    Show(m_name, m_strName);
    Show(m_contact, m_strContact);
    m_stcPhoto->Load(m_strPhoto);
    // OnOK() reads the path from here, so a photo left alone gives back the same path, whatever
    // Load() made of the file.
    m_stcPhoto->m_strPath = m_strPhoto;
    return TRUE;
}

void CDlgContact::OnOK()
{
    m_strName = Text(m_name);
    m_strContact = Text(m_contact);
    m_strPhoto = m_stcPhoto->m_strPath;
    EndDialog(IDOK);
}
