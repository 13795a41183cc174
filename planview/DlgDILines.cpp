/*
 * Edits a polyline's colours and widths and measures it, in whole or between vertices selected in
 * the list. ShowFields fills the form, computes the full length and hands the line to the list.
 * TakeFields sends the widths to the item but the check box state to the list, so that setting
 * does not go into the polyline. The selected length is computed when its button is pressed, not
 * when the selection changes.
 */
#include "planview/DlgDILines.h"

#include "geodex/Math.h"
#include "paintkit/StcColor.h"
#include "planview/DILines.h"
#include "planview/DialogControls.h"
#include "planview/ListLinePoints.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

using namespace planview_dlg;

CDlgDILines::CDlgDILines(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "dilines";
    setWindowTitle(Q("折线属性设置"));
    auto* line = dynamic_cast<CDILines*>(item);
    AddColor(1521, "线色", line ? line->m_clrLine : Gdiplus::Color());
    AddColor(1525, "点色", line ? line->m_clrPoint : Gdiplus::Color());
    AddWidthCombo(1210, "线宽");
    AddWidthCombo(1212, "点宽");
    QLineEdit* length = MakeEdit(this, 1336);
    QLineEdit* selected = MakeEdit(this, 1337);
    length->setReadOnly(true);
    selected->setReadOnly(true);
    m_form->addRow(Q("长度(km)"), length);
    m_form->addRow(Q("选中长度(km)"), selected);
    m_form->addRow(MakeButton(this, this, IDC_SELECTED_LENGTH, "计算选中点长度"));
    AddCheck(1136, "显选");
    AddButtons();
    m_list = new CListLinePoints(this);
    m_top->addWidget(m_list, 1);
}

void CDlgDILines::ShowFields()
{
    auto* line = dynamic_cast<CDILines*>(m_pItem);
    if (!line)
        return;
    Combo(1210)->setCurrentIndex(line->m_nLineWidth);
    Combo(1212)->setCurrentIndex(line->m_nPointWidth);
    m_fLength = float(CMath::CalculateLongness(line->m_vCoords));
    ShowFloat(Edit(1336), m_fLength);
    ShowFloat(Edit(1337), m_fSelLength);
    Check(1136)->setChecked(m_list->m_bViewSelected);
    SetIcon(DI_LINES);
    m_list->SetPoints(line);
}

bool CDlgDILines::TakeFields(geodex::CDataExchange&)
{
    auto* line = dynamic_cast<CDILines*>(m_pItem);
    if (!line)
        return true;
    line->m_nLineWidth = Combo(1210)->currentIndex();
    line->m_nPointWidth = Combo(1212)->currentIndex();
    m_list->m_bViewSelected = Check(1136)->isChecked();
    return true;
}

void CDlgDILines::OnFieldChanged(UINT id)
{
    // TakeAll comes first because it copies check box 1136 into m_bViewSelected, so the list is
    // told after its flag has changed. A field that does not parse stops everything here, the
    // repaint included.
    if (!TakeAll())
        return;
    if (id == 1136)
        m_list->OnViewSelectPoint();
    Refresh();
}

BOOL CDlgDILines::OnCommand(UINT id)
{
    if (id == IDC_SELECTED_LENGTH) {
        m_fSelLength = float(SelectedLength());
        ShowFloat(Edit(1337), m_fSelLength);
        return TRUE;
    }
    return CDlgDIBase::OnCommand(id);
}

double CDlgDILines::SelectedLength() const
{
    auto* line = dynamic_cast<CDILines*>(m_pItem);
    const std::vector<int> rows = m_list->GetSelectedRows();
    if (!line || rows.size() < 2)
        return 0;
    // Along the line from the first selected vertex to the last.
    const auto [first, last] = std::minmax_element(rows.begin(), rows.end());
    // Rows are used as vertex indices, so a row outside the coordinates gives 0 instead of an
    // invalid range.
    if (*first < 0 || size_t(*last) >= line->m_vCoords.size())
        return 0;
    // The end iterator is exclusive, hence the + 1: selected rows 2 and 5 copy vertices 2, 3, 4
    // and 5, which is three segments, whether or not 3 and 4 are selected too.
    std::vector<CVec2Temp<double>> part(line->m_vCoords.begin() + *first, line->m_vCoords.begin() + *last + 1);
    return CMath::CalculateLongness(part);
}

LRESULT CDlgDILines::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* line = dynamic_cast<CDILines*>(m_pItem);
    if (!line)
        return 1;
    if (id == 1521)
        line->m_clrLine = findChild<CStcColor*>("1521")->m_color;
    else if (id == 1525)
        line->m_clrPoint = findChild<CStcColor*>("1525")->m_color;
    Refresh();
    return 1;
}
