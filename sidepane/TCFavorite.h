#pragma once
// CTCFavorite: the favourites tree of the side-bar page "地标收藏". Each item
// carries its FAVORITE_ITEM (owned by the tree) and shows its name. The tree
// is read from "kvfavorite.dat" in the program folder when it is made and
// written back atomically: at every moment the file holds the old favourites
// or the new ones, whole. A file that could not be read to its end is kept
// beside as "kvfavorite.dat.bad" before the first save writes over it.

#include "basekit/TreeCtrlEx.h"
#include "sidepane/FavoriteItem.h"

#include <vector>

class QMenu;

class CTCFavorite : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* FILE_NAME = "kvfavorite.dat";
    static constexpr const char* DAMAGED_SUFFIX = ".bad";
    static constexpr UINT HELP_ID = 10026;

    // The commands of the context menu, in its order.
    static constexpr UINT ID_NEW = 57600;
    static constexpr UINT ID_MODIFY = 32750;
    static constexpr UINT ID_RENAME = 32890;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_CUT = 57635;
    static constexpr UINT ID_PASTE = 57637;
    static constexpr UINT ID_INCLUDE_LAYER = 32966;
    static constexpr UINT ID_COORD_EDIT = 32712;
    static constexpr UINT ID_IMPORT = 32737;
    static constexpr UINT ID_SAVE = 57603;

    static constexpr const char* ASK_MODIFY = "确定将所选地标,修改为当前位置吗?";
    static constexpr const char* ASK_SAVE = "收藏夹已经修改,是否保存?";
    static constexpr const char* IMPORT_FILTER = "KelvarHome 收藏夹文件 (*.kfv)";
    static constexpr const char* IMPORT_EXTENSION = "kfv";

    // folder: where "kvfavorite.dat" lives (the program folder when null).
    explicit CTCFavorite(QWidget* parent = nullptr, const char* folder = nullptr);
    ~CTCFavorite() override;

    // Loads the favourites file; the tree's creation.
    int OnCreate();
    // Adds the favourites of a file after the existing ones (each level
    // sorted by name). FALSE when it could not be read to its end.
    BOOL Load(const char* path);
    // Writes the tree; FALSE (still modified) when the file cannot be written.
    BOOL OnFileSave();
    // Asks to save a modified tree; the flag is cleared either way.
    void Close();
    // Close, then every record goes; the tree's end.
    void DestroyWindow();

    // Runs a context-menu command; FALSE for an id that is not one, or one
    // that is greyed now.
    BOOL OnCommand(UINT id);
    BOOL IsCommandEnabled(UINT id) const;
    // The context menu as it opens on the current selection.
    QMenu* BuildContextMenu();

    void OnNew();
    void OnModify();
    void OnRename();
    void OnEditClear();
    void OnEditCut();
    void OnEditPaste();
    void OnIncludeLayer();
    void OnCoordEdit();
    void OnImport();
    void OnDblclk();
    // The end of a label edit with the edited text (not cancelled).
    void OnEndlabeledit(HTREEITEM item, const CString& text);

    // Whether the cut item may move under target (null: the top level).
    BOOL CanPaste(HTREEITEM target) const;
    // A copy of source (same record) as the last child of parent, with the
    // source's children moved below it in order; the source item goes, its
    // records stay. The new item.
    HTREEITEM MoveItems(HTREEITEM source, HTREEITEM parent);

    FAVORITE_ITEM* GetRecord(HTREEITEM item) const;
    HTREEITEM InsertRecord(FAVORITE_ITEM* record, HTREEITEM parent);
    HTREEITEM GetCutItem() const { return m_hCut; }
    int IsModified() const { return m_bModified; }
    CString GetFilePath() const;

signals:
    // The layers of a favourite to show (the ids without the view type):
    // the program shows exactly these and the map follows. Without a
    // receiver the layer manager takes them directly.
    void ShowLayers(const std::vector<int>& ids);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FreeItems(HTREEITEM first);
    void InsertNodes(const FAVORITE_NODE& parent, HTREEITEM into);
    void CollectNodes(HTREEITEM parent, FAVORITE_NODE& into) const;
    // Takes the active view's centre and layers into the record.
    static void TakeViewPlace(FAVORITE_ITEM& record);
    HTREEITEM ItemAt(const QPoint& pos) const;
    void SetDropHighlight(HTREEITEM item);

    CString m_strFolder;
    int m_bModified = 0;
    HTREEITEM m_hCut = nullptr;
    // The file was damaged when read: kept aside before the first save.
    bool m_bKeepDamaged = false;
    bool m_bFilling = false;
    // The running drag: the pressed item and where, then the drop target.
    HTREEITEM m_hPressed = nullptr;
    QPoint m_ptPressed;
    bool m_bDragging = false;
    HTREEITEM m_hDropHighlight = nullptr;
};
