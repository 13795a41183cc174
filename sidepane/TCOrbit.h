#pragma once
// CTCOrbit: the satellite panel, the side-bar page "卫星库": satellites in
// folders, each with a check box that decides whether the active map view
// draws its orbit. The control is itself the invisible root folder. The map
// views find the page by its caption and take the checked satellites with
// GetSelectedOrbit.
//
// The list lives in "obs.db" in the program folder and is written
// atomically after every change. A file that could not be read to its end is
// kept beside as "obs.db.bad" before the first save writes over it.

#include "basekit/TreeCtrlEx.h"
#include "sidepane/TLE_Obj.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <vector>

class CDlgProgress;
class CThreadEx;
class QMenu;

class CTCOrbit : public CTreeCtrlEx, public CTLE_Floder {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "卫星库";
    static constexpr const char* FILE_NAME = "obs.db";
    static constexpr const char* DAMAGED_SUFFIX = ".bad";
    static constexpr UINT HELP_ID = 10039;
    // The address of the element-set archive's index page (services.ini).
    static constexpr const char* ARCHIVE_KEY = "OrbitArchiveIndex";
    static constexpr int INDEX_CAPACITY = 10485760;

    static constexpr UINT ID_IMPORT = 57601;
    static constexpr UINT ID_MODIFY = 32750;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_LOCATE = 32744;
    static constexpr UINT ID_CUT = 57635;
    static constexpr UINT ID_PASTE = 57637;
    static constexpr UINT ID_UPDATE = 32714;

    static constexpr const char* UPDATE_TITLE = "更新卫星库...";
    static constexpr const char* NO_ARCHIVE =
        "未设置卫星根数存档的地址 (程序文件夹中 services.ini 的 OrbitArchiveIndex 项), 无法更新卫星库.";
    static constexpr const char* INDEX_FAILED = "无法下载卫星根数存档的索引页, 卫星库保持不变.";
    static constexpr const char* NOTHING_READ = "没有下载到任何卫星根数, 卫星库保持不变.";
    // Groups whose file did not come or held no element set keep their
    // previous satellites.
    static constexpr const char* GROUPS_KEPT = "以下 %d 组卫星根数未能下载或无法读取, 这些组保留原有的卫星:\n%s";
    static constexpr int GROUPS_LISTED = 30;
    static constexpr const char* UPDATE_STOPPED = "更新已取消, 卫星库保持不变.";
    static constexpr const char* CANNOT_LOCATE = "无法推算该卫星当前的位置 (根数已过时或有误), 地图不移动.";

    // folder: where "obs.db" lives (the program folder when null).
    explicit CTCOrbit(QWidget* parent = nullptr, const char* folder = nullptr);
    ~CTCOrbit() override;

    // Images, then the list from "obs.db".
    int OnCreate();
    void LoadOrbit();
    // FALSE when the file could not be written (the change stays in memory).
    BOOL SaveOrbit();

    // The element sets of a text as a new top-level folder; FALSE (nothing
    // added) when it holds none.
    BOOL ParseTLEData(const char* folderName, const char* text, const char* end);
    // Imports a text file of element sets under its title; then saves.
    BOOL ImportFile(const char* path);

    BOOL OnCommand(UINT id);
    BOOL IsCommandEnabled(UINT id) const;
    QMenu* BuildContextMenu();

    void OnFileOpen();
    void OnModify();
    void OnEditClear();
    void OnEditCut();
    void OnEditPaste();
    // Moves the active view to the selected checked satellite's sub-point
    // now; FALSE when nothing moved.
    BOOL OnLocate();
    // A click at a viewport point: on an icon it checks or unchecks.
    void OnClick(const QPoint& point);
    // Toggles the object of an item and tells the active view.
    void ToggleCheck(HTREEITEM item);
    // The update job under its progress dialog.
    void OnUpdate();

    CTLE_Obj* GetObject(HTREEITEM item) const;
    // The folder an item's object lives in (the root for top items).
    CTLE_Floder* GetParentFolder(HTREEITEM item) const;
    HTREEITEM GetCutItem() const { return m_hCut; }
    CString GetFilePath() const;
    // The UTC time locating uses (tests fix it).
    void SetClock(std::function<QDateTime()> now) { m_fnNow = std::move(now); }

    // What the update job brought: the new folders, and how it went.
    struct DOWNLOAD {
        std::vector<std::unique_ptr<CTLE_Floder>> folders;
        // Titles of the groups whose file did not come or held no set.
        std::vector<CString> failedGroups;
        int files = 0;         // files the index named (plain names only)
        int sets = 0;          // element sets read
        bool indexFailed = false;
        bool stopped = false;
    };
    // The job's work, on the progress dialog's thread: touches no widget.
    static void OnDownloadOrbitThread(const CString& indexUrl, CThreadEx* thread, CDlgProgress* progress,
                                      DOWNLOAD& result);
    // The job's end, on the user-interface thread. Unless the job was stopped
    // or read no set, each group that arrived replaces the top-level folder of
    // its title (or is appended); every other folder stays as it was. The
    // groups that failed are named to the user in one message. TRUE when the
    // list changed.
    BOOL TakeDownload(DOWNLOAD& result);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Images of every item from its object's check state.
    void RefreshImages();
    void Rebuild();
    bool IsInside(HTREEITEM item, HTREEITEM ancestor) const;
    // Tells the active view to drop the orbits of the checked satellites
    // at or below an object before it goes.
    static void DropOrbits(CTLE_Obj* object);

    CString m_strFolder;
    HTREEITEM m_hCut = nullptr;
    bool m_bKeepDamaged = false;
    std::function<QDateTime()> m_fnNow;
};
