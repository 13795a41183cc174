/*
 * Shows items through the pointers kept as row data, without deleting them. Text, icon and order
 * are all derived from the item when asked for, and a click on a column header flips that column's
 * direction and sorts again.
 */
#include "planview/LCDrawItems.h"

#include "assetlib/ResMgr.h"
#include "basekit/FileUtil.h"
#include "planview/DI_Base.h"

CLCDrawItems::CLCDrawItems(QWidget* parent) : CListCtrlEx(parent)
{
    InsertColumn(0, "类型", 34);
    InsertColumn(1, "名称", 100);
    InsertColumn(2, "详情", 100);
    if (theRes)
        SetImageList(&theRes->m_imgList101);
    setRootIsDecorated(false);
    EnableCheckBoxes(TRUE);
}

CString CLCDrawItems::OnGetItemText(LPARAM data, int column)
{
    auto* item = reinterpret_cast<CDI_Base*>(data);
    if (!item)
        return CString();
    if (column == 1)
        return item->m_strName;
    if (column == 2) {
        // Zero filled, so an item that writes no detail gives an empty text.
        char detail[1024] = {0};
        item->GetDetailInfo(detail);
        return CString(detail);
    }
    // The kind column has no text; OnGetItemImage supplies its icon.
    return CString();
}

int CLCDrawItems::OnGetItemImage(LPARAM data)
{
    const auto* item = reinterpret_cast<const CDI_Base*>(data);
    return item ? item->Type() - DI_TYPE_IMAGE_BASE : -1;
}

int CLCDrawItems::Compare(LPARAM data1, LPARAM data2, LPARAM column)
{
    const auto* a = reinterpret_cast<const CDI_Base*>(data1);
    const auto* b = reinterpret_cast<const CDI_Base*>(data2);
    if (column == 0)
        return a->Type() < b->Type() ? -1 : a->Type() > b->Type() ? 1 : 0;
    if (column == 1) {
        // Byte order of the stored names (code page 936).
        const int c = ConvertUtf8ToGBK(a->m_strName).str().compare(ConvertUtf8ToGBK(b->m_strName).str());
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
    return 0;
}

int CLCDrawItems::OnCompareItem(LPARAM data1, LPARAM data2, int column) { return Compare(data1, data2, column); }

void CLCDrawItems::OnColumnClick(int column)
{
    m_nSortColumn = column;
    // One bit per column remembers its direction. From 0, a first click on column 1 gives 2 and
    // passes 1 to SortItems; the second click gives 0 and passes 0.
    m_nSortBits ^= 1 << column;
    SortItems(column, (m_nSortBits >> column) & 1);
}
