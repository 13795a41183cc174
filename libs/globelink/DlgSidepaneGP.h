#pragma once
// CDlgSidepaneGP: the side-bar page of the browser plug-in (template 270),
// captioned with the planet's name and "插件". Its settings of the plug-in
// are disabled until a plug-in is ready; on this system none ever is, and the
// page says so.

#include "basekit/DialogEx.h"

class QComboBox;
class QLabel;

class CDlgSidepaneGP : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 270;
    static constexpr UINT IDC_MODE = 1225;       // 模式
    static constexpr UINT IDC_NAVIGATION = 1226; // 导航条
    static constexpr UINT IDC_FLY_SPEED = 1227;  // item = speed × 2
    static constexpr UINT IDC_EXAGGERATION = 1228; // item = (exaggeration − 1) × 5
    static constexpr UINT IDC_VERSION = 1234;
    static constexpr const char* CAPTION_SUFFIX = "插件";
    static constexpr const char* VERSION_FORMAT = "地球插件: %s";
    static constexpr const char* MSG_NO_PLUGIN = "本系统的浏览器不能加载谷歌地球插件";

    explicit CDlgSidepaneGP(QWidget* parent = nullptr);

    // The page's caption: the planet's name followed by "插件".
    static CString Caption(const char* planetName);

    // Enables the settings while a plug-in is ready; without one the page
    // says that the plug-in is not available.
    void OnUpdateStatus(BOOL ready);
    void SetVersionText(const char* version);
    // Selects the item of a combo (ids 1225 to 1228); an item out of range
    // selects nothing.
    void SelectItem(UINT id, int item);
    int GetSelectedItem(UINT id) const;

signals:
    // The user chose another item of combo id.
    void SettingChanged(UINT id, int item);

private:
    QComboBox* Combo(UINT id) const;

    QComboBox* m_combos[4] = {};
    QLabel* m_version = nullptr;
};
