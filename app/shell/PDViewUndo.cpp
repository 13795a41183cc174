// The 2D map's undo and redo of its item edits ("撤消" Ctrl+Z, "重做" Ctrl+Y):
// the map's side of its CItemUndoStack. An item put back replaces the listed
// one (the selection follows it) and is marked for the item database, as
// every edit is.

#include "app/shell/PDView.h"

#include "app/shell/ItemUndoStack.h"

#include "planview/DI_Base.h"
#include "planview/DrawItemDB.h"

#include <algorithm>
#include <memory>

void CPDView::ItemUndoDeleter::operator()(CItemUndoStack* stack) const
{
    delete stack;
}

CItemUndoStack* CPDView::ItemUndo()
{
    if (m_pItemUndo)
        return m_pItemUndo.get();
    CItemUndoStack::HOST host;
    host.lock = &m_lockItems;
    host.isListed = [this](const CDI_Base* item) { return IsListed(const_cast<CDI_Base*>(item)); };
    host.findStored = [this](int id) -> CDI_Base* {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items)
            if (item->m_nID == id)
                return item;
        return nullptr;
    };
    host.put = [this](CDI_Base* live, CDI_Base* fresh) {
        if (!live) {
            AppendItem(fresh);
            return;
        }
        const bool selected = m_pSelected == live;
        // The design bar shapes from the copy taken at the selection: it stays.
        std::unique_ptr<CDI_Base> copy = selected ? std::move(m_pSelectedCopy) : nullptr;
        {
            CSingleLock lock(&m_lockItems, TRUE);
            fresh->m_nFlags = live->m_nFlags & 2; // a box's choice stays
            auto at = std::find(m_items.begin(), m_items.end(), live);
            if (at != m_items.end())
                *at = fresh;
            else
                m_items.push_back(fresh);
            ProjectItem(fresh);
        }
        ForgetItem(live);
        delete live;
        if (selected) {
            SelectDrawItem(fresh);
            m_pSelectedCopy = std::move(copy);
        }
    };
    host.remove = [this](CDI_Base* live) { RemoveDrawItem(live, 0); };
    host.dropRow = [](int id) {
        if (theDrawItemsDB && theDrawItemsDB->IsOpen())
            theDrawItemsDB->DeleteItem(id);
    };
    m_pItemUndo.reset(new CItemUndoStack(std::move(host)));
    return m_pItemUndo.get();
}

BOOL CPDView::OnUndoCmdMsg(UINT id, CCmdUI* ui)
{
    if (id != ID_EDIT_UNDO && id != ID_EDIT_REDO)
        return FALSE;
    CItemUndoStack* stack = ItemUndo();
    if (ui) {
        ui->Enable(id == ID_EDIT_UNDO ? stack->CanUndo() : stack->CanRedo());
        return TRUE;
    }
    if (!(id == ID_EDIT_UNDO ? stack->Undo() : stack->Redo()))
        return TRUE;
    SetTrackerTo(m_pSelected);
    m_evUpdatePoints.SetEvent();
    TellItemPanel();
    NoticeAttrPanel();
    update();
    return TRUE;
}
