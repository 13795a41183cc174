/*
 * Shows a 3D model's preview and lets its position be edited. It has no TakeFields of its own:
 * OnOK first runs TakeAll for the name and zoom range, then parses the position itself, repaints
 * and closes the dialog.
 */
#include "planview/DlgDIModel.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcPictue.h"
#include "planview/DIModel.h"
#include "planview/DialogControls.h"

#include <QFormLayout>
#include <QLineEdit>

#include <cfloat>

using namespace planview_dlg;

CDlgDIModel::CDlgDIModel(CDI_Base* item, QWidget* parent) : CDlgDIBase(IDD, item, parent)
{
    m_strKey = "model";
    setWindowTitle(Q("模型详细设置"));
    auto* preview = new CStcPictue(this);
    preview->setObjectName(ControlName(1524));
    preview->setMinimumSize(160, 120);
    if (auto* model = dynamic_cast<CDIModel*>(item))
        preview->SetImage(model->GetImage());
    m_form->addRow(preview);
    // The position is taken when the dialog ends with OK.
    m_form->addRow(Q("经度"), MakeEdit(this, 1331));
    m_form->addRow(Q("纬度"), MakeEdit(this, 1326));
    AddButtons();
}

void CDlgDIModel::ShowFields()
{
    auto* model = dynamic_cast<CDIModel*>(m_pItem);
    if (!model)
        return;
    ShowDouble(Edit(1331), model->m_vPos.x);
    ShowDouble(Edit(1326), model->m_vPos.y);
}

void CDlgDIModel::OnOK()
{
    if (!TakeAll())
        return;
    auto* model = dynamic_cast<CDIModel*>(m_pItem);
    geodex::CDataExchange dx(true);
    double lon = 0, lat = 0;
    if (model && dx.Double(Edit(1331), lon, -DBL_MAX, DBL_MAX))
        model->m_vPos.x = lon;
    if (model && dx.Double(Edit(1326), lat, -DBL_MAX, DBL_MAX))
        model->m_vPos.y = lat;
    // A coordinate that does not parse keeps the dialog open. The two are stored one by one, so a
    // valid longitude is already in the model when the latitude fails.
    if (dx.Failed())
        return;
    Refresh();
    EndDialog(IDOK);
}
