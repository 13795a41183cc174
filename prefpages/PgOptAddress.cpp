/*
 * Adds a list of address layers with tick boxes to a table-driven option page. OnInitDialog fills
 * the list from theLayers, and OnApply sends the ticks back as one flag per row. Layers and flags
 * are matched by position, so the rows must stay in the order GetAddrLayers gave.
 */
#include "PgOptAddress.h"

#include "basekit/DialogEx.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QTreeWidget>

// A lambda without captures converts to the plain function pointer that OPTION_EXCHANGE holds. It
// returns a reference, so one accessor serves reading and writing, and the field must be an int.
#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptAddress::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    return {
        {1274, "地址库有效", E::CHECK, INT_FIELD(m_AddressLib.m_bEnabled)},
        {1100, "自动升级", E::CHECK, INT_FIELD(m_AddressLib.m_bAutoUpdate)},
    };
}

CPgOptAddress::CPgOptAddress(QWidget* parent) : COptionPage(IDD, HELP_ID, "地址库", ExchangeTable(), parent)
{
    m_list = new QTreeWidget(this);
    m_list->setObjectName(ControlName(1273));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(1);
    m_list->setHeaderLabels({"name"});
    m_list->header()->setStretchLastSection(true);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Added after the base constructor has built the table's rows, so the list comes below the two
    // check boxes.
    Form()->addRow(m_list);
}

BOOL CPgOptAddress::OnInitDialog()
{
    // Cleared first so that a second initialisation does not double the rows.
    m_list->clear();
    if (theLayers) {
        const std::vector<MAPSERVER_PTR> layers = theLayers->GetAddrLayers();
        const std::vector<int> enabled = theLayers->GetAddrEnabled();
        for (size_t i = 0; i < layers.size(); ++i) {
            auto* row = new QTreeWidgetItem(m_list, {QString::fromUtf8(layers[i]->name.GetString())});
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
            // The flags may be fewer than the layers; a layer without a flag starts unticked.
            row->setCheckState(0, i < enabled.size() && enabled[i] ? Qt::Checked : Qt::Unchecked);
        }
    }
    return COptionPage::OnInitDialog();
}

BOOL CPgOptAddress::OnApply()
{
    // Must come first: the test below reads m_bEnabled, which this call has just taken from the
    // check box.
    if (!UpdateData(TRUE))
        return FALSE;
    std::vector<int> ticks;
    bool any = false;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        ticks.push_back(m_list->topLevelItem(i)->checkState(0) == Qt::Checked ? 1 : 0);
        any = any || ticks.back();
    }
    // At least one layer must be ticked while the library is enabled; with it disabled, an empty
    // choice is accepted and stored.
    if (theOption && theOption->m_AddressLib.m_bEnabled && !any) {
        AfxMessageBox(NONE_CHOSEN, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    if (theLayers)
        theLayers->SetAddrEnabled(ticks);
    return COptionPage::OnApply();
}
