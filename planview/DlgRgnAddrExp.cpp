/*
 * Adds one button to the corner dialog; pressing it sets the corners to the whole world, longitude
 * -180 to 180 and latitude 90 to -90, and shows them in the controls.
 */
#include "planview/DlgRgnAddrExp.h"

#include "planview/DialogControls.h"

#include <QPushButton>
#include <QVBoxLayout>

using namespace planview_dlg;

CDlgRgnAddrExp::CDlgRgnAddrExp(CChildView* view, QWidget* parent) : CDlgBound(IDD, view, parent)
{
    setWindowTitle(Q("导出区域设定"));
    m_body->addWidget(MakeButton(this, this, IDC_ALL, "全部"));
}

BOOL CDlgRgnAddrExp::OnCommand(UINT id)
{
    if (id == IDC_ALL) {
        OnAll();
        return TRUE;
    }
    return CDlgBound::OnCommand(id);
}

void CDlgRgnAddrExp::OnAll()
{
    m_lt = CVec2Temp<double>(-180, 90);
    m_br = CVec2Temp<double>(180, -90);
    ShowCorners();
    OnChangeCoord();
}
