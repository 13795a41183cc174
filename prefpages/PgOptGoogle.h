#pragma once
// "Google Earth": the Google Earth program's cache folder (kept in that
// program's registry key "Software\Google\Google Earth Plus", values
// "CachePath" and "KMLPath"), the planet and the capture settings of the
// Google Earth views, and the mosaic cache ("ge*.*" files of the temporary
// folder) with its clearing button.

#include "OptionPage.h"

class QLineEdit;
class QPushButton;

class CPgOptGoogle : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 241;
    static constexpr UINT HELP_ID = 10129;
    static constexpr const char* REGISTRY_KEY = "Software\\Google\\Google Earth Plus";
    static constexpr const char* MOVE_WARNING = "请先将谷歌地球软件退出,若迁移数据,请在软件重启前完成。";

    explicit CPgOptGoogle(QWidget* parent = nullptr);

    static std::vector<OPTION_EXCHANGE> ExchangeTable();
    // The folder plus a separator when it has none, plus "KmlPath".
    static CString KmlFolderOf(const CString& folder);
    // The mosaic cache: the files (not folders) of the folder matching "ge*.*".
    static std::vector<CString> MosaicCacheFiles(const char* folder);

    // The cache folder of the page (edit 1320).
    CString m_strCachePath;

    BOOL OnApply() override;
    // Control 1516: picks the cache folder.
    void OnCacheFolder();
    // Button 1211: deletes the mosaic cache.
    void OnClearMosaicCache();

protected:
    BOOL OnInitDialog() override;

private:
    void UpdateClearButton();

    QLineEdit* m_editCache = nullptr;
    QPushButton* m_clear = nullptr;
};
