#pragma once
// "选项": the cache folder, downloads, map view and snapshot options.

#include "OptionPage.h"

#include <functional>
#include <memory>

class CImageryProbe;
class CSpinButton;
class QPushButton;

class CPgOptNormal : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 242;
    static constexpr UINT HELP_ID = 10122;

    explicit CPgOptNormal(QWidget* parent = nullptr);
    ~CPgOptNormal() override;

    static std::vector<OPTION_EXCHANGE> ExchangeTable();
    BOOL OnApply() override;
    // Control 1523: picks the cache folder.
    void OnCacheFolder();

    const std::vector<CSpinButton*>& Spins() const { return m_spins; }

    // Button 1482 "谷歌版本号更新": the imagery version probe.
    void OnVersionProbe();
    // Stores a new imagery version and saves the options file; the sheet
    // puts in its own, which saves the options as they were when it opened.
    std::function<BOOL(int version)> m_saveVersion;
    CImageryProbe* GetProbe() const { return m_pProbe.get(); }

protected:
    BOOL OnInitDialog() override;

private:
    std::vector<CSpinButton*> m_spins;
    QPushButton* m_version = nullptr;
    std::unique_ptr<CImageryProbe> m_pProbe; // made at the first press
};
