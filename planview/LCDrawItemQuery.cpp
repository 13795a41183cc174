/*
 * Shows items as rows whose data is the CDI_Base pointer itself; text and icon are worked out from
 * that pointer on request.
 */
#include "planview/LCDrawItemQuery.h"

#include "assetlib/ResMgr.h"
#include "planview/DI_Base.h"

CLCDrawItemQuery::CLCDrawItemQuery(QWidget* parent) : CListCtrlEx(parent)
{
    InsertColumn(0, "名称", 100);
    InsertColumn(1, "层级", 100);
    InsertColumn(2, "范围", 100);
    if (theRes)
        SetImageList(&theRes->m_imgList101);
    setRootIsDecorated(false);
}

CLCDrawItemQuery::~CLCDrawItemQuery() { OnDestroy(); }

void CLCDrawItemQuery::OnDestroy()
{
    // The items go before the rows, because the pointers are read from the row data. The emptied
    // list makes a second call do nothing.
    for (int row = 0; row < GetItemCount(); ++row)
        delete reinterpret_cast<CDI_Base*>(GetItemData(row));
    DeleteAllItems();
}

CString CLCDrawItemQuery::OnGetItemText(LPARAM data, int column)
{
    const auto* item = reinterpret_cast<const CDI_Base*>(data);
    CString text;
    if (!item)
        return text;
    switch (column) {
    case 0: text = item->m_strName; break;
    case 1: text.Format("%.2f - %.2f", double(item->zmin), double(item->zmax)); break;
    // Pairs lt.x with br.y and br.x with lt.y, so the text names the two corners that are not
    // stored.
    case 2: text.Format("%f,%f - %f,%f", item->lt.x, item->br.y, item->br.x, item->lt.y); break;
    default: break;
    }
    return text;
}

int CLCDrawItemQuery::OnGetItemImage(LPARAM data)
{
    const auto* item = reinterpret_cast<const CDI_Base*>(data);
    return item ? item->Type() - DI_TYPE_IMAGE_BASE : -1;
}
