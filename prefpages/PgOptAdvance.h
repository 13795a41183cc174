#pragma once
// "高级": optional features, side-bar panels and units.

#include "OptionPage.h"

class CPgOptAdvance : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 239;
    static constexpr UINT HELP_ID = 10124;

    explicit CPgOptAdvance(QWidget* parent = nullptr);
    static std::vector<OPTION_EXCHANGE> ExchangeTable();
};
