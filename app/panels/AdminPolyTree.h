#pragma once
// CAdminPolyTree: the boundary library, the side-bar page "边界库". A tree of
// administrative areas in six levels, one level database each; an item's
// areas one level down are listed on its first selection, and a click on
// its icon draws its rings on the 2D map or takes them away again. The
// context menu's "导入" fills the databases from a folder of shapefiles.

#include "app/panels/AdminPolyAdo.h"

#include "basekit/TreeCtrlEx.h"
#include "win/String.h"

class CDlgProgress;
class QContextMenuEvent;
class QMouseEvent;
class QPaintEvent;

class CAdminPolyTree : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "边界库";
    static constexpr UINT HELP_ID = 10031;
    static constexpr UINT ID_IMPORT = 32737;
    static constexpr int IMAGE_HIDDEN = 0;
    static constexpr int IMAGE_SHOWN = 1;
    static constexpr COLORREF HINT_COLOR = 188;
    static constexpr const char* EMPTY_HINT = "数据未安装, 请按下F1键, 参看帮助'3.4.6.边界库'进行设置";
    static constexpr const char* IMPORT_TITLE = "导入地名";
    static constexpr const char* IMPORT_THREAD = "Import WorldAdminPoly";
    // theRegFile keys: the folder the import dialog starts at, and the last
    // folder entry an import saw.
    static constexpr const char* IMPORT_FOLDER_KEY = "ADMPLYPTH";
    static constexpr const char* LAST_ENTRY_KEY = "ADMPLYRCT";
    // An area's line items carry level * LEVEL_TAG_STEP + id: ids start again
    // at every level.
    static constexpr int LEVEL_TAG_STEP = 1 << 28;

    // programFolder: where "data/wap%d.dat" are (null: the options' folder).
    explicit CAdminPolyTree(QWidget* parent = nullptr, const char* programFolder = nullptr);
    ~CAdminPolyTree() override;

    // Lists the areas of that level under the parent id as the last children
    // of the parent item.
    void LoadChildren(int level, int parentId, HTREEITEM parent);
    // The top level again, from the databases as they are now.
    void ReloadTopLevel();
    // The first selection of an item lists its areas one level down.
    void OnSelChanged(HTREEITEM item);
    // A left click at that viewport point.
    void OnClick(const QPoint& point);
    // Draws the item's area on the 2D map, or takes it away when shown.
    void ToggleArea(HTREEITEM item);
    BOOL IsAreaShown(HTREEITEM item) const;
    BOOL OnCommand(UINT id);
    // Command 32737: the folder, then ImportFolder.
    void OnImport();
    // The import of a folder behind the progress dialog; the top level is
    // listed again afterwards.
    void ImportFolder(const char* folder);

    static int OwnerTag(int level, int id) { return level * LEVEL_TAG_STEP + id; }
    // Where an item's icon is drawn (viewport coordinates).
    QRect IconRect(HTREEITEM item) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    static UINT ImportAdminPolyProc(CDlgProgress* dlg, CString programFolder, CString folder);
    const char* ProgramFolder() const;

    CString m_strProgramFolder;
    CAdminPolyAdo m_ado[CAdminPolyAdo::LEVELS];
};
