/*
 * Adds a choice of zoom levels to the corner fields of CDlgBound. m_nZoomFrom and m_nZoomTo hold
 * levels when the dialog opens, combo indexes while the user chooses, and levels again once OnOK
 * has succeeded; m_nZoomMin is the difference between the two.
 */
#include "planview/DlgRegion.h"

#include "planview/ChildView.h"
#include "planview/DialogControls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>

using namespace planview_dlg;

CDlgRegion::CDlgRegion(int showZoom, CChildView* view, QWidget* parent)
    : CDlgBound(IDD, view, parent), m_bShowZoom(showZoom)
{
    setWindowTitle(Q("区域设定"));
    if (the2dMap && the2dMap->m_nCoordMap == SCHEME_CITY3D) {
        // m_nZoomMax is exclusive: the last level offered is 9 here and 22 in the other branch.
        m_nZoomMin = 0;
        m_nZoomMax = 10;
        m_pView = nullptr;
    } else {
        m_nZoomMin = 2;
        m_nZoomMax = 23;
    }
    auto* row = new QHBoxLayout;
    row->addWidget(MakeLabel(this, IDC_ZOOM_LABEL, "缩放级别"));
    m_from = MakeCombo(this, IDC_ZOOM_FROM);
    row->addWidget(m_from);
    row->addWidget(MakeLabel(this, IDC_ARROW, "→"));
    m_to = MakeCombo(this, IDC_ZOOM_TO);
    row->addWidget(m_to);
    m_body->addLayout(row);
    connect(m_from, &QComboBox::activated, this, [this] { OnSelchangeZoom0(); });
}

BOOL CDlgRegion::OnInitDialog()
{
    CDlgBound::OnInitDialog();
    if (!m_bShowZoom) {
        for (UINT id : {IDC_ZOOM_LABEL, IDC_ARROW, IDC_ZOOM_FROM, IDC_ZOOM_TO})
            findChild<QWidget*>(ControlName(id))->hide();
        return TRUE;
    }
    for (int level = m_nZoomMin; level < m_nZoomMax; ++level) {
        m_from->addItem(QString::number(level));
        m_to->addItem(QString::number(level));
    }
    if (m_nZoomTo == -1) {
        m_to->hide();
        findChild<QWidget*>(ControlName(IDC_ARROW))->hide();
    } else {
        // From here on the number is an index: with a minimum of 2, level 5 becomes 3.
        m_nZoomTo -= m_nZoomMin;
        m_to->setCurrentIndex(m_nZoomTo);
    }
    m_nZoomFrom -= m_nZoomMin;
    m_from->setCurrentIndex(m_nZoomFrom);
    return TRUE;
}

void CDlgRegion::OnSelchangeZoom0()
{
    m_nZoomFrom = m_from->currentIndex();
    // The end is set three levels above the start but held to the last entry: with limits 2 and
    // 23, index 19 (level 21) gives min(22, 20) = 20, which is level 22.
    m_nZoomTo = std::min(m_nZoomFrom + 3, m_nZoomMax - m_nZoomMin - 1);
    m_to->setCurrentIndex(m_nZoomTo);
}

void CDlgRegion::OnOK()
{
    if (!TakeCorners(true))
        return;
    m_nZoomFrom = m_from->currentIndex();
    if (m_to->isVisibleTo(this))
        m_nZoomTo = m_to->currentIndex();
    CDlgBound::OnOK();
    // If the base class did not accept, the dialog is still open and the numbers must stay
    // indexes.
    if (result() != IDOK)
        return;
    m_nZoomFrom += m_nZoomMin;
    if (m_nZoomTo != -1)
        m_nZoomTo += m_nZoomMin;
}
