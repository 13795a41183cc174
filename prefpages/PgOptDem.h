#pragma once
// "高程": the elevation source and the contour programs.

#include "OptionPage.h"

class CPgOptDem : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 264;
    static constexpr UINT HELP_ID = 10127;

    explicit CPgOptDem(QWidget* parent = nullptr);
    static std::vector<OPTION_EXCHANGE> ExchangeTable();
};
