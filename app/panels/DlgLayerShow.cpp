/*
 * Shows the layer list beside one check box, loads both when the dialog opens and writes the box
 * back to the stored options at each click.
 */
#include "app/panels/DlgLayerShow.h"

#include "app/panels/ListLayers.h"

#include "assetlib/ResMgr.h"
#include "basekit/AppHelp.h"
#include "opt/Option.h"

#include <QCheckBox>
#include <QVBoxLayout>

CDlgLayerShow::CDlgLayerShow(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(QString::fromUtf8("显示图层设置"));
    m_chkSingle = new QCheckBox(QString::fromUtf8("单图层"), this);
    m_chkSingle->setObjectName(ControlName(IDC_SINGLE_LAYER));
    m_list = new CListLayers(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chkSingle);
    layout->addWidget(m_list, 1);
    // 198 x 297 dialog units of "宋体" 9 pt.
    resize(420, 560);
    connect(m_chkSingle, &QCheckBox::clicked, this, [this] { OnSingleLayer(); });
}

CDlgLayerShow::~CDlgLayerShow() = default;

BOOL CDlgLayerShow::OnInitDialog()
{
    if (theRes)
        theRes->SetLogoIcon(this);
    SetContextHelpId(this, HELP_ID);
    // setChecked does not emit clicked, so loading the state does not save the options again;
    // without options the box starts unchecked.
    m_chkSingle->setChecked(theOption && theOption->m_bSingleLayer);
    m_list->Fill();
    return TRUE;
}

void CDlgLayerShow::OnSingleLayer()
{
    // Without options a click changes nothing but the box itself.
    if (!theOption)
        return;
    theOption->m_bSingleLayer = m_chkSingle->isChecked() ? 1 : 0;
    theOption->SaveOption();
}
