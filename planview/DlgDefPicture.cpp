/*
 * Edits the stored default name and picture of picture items. The picture control holds the chosen
 * path itself, so only the name passes through TakeFields.
 */
#include "planview/DlgDefPicture.h"

#include "opt/Option.h"
#include "opt/RegFile.h"
#include "planview/DialogControls.h"
#include "planview/StcDIPictue.h"

#include <QFormLayout>
#include <QLineEdit>

using namespace planview_dlg;

CDlgDefPicture::CDlgDefPicture(QWidget* parent) : CDlgDefBase(IDD, "图片缺省设置", parent)
{
    CRegFile* reg = theRegFilePlanview;
    const CString folder = theOption ? theOption->m_strExePath : CString();
    // Joined without adding a separator, so the folder has to end in one. With no options object
    // the path is relative.
    const CString path = folder + "images/logo.png";
    m_strName = reg ? reg->GetString("PicNm", "图片") : CString("图片");
    m_name = MakeEdit(this, 1339);
    m_form->addRow(Q("名称"), m_name);
    m_stcPicture = new CStcDIPictue(this, 1524);
    m_stcPicture->setObjectName(ControlName(1524));
    m_stcPicture->setMinimumSize(160, 100);
    m_form->addRow(m_stcPicture);
    m_stcPicture->Load(reg ? reg->GetString("PicPt", path) : path);
    AddButtons();
}

BOOL CDlgDefPicture::OnInitDialog()
{
    Show(m_name, m_strName);
    return TRUE;
}

bool CDlgDefPicture::TakeFields()
{
    m_strName = Text(m_name);
    return true;
}

void CDlgDefPicture::WriteKeys()
{
    CRegFile* reg = theRegFilePlanview;
    reg->SetString("PicNm", m_strName);
    // Taken from the control, so it follows whatever picture the control holds when OK is pressed.
    reg->SetString("PicPt", m_stcPicture->m_strPath);
}
