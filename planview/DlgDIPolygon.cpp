/*
 * Edits a polygon item in place, with the vertex list beside the form. ShowFields copies the item
 * into the controls and TakeFields copies width and fill back, while colours and rebuilt geometry
 * arrive through OnPickerChanged. These methods downcast m_pItem and leave it untouched if it is
 * not a polygon. The list can be folded away, and the folded state is kept between uses in
 * theRegFile.
 */
#include "planview/DlgDIPolygon.h"

#include "opt/RegFile.h"
#include "paintkit/StcColor.h"
#include "planview/DIPolygon.h"
#include "planview/DialogControls.h"
#include "planview/DlgGeoBuild.h"
#include "planview/ListLinePoints.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace planview_dlg;

CDlgDIPolygon::CDlgDIPolygon(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "dipolygon";
    setWindowTitle(Q("区域属性设置"));
    auto* polygon = dynamic_cast<CDIPolygon*>(item);
    AddColor(1521, "边线色", polygon ? polygon->m_clrLine : Gdiplus::Color());
    AddColor(1514, "填充色", polygon ? polygon->m_clrFill : Gdiplus::Color());
    AddWidthCombo(1210, "线宽");
    AddCheck(1118, "填充");
    QLineEdit* perimeter = MakeEdit(this, 1346);
    QLineEdit* area = MakeEdit(this, 1300);
    perimeter->setReadOnly(true);
    area->setReadOnly(true);
    m_form->addRow(Q("周长(km)"), perimeter);
    m_form->addRow(Q("面积(k㎡)"), area);
    m_form->addRow(MakeButton(this, this, IDC_COLLAPSE, "<<>>"));
    m_form->addRow(MakeButton(this, this, IDC_GEOMETRY, "几何"));
    AddButtons();
    m_list = new CListLinePoints(this);
    m_top->addWidget(m_list, 1);
}

void CDlgDIPolygon::ShowFields()
{
    auto* polygon = dynamic_cast<CDIPolygon*>(m_pItem);
    if (!polygon)
        return;
    Combo(1210)->setCurrentIndex(polygon->m_nLineWidth);
    Check(1118)->setChecked(polygon->m_bFill);
    ShowFloat(Edit(1346), 0);
    m_list->SetPoints(polygon);
}

BOOL CDlgDIPolygon::OnInitDialog()
{
    CDlgDIBase::OnInitDialog();
    // Taken while the list still counts towards the layout; OnCollapse needs this width to expand
    // the dialog again.
    m_nFullWidth = width();
    // True means collapsed, as done() stores it. With no settings store the dialog starts
    // collapsed too. OnCollapse is a toggle, so the list must still be visible here.
    if (!theRegFile || theRegFile->GetBool("PlyEpd", 1))
        OnCollapse();
    return TRUE;
}

// isVisibleTo ignores whether the dialog itself is on screen, so the answer depends on the list's
// own show or hide state.
bool CDlgDIPolygon::IsCollapsed() const { return !m_list->isVisibleTo(this); }

void CDlgDIPolygon::OnCollapse()
{
    const int h = height();
    if (IsCollapsed()) {
        m_list->show();
        // The layout is recalculated first, because minimumSizeHint must already count the list
        // that has just been shown.
        layout()->activate();
        resize(std::max(m_nFullWidth, minimumSizeHint().width()), h);
    } else {
        m_list->hide();
        layout()->activate();
        resize(minimumSizeHint().width(), h);
    }
}

BOOL CDlgDIPolygon::OnCommand(UINT id)
{
    if (id == IDC_COLLAPSE) {
        OnCollapse();
        return TRUE;
    }
    if (id == IDC_GEOMETRY) {
        // The construction dialog accepts a null item. After building it posts a picker message
        // with id 0 to this dialog.
        CDlgGeoBuild dlg(dynamic_cast<CDILines*>(m_pItem), this);
        dlg.DoModal();
        return TRUE;
    }
    return CDlgDIBase::OnCommand(id);
}

void CDlgDIPolygon::done(int result)
{
    if (theRegFile)
        theRegFile->SetBool("PlyEpd", IsCollapsed());
    CDlgDIBase::done(result);
}

bool CDlgDIPolygon::TakeFields(geodex::CDataExchange&)
{
    auto* polygon = dynamic_cast<CDIPolygon*>(m_pItem);
    if (!polygon)
        return true;
    polygon->m_nLineWidth = Combo(1210)->currentIndex();
    polygon->m_bFill = Check(1118)->isChecked();
    return true;
}

LRESULT CDlgDIPolygon::OnPickerChanged(WPARAM id, LPARAM)
{
    auto* polygon = dynamic_cast<CDIPolygon*>(m_pItem);
    if (!polygon)
        return 1;
    // Id 0 means the geometry was rebuilt, so the rows of the list no longer match the item's
    // points.
    if (id == 0)
        m_list->SetPoints(polygon);
    else if (id == 1514)
        polygon->m_clrFill = findChild<CStcColor*>("1514")->m_color;
    else if (id == 1521)
        polygon->m_clrLine = findChild<CStcColor*>("1521")->m_color;
    Refresh();
    return 1;
}
