/*
 * Edits the stored defaults of new markers: name, icon, whether a pop-up opens, and its text. The
 * first three have controls that OnInitDialog fills and TakeFields reads. The pop-up text has
 * none; it lives in m_strInfo and is changed through a separate HTML window. Nothing is stored
 * until OK, when the base class calls WriteKeys.
 */
#include "planview/DlgDefMarker.h"

#include "opt/RegFile.h"
#include "planview/DIMarker.h"
#include "planview/DialogControls.h"
#include "planview/DlgHtmlEdit.h"
#include "webfetch/CmbThumbpinImages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace planview_dlg;

CDlgDefMarker::CDlgDefMarker(QWidget* parent) : CDlgDefBase(IDD, "标注缺省设置", parent)
{
    CRegFile* reg = theRegFilePlanview;
    m_strName = reg ? reg->GetString("MkNme", "标注") : CString("标注");
    m_nThumb = reg ? int(reg->GetLong("MkThm", 1)) : 1;
    m_bPopup = reg ? reg->GetBool("MkIfEn", 1) : 1;
    m_strInfo = reg ? reg->GetString("MkInfo", CDIMarker::DEFAULT_POPUP) : CString(CDIMarker::DEFAULT_POPUP);
    m_name = MakeEdit(this, 1339);
    m_form->addRow(Q("名称"), m_name);
    m_thumb = new CCmbThumbpinImages(this, 1216);
    m_form->addRow(Q("图标"), m_thumb);
    m_popup = MakeCheck(this, 1292, "弹出窗口");
    m_form->addRow(m_popup);
    m_form->addRow(MakeButton(this, this, IDC_POPUP_EDIT, "弹窗内容设置"));
    AddButtons();
}

BOOL CDlgDefMarker::OnInitDialog()
{
    Show(m_name, m_strName);
    m_thumb->SetCurSel(m_nThumb);
    m_popup->setChecked(m_bPopup);
    return TRUE;
}

BOOL CDlgDefMarker::OnCommand(UINT id)
{
    if (id == IDC_POPUP_EDIT) {
        OnEditPopup();
        return TRUE;
    }
    return CDlgDefBase::OnCommand(id);
}

void CDlgDefMarker::OnEditPopup()
{
    // Brings m_strName up to date first, so the HTML window receives the name as typed now and not
    // as it was loaded.
    TakeFields();
    CDlgHtmlEdit dlg(m_strName, m_strInfo, 1, this);
    dlg.DoModal();
    // The text is kept however the window was closed; it is written on OK.
    if (dlg.m_strText != m_strInfo)
        m_strInfo = dlg.m_strText;
}

bool CDlgDefMarker::TakeFields()
{
    m_strName = Text(m_name);
    m_nThumb = m_thumb->GetCurSel();
    m_bPopup = m_popup->isChecked();
    return true;
}

void CDlgDefMarker::WriteKeys()
{
    CRegFile* reg = theRegFilePlanview;
    reg->SetString("MkNme", m_strName);
    reg->SetLong("MkThm", m_nThumb);
    reg->SetBool("MkIfEn", m_bPopup);
    // TakeFields does not touch this value; it is either the text loaded by the constructor or the
    // one left by OnEditPopup. Cancelling this dialog drops such an edit.
    reg->SetString("MkInfo", m_strInfo);
}
