#pragma once
// CDlgAbout: the about box (template 200). Its check box says whether it
// shows at start; button 105 writes the system information into
// "sysinfo.txt" of the cache folder and opens it. Shown at start, before the
// main window exists, it has no button 105.

#include "basekit/DialogEx.h"
#include "win/String.h"

class QCheckBox;
class QPushButton;

class CDlgAbout : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 200;
    static constexpr UINT HELP_ID = 10137;
    static constexpr UINT IDC_VERSION = 1503;
    static constexpr UINT IDC_START_SHOW = 1132;
    static constexpr UINT IDC_LINK = 1407;
    static constexpr UINT IDC_SYSINFO = 105;
    static constexpr const char* CAPTION = "关于Orvanta";
    static constexpr const char* VERSION = "Orvanta V2.4.0.1";
    static constexpr const char* START_KEY = "startabout";
    static constexpr const char* SYSINFO_FILE = "sysinfo.txt";

    // atStart: the program has no main window yet.
    CDlgAbout(bool atStart, QWidget* parent = nullptr);

    BOOL OnCommand(UINT id) override;
    // The system information as written into "sysinfo.txt".
    static CString GetSystemInfo();
    // Writes it into the cache folder; the file's path, empty when it could
    // not be written (the user was told).
    static CString WriteSystemInfo(const char* cacheFolder);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_bAtStart;
    int m_bStartShow = 1;
    QCheckBox* m_check = nullptr;
    QPushButton* m_sysInfo = nullptr;
};
