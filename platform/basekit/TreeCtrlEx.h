#pragma once
// CTreeCtrlEx: a tree of text items with item data, images from a CImageList
// and optional check boxes. Items are addressed by HTREEITEM.

#include "basekit/ImageList.h"
#include "win/String.h"
#include "win/Types.h"

#include <QTreeWidget>

using HTREEITEM = QTreeWidgetItem*;
inline HTREEITEM const TVI_ROOT = nullptr;

// Where a point falls on a tree (HitTest's flags).
constexpr UINT TVHT_NOWHERE = 0x0001;
constexpr UINT TVHT_ONITEMICON = 0x0002;
constexpr UINT TVHT_ONITEMLABEL = 0x0004;
constexpr UINT TVHT_ONITEMINDENT = 0x0008;
constexpr UINT TVHT_ONITEMRIGHT = 0x0020;

class CTreeCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CTreeCtrlEx(QWidget* parent = nullptr);
    ~CTreeCtrlEx() override;

    // Appends under parent (TVI_ROOT: a top item).
    HTREEITEM InsertItem(const char* text, int image = -1, int selectedImage = -1, HTREEITEM parent = TVI_ROOT);
    BOOL DeleteItem(HTREEITEM item);
    BOOL DeleteAllItems();

    BOOL SetItemText(HTREEITEM item, const char* text);
    CString GetItemText(HTREEITEM item) const;
    BOOL SetItemData(HTREEITEM item, LPARAM data);
    LPARAM GetItemData(HTREEITEM item) const;
    BOOL SetItemImage(HTREEITEM item, int image, int selectedImage);
    int GetItemImage(HTREEITEM item) const;

    HTREEITEM GetRootItem() const;
    HTREEITEM GetParentItem(HTREEITEM item) const;
    HTREEITEM GetChildItem(HTREEITEM item) const;
    HTREEITEM GetNextSiblingItem(HTREEITEM item) const;
    BOOL ItemHasChildren(HTREEITEM item) const;
    int GetCount() const;
    // Depth of the item: 0 for top items.
    int GetItemLevel(HTREEITEM item) const;

    // The item under a viewport point and what of it is there; null (and
    // TVHT_NOWHERE) below the last item.
    HTREEITEM HitTest(const QPoint& point, UINT* flags = nullptr) const;

    HTREEITEM GetSelectedItem() const { return currentItem(); }
    BOOL SelectItem(HTREEITEM item);
    BOOL Expand(HTREEITEM item, BOOL expand = TRUE);

    void EnableCheckBoxes(BOOL on) { m_checkBoxes = on; }
    BOOL SetCheck(HTREEITEM item, BOOL check);
    BOOL GetCheck(HTREEITEM item) const;

    // Shown, not owned.
    void SetImageList(CImageList* images);
    CImageList* GetImageList() const { return m_pImageList; }

private:
    void ApplyImage(HTREEITEM item);

    CImageList* m_pImageList = nullptr;
    bool m_checkBoxes = false;
};
