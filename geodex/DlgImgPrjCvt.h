#pragma once
// The batch tool "影像投影批量转换": reprojects a list of GeoTIFF files into one
// of the coordinate systems, one file after another on the worker "ImgPrjCvt".
// The worker never touches a widget: it writes each file's status and reaches
// the dialog through queued calls; a timer redraws the list meanwhile.

#include "basekit/DialogEx.h"
#include "basekit/ThreadEx.h"
#include "win/String.h"

#include <atomic>
#include <memory>
#include <vector>

class CCmbProj;
class CListCtrlEx;
class QPushButton;
class QTimer;

// Shows the dialog modally and returns when it is closed.
void ImageProjectConvert();

// One file of the list. The status is written by the worker and read by the
// list while it draws.
struct IMGPRJ_FILE {
    CString path;
    CString name;
    std::atomic<int> status{0}; // percent done
    std::atomic<bool> failed{false};
};

class CDlgImgPrjCvt : public CDialogEx, public CThreadEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 293;
    static constexpr UINT IDC_LIST = 1002;
    static constexpr UINT IDC_SYSTEM = 1320;
    static constexpr UINT ID_ADD = 3;
    static constexpr UINT ID_DELETE = 4;
    static constexpr UINT ID_START = 1000;
    static constexpr UINT ID_STOP = 1001;
    static constexpr UINT TIMER_ID = 123;
    static constexpr int TIMER_MS = 300;
    static constexpr UINT HELP_ID = 10113;
    static constexpr int PROJ_SLOT = 1;
    static constexpr const char* THREAD_NAME = "ImgPrjCvt";
    static constexpr const char* OUTPUT_SUFFIX = "_cvt.tiff";
    static constexpr const char* TEXT_FAILED = "失败";

    explicit CDlgImgPrjCvt(QWidget* parent = nullptr);
    ~CDlgImgPrjCvt() override;

    BOOL OnCommand(UINT id) override;

    // Takes a .tif or .tiff file (others are ignored); a path already listed
    // selects its row instead. Nothing changes while a conversion runs.
    void AddFile(const char* path);

    // The source path up to its last '.' followed by "_cvt.tiff".
    static CString OutputPath(const char* path);
    // Column 0 the file name, 1 the status ("%45", or "失败"), 2 the path.
    static CString GetItemText(const IMGPRJ_FILE& file, int column);
    // What a double click on a column opens: the source on column 0, the
    // converted file on column 1 once it is done; empty for nothing.
    static CString GetOpenTarget(const IMGPRJ_FILE& file, int column);

    // From "开始" until the worker's end has reached the dialog.
    bool IsConverting() const { return m_bConverting; }
    int GetFileCount() const { return int(m_files.size()); }
    const IMGPRJ_FILE& GetFile(int index) const { return *m_files[size_t(index)]; }
    CListCtrlEx* GetList() const { return m_pList; }

protected:
    BOOL OnInitDialog() override;
    void OnCancel() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

    void OnAdd();
    void OnDelete();
    void OnStart();
    void OnStop();
    void OnDoubleClick(int row, int column);

private:
    UINT ConvertFiles(const std::vector<IMGPRJ_FILE*>& files, const CString& target);
    static int OnProgress(double complete, const char* message, void* arg);
    void OnWorkerStarted();
    void OnWorkerEnded();
    void EnableControls(bool idle);

    std::vector<std::unique_ptr<IMGPRJ_FILE>> m_files;
    int m_nIndex = 0; // the chosen system, "IMGP"
    bool m_bConverting = false;

    CListCtrlEx* m_pList;
    CCmbProj* m_pSystem;
    QPushButton* m_pAdd;
    QPushButton* m_pDelete;
    QPushButton* m_pStart;
    QPushButton* m_pStop;
    QTimer* m_pTimer;
};
