#pragma once
// "选项": the cache folder, downloads, map view and snapshot options.

#include "OptionPage.h"

class CSpinButton;

class CPgOptNormal : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 242;
    static constexpr UINT HELP_ID = 10122;

    explicit CPgOptNormal(QWidget* parent = nullptr);

    static std::vector<OPTION_EXCHANGE> ExchangeTable();
    BOOL OnApply() override;
    // Control 1523: picks the cache folder.
    void OnCacheFolder();

    const std::vector<CSpinButton*>& Spins() const { return m_spins; }

protected:
    BOOL OnInitDialog() override;

private:
    std::vector<CSpinButton*> m_spins;
};
