/*
 * Adds a file choice, an even grid and a resume option to the elevation export dialog, and
 * remembers grid and resume between uses through theRegFile. OnInitDialog copies members to
 * controls, TakeFields copies controls to members, and OnOK stores the settings before it hands
 * over to the base class.
 */
#include "planview/DlgRgnDemDown.h"

#include "geodex/DataExchange.h"
#include "opt/RegFile.h"
#include "planview/DialogControls.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSpinBox>

#include <climits>

using namespace planview_dlg;

CDlgRgnDemDown::CDlgRgnDemDown(CChildView* view, QWidget* parent) : CDlgRgnDemExp(IDD, view, parent)
{
    m_bGrid = theRegFile ? theRegFile->GetBool("DDG", 0) : 0;
    m_bContinue = theRegFile ? theRegFile->GetBool("DDC", 0) : 0;
    m_ptGrid = theRegFile ? theRegFile->GetPoint("DDGS", CPoint(360, 180)) : CPoint(360, 180);
    auto* form = new QFormLayout;
    m_exportFile = MakeCheck(this, IDC_EXPORT_FILE, "导出到文件");
    m_grid = MakeCheck(this, IDC_GRID, "网格均分");
    m_continue = MakeCheck(this, IDC_CONTINUE, "续传上次");
    m_cols = MakeEdit(this, IDC_COLS);
    m_rows = MakeEdit(this, IDC_ROWS);
    form->addRow(m_exportFile);
    form->addRow(m_grid);
    form->addRow(Q("列"), m_cols);
    form->addRow(Q("行"), m_rows);
    form->addRow(m_continue);
    m_body->addLayout(form);
    connect(m_grid, &QCheckBox::clicked, this, [this] { OnCommand(IDC_GRID); });
}

BOOL CDlgRgnDemDown::OnCommand(UINT id)
{
    if (id == IDC_GRID) {
        OnGrid();
        return TRUE;
    }
    return CDlgRgnDemExp::OnCommand(id);
}

BOOL CDlgRgnDemDown::OnInitDialog()
{
    // These controls must be filled before OnGrid runs at the end: it reads them back through
    // TakeFields, so one not yet filled would overwrite its member with an empty state.
    m_exportFile->setChecked(m_bExportFile);
    m_continue->setChecked(m_bContinue);
    ShowInt(m_cols, m_ptGrid.x);
    ShowInt(m_rows, m_ptGrid.y);
    CDlgRgnDemExp::OnInitDialog();
    if (!m_pView) {
        m_grid->setEnabled(false);
        m_cols->setEnabled(false);
        m_rows->setEnabled(false);
        m_bGrid = 0;
    }
    m_grid->setChecked(m_bGrid);
    OnGrid();
    return TRUE;
}

bool CDlgRgnDemDown::TakeFields(bool report)
{
    CDlgRgnDemExp::TakeFields(report);
    m_bExportFile = m_exportFile->isChecked();
    m_bGrid = m_grid->isChecked();
    m_bContinue = m_continue->isChecked();
    geodex::CDataExchange dx(report);
    int cols = 0, rows = 0;
    if (dx.Int(m_cols, cols, INT_MIN, INT_MAX))
        m_ptGrid.x = cols;
    if (dx.Int(m_rows, rows, INT_MIN, INT_MAX))
        m_ptGrid.y = rows;
    return !dx.Failed();
}

void CDlgRgnDemDown::OnGrid()
{
    TakeFields(false);
    // The step can be edited only while the grid is off.
    m_step->setEnabled(!m_bGrid);
}

void CDlgRgnDemDown::OnOK()
{
    // The settings are stored only after both checks pass. The base OnOK then reads corners and
    // fields again, through this class's TakeFields since it is virtual.
    if (!TakeCorners(true) || !TakeFields(true))
        return;
    if (theRegFile) {
        theRegFile->SetBool("DDG", m_bGrid);
        theRegFile->SetPoint("DDGS", m_ptGrid);
        theRegFile->SetBool("DDC", m_bContinue);
    }
    CDlgRgnDemExp::OnOK();
}
