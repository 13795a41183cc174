#pragma once
// "地址库": the address search switch and the address sources of the layer
// catalogue, one ticked row a source that is used.

#include "OptionPage.h"

class QTreeWidget;

class CPgOptAddress : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 278;
    static constexpr UINT HELP_ID = 10125;
    static constexpr const char* NONE_CHOSEN = "地址有效,必须选中一个地址库!";

    explicit CPgOptAddress(QWidget* parent = nullptr);

    static std::vector<OPTION_EXCHANGE> ExchangeTable();
    BOOL OnApply() override;

    QTreeWidget* List() const { return m_list; }

protected:
    BOOL OnInitDialog() override;

private:
    QTreeWidget* m_list; // 1273
};
