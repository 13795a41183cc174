/*
 * Asks for a region and a sampling step, and can move the corners onto a fixed metre grid. While
 * the dialog is open the entered corners stay in m_lt and m_br and the snapped ones go to m_ltOut
 * and m_brOut; only OnOK copies the snapped pair back. Derived dialogs pass their own id and
 * extend TakeFields and OnCommand.
 */
#include "planview/DlgRgnDemExp.h"

#include "geodex/Coordinate.h"
#include "opt/RegFile.h"
#include "planview/DialogControls.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QSpinBox>

using namespace planview_dlg;

double SnapLongitude(double lon)
{
    // The integer division drops the remainder: 1000 m gives 3 cells and so 768 m, and -1000 m
    // gives -768 m.
    const int m = CCoordinate::LongitudeToMeter(float(lon));
    return CCoordinate::MeterToLongitude(m / CDlgRgnDemExp::GRID_METRES * CDlgRgnDemExp::GRID_METRES);
}

double SnapLatitude(double lat)
{
    const int m = CCoordinate::LatitudeToMeter(float(lat));
    return CCoordinate::MeterToLatitude(m / CDlgRgnDemExp::GRID_METRES * CDlgRgnDemExp::GRID_METRES);
}

CDlgRgnDemExp::CDlgRgnDemExp(CChildView* view, QWidget* parent) : CDlgRgnDemExp(IDD, view, parent) {}

CDlgRgnDemExp::CDlgRgnDemExp(UINT id, CChildView* view, QWidget* parent) : CDlgBound(id, view, parent)
{
    setWindowTitle(Q("区域设定"));
    m_nSampleStep = theRegFile ? UINT(theRegFile->GetLong("DDS", 90)) : 90;
    auto* form = new QFormLayout;
    m_step = new QSpinBox(this);
    m_step->setObjectName(ControlName(IDC_SAMPLE_STEP));
    m_step->setRange(1, 6378137);
    m_step->setGroupSeparatorShown(false);
    form->addRow(Q("采样间距(m)"), m_step);
    m_normalize = MakeCheck(this, IDC_NORMALIZE, "瓦片坐标规整");
    form->addRow(m_normalize);
    m_body->addLayout(form);
    connect(m_normalize, &QCheckBox::clicked, this, [this] { OnCommand(IDC_NORMALIZE); });
}

BOOL CDlgRgnDemExp::OnCommand(UINT id)
{
    if (id == IDC_NORMALIZE) {
        OnCoordNormalize();
        return TRUE;
    }
    return CDlgBound::OnCommand(id);
}

BOOL CDlgRgnDemExp::OnInitDialog()
{
    CDlgBound::OnInitDialog();
    // The stored value may lie outside the spin box's range: 0 becomes 1, and a negative number,
    // turned into a huge unsigned one, becomes 6378137.
    m_step->setValue(int(std::min<UINT>(std::max<UINT>(m_nSampleStep, 1), 6378137)));
    m_normalize->setChecked(m_bTileNormalize);
    OnTileCoordinateNormalize();
    return TRUE;
}

bool CDlgRgnDemExp::TakeFields(bool)
{
    m_nSampleStep = UINT(m_step->value());
    m_bTileNormalize = m_normalize->isChecked();
    return true;
}

void CDlgRgnDemExp::OnCoordNormalize()
{
    if (!TakeCorners(false) || !TakeFields(false))
        return;
    OnTileCoordinateNormalize();
}

void CDlgRgnDemExp::OnTileCoordinateNormalize()
{
    m_ltOut = m_lt;
    m_brOut = m_br;
    if (!m_bTileNormalize)
        return;
    m_ltOut = CVec2Temp<double>(SnapLongitude(m_lt.x), SnapLatitude(m_lt.y));
    m_brOut = CVec2Temp<double>(SnapLongitude(m_br.x), SnapLatitude(m_br.y));
}

void CDlgRgnDemExp::OnOK()
{
    if (!TakeCorners(true) || !TakeFields(true))
        return;
    if (theRegFile)
        theRegFile->SetLong("DDS", long(m_nSampleStep));
    // The corners are clamped and ordered before the snapping, so the pair handed to the caller
    // comes from the final corners. EndDialog is called here directly, not through the base OnOK.
    ClampBound(m_lt, m_br);
    OrderBound(m_lt, m_br);
    OnTileCoordinateNormalize();
    m_lt = m_ltOut;
    m_br = m_brOut;
    EndDialog(IDOK);
}
