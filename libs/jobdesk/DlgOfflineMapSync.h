#pragma once
// CDlgOfflineMapSync: copies offline map packages (the folders of the
// offline map's save folder that hold a calibration file) to a folder the
// user picks, for example a phone's storage mounted on this computer. Only
// files that are missing there or differ in size or time are copied; each
// copy is written whole before it takes the old file's place.

#include "basekit/DialogEx.h"
#include "win/String.h"

#include <functional>
#include <vector>

class QLineEdit;
class QListWidget;

class CDlgOfflineMapSync : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 1740;
    static constexpr UINT IDC_SOURCE = 1741, IDC_SOURCE_BROWSE = 1742, IDC_TARGET = 1743, IDC_TARGET_BROWSE = 1744,
                          IDC_PACKAGES = 1745, IDC_SYNC = 1746;

    explicit CDlgOfflineMapSync(QWidget* parent = nullptr);

    struct SYNC_RESULT {
        int copied = 0;    // files written
        int unchanged = 0; // files already there
        int failed = 0;
        CString error;     // the first failure
    };
    // The packages (folder names) under a folder.
    static std::vector<CString> FindPackages(const char* folder);
    // Copies the package folder source/name into target/name; progress
    // (done, total) false stops.
    static void SyncPackage(const char* source, const char* target, const char* name, SYNC_RESULT& result,
                            const std::function<bool(int, int)>& progress = nullptr);

    // Fills the list from the source folder.
    void FillList();
    // The sync of the ticked packages, with progress; tells the result.
    void Sync();

    BOOL OnCommand(UINT id) override;

private:
    QLineEdit* m_source;
    QLineEdit* m_target;
    QListWidget* m_list;
};
