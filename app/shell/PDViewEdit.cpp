// The 2D map window's Edit menu on its drawing items (cut, copy and paste
// through the system clipboard) and the imagery dates of its bottom layer.
//
// Paste puts the items where they were copied from when that place lies in
// the view, else with their middle at the view's centre. As long as a pasted
// item would lie exactly on an equal item of the map (the originals of a
// copy, or an earlier paste of the same items), all of them step
// PASTE_STEP pixels right and down, so that every paste can be seen and a
// cut pasted once goes back where it was. The pasted items are the
// selection afterwards.

#include "app/shell/PDView.h"

#include "app/shell/ItemClipboard.h"
#include "app/shell/ItemUndoStack.h"

#include "planview/DI_Base.h"
#include "tilestore/DlgImageDate.h"
#include "tilestore/ImageMgr.h"
#include "win/MessageBox.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

bool Overlaps(const CVec2Temp<double>& lt, const CVec2Temp<double>& br, const CVec2Temp<double>& viewLt,
              const CVec2Temp<double>& viewBr)
{
    return !(br.x < viewLt.x || lt.x > viewBr.x || lt.y < viewBr.y || br.y > viewLt.y);
}

} // namespace

BOOL CPDView::OnEditCmdMsg(UINT id, CCmdUI* ui)
{
    if (OnUndoCmdMsg(id, ui))
        return TRUE;
    switch (id) {
    case ID_EDIT_COPY:
    case ID_EDIT_CUT:
        if (ui)
            ui->Enable(!GetCopyableItems().empty());
        else if (id == ID_EDIT_COPY)
            OnEditCopy();
        else
            OnEditCut();
        return TRUE;
    case ID_EDIT_PASTE:
        if (ui)
            ui->Enable(ItemClipboard::HasItems());
        else
            OnEditPaste();
        return TRUE;
    case ID_IMAGE_DATE:
        if (ui)
            ui->Enable(CImageMgr::GetBottomShownLayer() != nullptr);
        else
            OnImageDate();
        return TRUE;
    default:
        return FALSE;
    }
}

std::vector<CDI_Base*> CPDView::GetSelectedItems()
{
    if (m_pSelected)
        return {m_pSelected};
    std::vector<CDI_Base*> chosen;
    CSingleLock lock(&m_lockItems, TRUE);
    for (CDI_Base* item : m_items)
        if (item->m_nFlags & 2)
            chosen.push_back(item);
    return chosen;
}

std::vector<CDI_Base*> CPDView::GetCopyableItems()
{
    std::vector<CDI_Base*> items = GetSelectedItems();
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](CDI_Base* item) { return !CDI_Base::HasReadableRecord(item->Type()); }),
                items.end());
    return items;
}

int CPDView::OnEditCopy()
{
    const std::vector<CDI_Base*> items = GetCopyableItems();
    if (items.empty())
        return 0;
    int count = 0;
    std::unique_ptr<QMimeData> data;
    {
        // The workers may be moving a running item's marker meanwhile.
        CSingleLock lock(&m_lockItems, TRUE);
        data = ItemClipboard::MakeMimeData(items, &count);
    }
    if (data)
        QGuiApplication::clipboard()->setMimeData(data.release());
    return count;
}

int CPDView::OnEditCut()
{
    const std::vector<CDI_Base*> items = GetCopyableItems();
    if (items.empty() || OnEditCopy() == 0)
        return 0;
    // As the delete command: the items leave the map, in one step of the undo.
    CItemUndoStack::Scope edit(ItemUndo());
    for (CDI_Base* item : items)
        RemoveDrawItem(item, 0);
    update();
    TellItemPanel();
    return int(items.size());
}

int CPDView::OnEditPaste()
{
    std::vector<std::unique_ptr<CDI_Base>> items = ItemClipboard::Get();
    if (items.empty())
        return 0;
    CBound place;
    for (const auto& item : items) {
        item->SettleBound();
        place.ExpandBound(CBound(item->lt, item->br));
    }
    if (place.IsNull())
        return 0;
    CVec2Temp<double> viewLt, viewBr;
    GetViewBound(viewLt, viewBr);
    if (!Overlaps(place.lt, place.br, viewLt, viewBr)) {
        CVec2Temp<double> middle;
        place.GetBoundCenter(middle);
        const CVec2Temp<double> centre = CoordAt(CPoint(m_szClient.cx / 2, m_szClient.cy / 2));
        for (const auto& item : items)
            ItemClipboard::Shift(item.get(), centre - middle);
    }
    const CPoint middle(m_szClient.cx / 2, m_szClient.cy / 2);
    const CVec2Temp<double> step = CoordAt(CPoint(middle.x + PASTE_STEP, middle.y + PASTE_STEP)) - CoordAt(middle);
    auto landsOnEqual = [&] {
        CSingleLock lock(&m_lockItems, TRUE);
        for (const auto& item : items)
            for (CDI_Base* listed : m_items)
                if ((*listed) == item.get())
                    return true;
        return false;
    };
    for (int n = 0; n < PASTE_STEPS_MAX && landsOnEqual(); ++n)
        for (const auto& item : items)
            ItemClipboard::Shift(item.get(), step);

    std::vector<CDI_Base*> pasted;
    for (auto& item : items)
        pasted.push_back(item.release());
    const std::vector<CDI_Base*> added = pasted;
    CItemUndoStack::Scope edit(ItemUndo());
    AddItems(pasted, 0, 0, true); // as copied, with their zoom ranges
    for (CDI_Base* item : added)
        edit.Added(item);
    // The pasted items are the selection, as a box would have chosen them.
    SelectDrawItem(nullptr);
    m_pSelectedCopy.reset();
    {
        CSingleLock lock(&m_lockItems, TRUE);
        for (CDI_Base* item : m_items) {
            if (std::find(added.begin(), added.end(), item) != added.end())
                item->m_nFlags |= 2;
            else
                item->m_nFlags &= ~2;
        }
    }
    std::vector<CDI_Base*> selection = added;
    SelectPanelItems(selection);
    TellItemPanel();
    update();
    return int(added.size());
}

void CPDView::OnImageDate()
{
    const MAPSERVER_PTR server = CImageMgr::GetBottomShownLayer();
    if (!server) {
        AfxMessageBox(NO_LAYER_TEXT);
        return;
    }
    CDlgImageDate dialog(server->id);
    dialog.DoModal();
}
