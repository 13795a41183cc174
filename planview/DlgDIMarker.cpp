/*
 * Edits a map marker's icon, popup, annotation, font and position live. A field change runs
 * OnFieldChanged, which stores the fields through TakeAll and then does the extra work an icon or
 * position needs before the repaint. The font comes back through OnPickerChanged, and the popup
 * text through a modal dialog opened from OnCommand.
 */
#include "planview/DlgDIMarker.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcFont.h"
#include "planview/ChildView.h"
#include "planview/DIMarker.h"
#include "planview/DialogControls.h"
#include "planview/DlgDefMarker.h"
#include "planview/DlgHtmlEdit.h"
#include "webfetch/CmbThumbpinImages.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <cfloat>

using namespace planview_dlg;

CDlgDIMarker::CDlgDIMarker(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "marker";
    setWindowTitle(Q("标注详细设置"));
    m_cmbThumb = new CCmbThumbpinImages(this, 1216);
    m_form->addRow(Q("图标"), m_cmbThumb);
    // Qt emits activated for a choice by the user, even of the entry already current, and not when
    // code sets the index.
    connect(m_cmbThumb, &QComboBox::activated, this, [this] { OnFieldChanged(1216); });
    AddCheck(1333, "弹出窗口");
    AddCheck(1360, "注记");
    AddEdit(1361, "注记文字");
    m_stcFont = new CStcFont(this, 1515);
    m_stcFont->setObjectName(ControlName(1515));
    m_stcFont->setMinimumSize(100, 24);
    m_stcFont->m_bShortDlg = 1;
    m_form->addRow(Q("字体"), m_stcFont);
    AddEdit(1331, "经度");
    AddEdit(1326, "纬度");
    m_form->addRow(MakeButton(this, this, IDC_POPUP_EDIT, "弹窗内容设置"));
    m_form->addRow(MakeButton(this, this, IDC_DEFAULTS, ":::"));
    AddButtons();
}

void CDlgDIMarker::ShowFields()
{
    auto* marker = dynamic_cast<CDIMarker*>(m_pItem);
    if (!marker)
        return;
    static_cast<CGdiFont&>(*m_stcFont) = marker->m_font;
    m_stcFont->CreateFontA();
    m_cmbThumb->SetCurSel(marker->m_nThumbType);
    Check(1333)->setChecked(marker->m_bPopup);
    Check(1360)->setChecked(marker->m_bAnnotation);
    Show(Edit(1361), marker->m_strAnnotation);
    ShowDouble(Edit(1331), marker->m_vPos.x);
    ShowDouble(Edit(1326), marker->m_vPos.y);
}

bool CDlgDIMarker::TakeFields(geodex::CDataExchange& dx)
{
    auto* marker = dynamic_cast<CDIMarker*>(m_pItem);
    if (!marker)
        return true;
    // Icon, check boxes and annotation text are stored before the numbers are read, so they stay
    // stored even when a coordinate fails and the result is false.
    marker->m_nThumbType = m_cmbThumb->GetCurSel();
    marker->m_bPopup = Check(1333)->isChecked();
    marker->m_bAnnotation = Check(1360)->isChecked();
    marker->m_strAnnotation = Text(Edit(1361));
    double lon = 0, lat = 0;
    if (dx.Double(Edit(1331), lon, -DBL_MAX, DBL_MAX))
        marker->m_vPos.x = lon;
    if (dx.Double(Edit(1326), lat, -DBL_MAX, DBL_MAX))
        marker->m_vPos.y = lat;
    return !dx.Failed();
}

void CDlgDIMarker::OnFieldChanged(UINT id)
{
    auto* marker = dynamic_cast<CDIMarker*>(m_pItem);
    if (!TakeAll() || !marker)
        return;
    // TakeAll has already put the chosen icon into m_nThumbType at this point, so ChangeMarker
    // must stay after it.
    if (id == 1216)
        marker->ChangeMarker();
    // Just the two coordinates move the marker, so other fields skip the recalculation; so does a
    // missing map.
    if ((id == 1331 || id == 1326) && the2dMap)
        the2dMap->RecalcPostion(marker);
    Refresh();
}

BOOL CDlgDIMarker::OnCommand(UINT id)
{
    if (id == IDC_POPUP_EDIT) {
        OnEditPopup();
        return TRUE;
    }
    if (id == IDC_DEFAULTS) {
        CDlgDefMarker dlg(this);
        dlg.DoModal();
        return TRUE;
    }
    return CDlgDIBase::OnCommand(id);
}

void CDlgDIMarker::OnEditPopup()
{
    auto* marker = dynamic_cast<CDIMarker*>(m_pItem);
    if (!marker)
        return;
    CDlgHtmlEdit dlg(marker->m_strName, marker->m_strPopup, 1, this);
    dlg.DoModal();
    // The text decides, not the result of DoModal: a different text is stored and repainted, while
    // an equal one leaves the item's modified flag alone.
    if (dlg.m_strText != marker->m_strPopup) {
        marker->m_strPopup = dlg.m_strText;
        Refresh();
    }
}

LRESULT CDlgDIMarker::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* marker = dynamic_cast<CDIMarker*>(m_pItem);
    if (id == 1515 && marker) {
        marker->m_font = *m_stcFont;
        marker->m_font.CreateFontA();
    }
    Refresh();
    return 1;
}
