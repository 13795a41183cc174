#pragma once
// CTCLayers: the side-bar page "图层库": the layer catalogue as a tree of
// companies and their layers, filled by the layer manager. A click on a
// layer's icon shows or hides it (the layer-menu command 40100 + its
// position); the context menu switches single-layer mode and empties a
// layer's tile cache.

#include "basekit/TreeCtrlEx.h"

#include <memory>

class QMenu;
struct MAPSERVER;

class CTCLayers : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "图层库";
    static constexpr UINT HELP_ID = 10027;
    static constexpr UINT ID_SINGLE_LAYER = 32771;
    static constexpr UINT ID_CACHE_RESET = 57633;
    static constexpr UINT ID_GOOGLE_HUE = 32772;
    static constexpr const char* ASK_RESET =
        "此操作将重置【%s-%s】缓存,原数据将全部丢失,请慎重选择,确认要继续?";
    static constexpr const char* ASK_RESET_AGAIN = "为了防止误操作,再次提醒您慎重选择,确定要将【%s-%s】缓存清空?";

    explicit CTCLayers(QWidget* parent = nullptr);
    ~CTCLayers() override;

    // Fills the tree from the layer manager.
    int OnCreate();
    // The layer of the selection; null for none or a group.
    std::shared_ptr<const MAPSERVER> GetSelectedLayer() const;
    // The catalogue position of an item's layer, -1 for a group.
    int GetLayerPos(HTREEITEM item) const;

    // A click at a viewport point: on a layer's icon it sends the layer's
    // command and the icons follow the shown flags.
    void OnClick(const QPoint& point);
    void OnSingleLayer();
    void OnCacheReset();
    void OnGoogleHue() {}
    QMenu* BuildContextMenu();
    // Every layer item's icon and tip from the catalogue.
    void UpdateLayerItems();

signals:
    // A command for the main window (the layer menu's 40100 + position).
    void SendCommand(UINT id);

protected:
    // The icons follow the shown flags whoever changed them (the layer menu too).
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
