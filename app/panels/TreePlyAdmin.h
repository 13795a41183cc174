#pragma once
// CTreePlyAdmin: the polygon tree of the boundary query panel. Every item is
// a named group of boundary polygons; its item data is the index of its group
// in "plyadm.pdt", and the items in pre-order carry 0, 1, 2 ... as the
// groups stand in that file ("plyadm.lst" keeps the tree; see
// CPlyAdmFile). A double click puts an item's group on the 2D map.
//
// Both files are written together: each into a temporary file first, and
// only when both are complete do they take the old ones' places; on failure
// the old files stay and the user is told with the path.

#include "app/panels/PlyAdmFile.h"

#include "basekit/TreeCtrlEx.h"
#include "win/String.h"

#include <vector>

class CDlgSidepanePolyAdmin;
class QMenu;

class CTreePlyAdmin : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_TREE = 1535;
    static constexpr UINT ID_DELETE = 57632;
    static constexpr UINT ID_RENAME = 32890;
    static constexpr const char* NO_NAME = "无名";

    // cacheFolder: where the files are (null: the options' cache folder).
    // panel: whose centre and clear flags a double click follows (may be null).
    explicit CTreePlyAdmin(CDlgSidepanePolyAdmin* panel, QWidget* parent = nullptr, const char* cacheFolder = nullptr);
    ~CTreePlyAdmin() override;

    // Reads "plyadm.lst" (missing or unreadable: an empty tree).
    void LoadTree();
    // Reads "plyadm.pdt". FALSE when the file is there but cannot be read
    // (the reason in error); a missing file is no groups.
    BOOL LoadGroups(std::vector<PLYADM_GROUP>& groups, CString* error = nullptr);
    // Writes "plyadm.lst"; order (may be null) gets the item data in pre-order.
    BOOL SaveTree(std::vector<LPARAM>* order);
    // Saves the tree and its groups; with polygons they become the selected
    // item's group. FALSE when nothing was written (the user was told).
    BOOL ReplaceGroup(const PLYADM_GROUP* polygons);
    // A new item (named "无名" when the name is empty) as the last child of
    // the selected item, or at the root; selected, and its group saved.
    BOOL AddGroup(const char* name, const PLYADM_GROUP& polygons);

    // The item's group on the 2D map.
    void OnDblClk();
    BOOL OnCommand(UINT id);
    void OnDelete();
    void OnRename();
    // The end of a label edit: an empty text is refused.
    void OnEndLabelEdit(HTREEITEM item, const CString& text);
    // The menu over the selected item; null without one. The caller owns it.
    QMenu* BuildContextMenu();

    // The tree as a model, with the item data.
    std::vector<PLYADM_NODE> GetModel() const;
    int GetNextGroup() const { return m_nNextGroup; }
    CString TreePath() const { return m_strFolder + CPlyAdmFile::TREE_FILE; }
    CString GroupPath() const { return m_strFolder + CPlyAdmFile::GROUP_FILE; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void AddNodes(const std::vector<PLYADM_NODE>& nodes, HTREEITEM parent);
    // Gives every item its place in pre-order.
    void Renumber();
    void ReportError(const char* format, const CString& path, const CString& reason);

    CDlgSidepanePolyAdmin* m_pPanel;
    CString m_strFolder;
    int m_nNextGroup = 0;
    HTREEITEM m_pEditing = nullptr;
    CString m_strEditText;
};
