/*
 * Extends the corner dialog with a viewing height and an even grid of columns and rows. The public
 * members fill the controls when the dialog starts and take the entered values back on OK.
 */
#include "planview/DlgRegionGEApp.h"

#include "geodex/DataExchange.h"
#include "planview/DialogControls.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>

#include <cfloat>
#include <climits>

using namespace planview_dlg;

CDlgRegionGEApp::CDlgRegionGEApp(CChildView* view, QWidget* parent) : CDlgBound(IDD, view, parent)
{
    setWindowTitle(Q("区域设定"));
    auto* form = new QFormLayout;
    form->addRow(Q("视角高度(km)"), MakeEdit(this, 1302));
    form->addRow(MakeCheck(this, 2001, "网格均分"));
    form->addRow(Q("列"), MakeEdit(this, 2002));
    form->addRow(Q("行"), MakeEdit(this, 2003));
    m_body->addLayout(form);
}

BOOL CDlgRegionGEApp::OnInitDialog()
{
    CDlgBound::OnInitDialog();
    ShowFloat(findChild<QLineEdit*>("1302"), m_fViewHeight);
    findChild<QCheckBox*>("2001")->setChecked(m_bGrid);
    ShowInt(findChild<QLineEdit*>("2002"), m_nGridCols);
    ShowInt(findChild<QLineEdit*>("2003"), m_nGridRows);
    return TRUE;
}

void CDlgRegionGEApp::OnOK()
{
    if (!TakeCorners(true))
        return;
    // Each number goes through a local first, so a member keeps its old value when its own text is
    // refused. One bad field doesn't stop the reading of the others; Failed sums up at the end and
    // holds back the base OnOK.
    geodex::CDataExchange dx(true);
    float height = 0;
    int cols = 0, rows = 0;
    if (dx.Float(findChild<QLineEdit*>("1302"), height, -FLT_MAX, FLT_MAX))
        m_fViewHeight = height;
    m_bGrid = findChild<QCheckBox*>("2001")->isChecked();
    if (dx.Int(findChild<QLineEdit*>("2002"), cols, INT_MIN, INT_MAX))
        m_nGridCols = cols;
    if (dx.Int(findChild<QLineEdit*>("2003"), rows, INT_MIN, INT_MAX))
        m_nGridRows = rows;
    if (dx.Failed())
        return;
    CDlgBound::OnOK();
}
