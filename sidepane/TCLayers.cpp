/*
 * Shows the layer manager's catalogue as a two-level tree and turns clicks on layer icons into
 * commands. The manager fills the tree in OnCreate; afterwards an item is tied to its layer by its
 * data pointer, which GetLayerPos turns into a catalogue position. Showing or hiding is not done
 * here: OnClick sends a command for the position, and UpdateLayerItems copies the manager's state
 * back into icons and tips, also before each paint.
 */
#include "sidepane/TCLayers.h"

#include "assetlib/ResMgr.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "planview/ChildView.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "win/MessageBox.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>

CTCLayers::CTCLayers(QWidget* parent) : CTreeCtrlEx(parent)
{
    setObjectName(QStringLiteral("TCLayers"));
    setProperty("helpId", HELP_ID);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

CTCLayers::~CTCLayers() = default;

int CTCLayers::OnCreate()
{
    CImageList* images = nullptr;
    if (theRes) {
        setFont(theRes->m_fontUI);
        images = &theRes->m_imgList231;
    }
    if (theLayers)
        theLayers->SetLayers(this, images);
    UpdateLayerItems();
    return 0;
}

int CTCLayers::GetLayerPos(HTREEITEM item) const
{
    // A null item or no manager gives -1 as well, so callers test for a negative position before
    // they ask the manager for the layer.
    if (!item || !theLayers)
        return -1;
    return theLayers->GetLayerPos(reinterpret_cast<const CLayerState*>(GetItemData(item)));
}

std::shared_ptr<const MAPSERVER> CTCLayers::GetSelectedLayer() const
{
    const int pos = GetLayerPos(GetSelectedItem());
    return pos >= 0 ? theLayers->GetLayer(pos) : nullptr;
}

void CTCLayers::UpdateLayerItems()
{
    if (!theLayers)
        return;
    std::vector<HTREEITEM> items;
    for (HTREEITEM group = GetRootItem(); group; group = GetNextSiblingItem(group))
        for (HTREEITEM item = GetChildItem(group); item; item = GetNextSiblingItem(item))
            items.push_back(item);
    for (HTREEITEM item : items) {
        const int pos = GetLayerPos(item);
        if (pos < 0)
            continue;
        const int image = LayerShown(theLayers->GetLayerState(pos)) ? CLayerMgr::LAYER_IMAGE_SHOWN
                                                                    : CLayerMgr::LAYER_IMAGE_HIDDEN;
        // This runs from paintEvent, and changing an item can ask for another paint. Writing only
        // what differs lets the repainting come to rest.
        if (GetItemImage(item) != image)
            SetItemImage(item, image, image);
        if (MAPSERVER_PTR server = theLayers->GetLayer(pos)) {
            const QString tip = QString::fromUtf8(server->desc.GetString());
            if (item->toolTip(0) != tip)
                item->setToolTip(0, tip);
        }
    }
}

void CTCLayers::OnClick(const QPoint& point)
{
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    // The flags must be exactly the icon's: a click on the text or beside the item only selects.
    if (!item || flags != TVHT_ONITEMICON)
        return;
    const int pos = GetLayerPos(item);
    if (pos < 0)
        return;
    // Position 3 sends 40103. The refresh below sees the new state if the receiver acted during
    // the emit; a later change is picked up by the next paint.
    emit SendCommand(ID_LAYER_FIRST + UINT(pos));
    UpdateLayerItems();
    viewport()->update();
}

void CTCLayers::paintEvent(QPaintEvent* event)
{
    UpdateLayerItems();
    CTreeCtrlEx::paintEvent(event);
}

void CTCLayers::mouseReleaseEvent(QMouseEvent* event)
{
    CTreeCtrlEx::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        OnClick(event->position().toPoint());
}

QMenu* CTCLayers::BuildContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* single = menu->addAction(QStringLiteral("单图层"));
    single->setData(ID_SINGLE_LAYER);
    single->setCheckable(true);
    single->setChecked(theOption && theOption->m_bSingleLayer);
    connect(single, &QAction::triggered, this, [this] { OnSingleLayer(); });
    QAction* reset = menu->addAction(QStringLiteral("重置缓存"));
    reset->setData(ID_CACHE_RESET);
    reset->setEnabled(GetSelectedLayer() != nullptr);
    connect(reset, &QAction::triggered, this, [this] { OnCacheReset(); });
    return menu;
}

void CTCLayers::contextMenuEvent(QContextMenuEvent* event)
{
    // The item under the pointer becomes current first, because the menu's commands work on the
    // selection. A click on empty space keeps the old one.
    if (HTREEITEM item = itemAt(event->pos()))
        setCurrentItem(item);
    QMenu* menu = BuildContextMenu();
    // popup returns at once, so the menu cannot be deleted here; it deletes itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

void CTCLayers::OnSingleLayer()
{
    if (!theOption)
        return;
    theOption->m_bSingleLayer = !theOption->m_bSingleLayer;
    theOption->SaveOption();
}

void CTCLayers::OnCacheReset()
{
    // The shared pointer keeps the layer's record alive while the two questions wait for their
    // answers.
    MAPSERVER_PTR server = GetSelectedLayer();
    if (!server || !theLayers)
        return;
    const CString company = theLayers->GetCompanyName(server->company);
    CString ask;
    ask.Format(ASK_RESET, company.GetString(), server->name.GetString());
    if (AfxMessageBox(ask, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    ask.Format(ASK_RESET_AGAIN, company.GetString(), server->name.GetString());
    if (AfxMessageBox(ask, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (!theImageMgr)
        return;
    if (CImageFile* file = theImageMgr->GetImageFile(server->id))
        file->Reset();
    // The tiles in memory would show the emptied cache's old pictures.
    theImageMgr->EraseSourceTiles(server->index);
    if (the2dMap)
        the2dMap->CalcLayout(1);
}
