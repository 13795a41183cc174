#pragma once
// The layer catalogue: the map sources the program can show, read from a
// JSON file the install ships and the user may edit ("layers/layers.json" in
// the program folder), with each layer's shown flag and the display order.

#include "layerhub/MapServer.h"
#include "win/Collections.h"
#include "win/String.h"

#include <vector>

class QMenu;
class CTreeCtrlEx;
class CImageList;

// Command ids of the layer menu: 40100 + catalogue position.
constexpr UINT ID_LAYER_FIRST = 40100;
constexpr int MAX_MENU_LAYERS = 651;

struct CLayerState {
    int m_bShown = 0;
};

class CLayerMgr {
public:
    CLayerMgr();
    virtual ~CLayerMgr();
    CLayerMgr(const CLayerMgr&) = delete;
    CLayerMgr& operator=(const CLayerMgr&) = delete;

    // The program folder's catalogue; the number of layers read (0: none; the
    // reason goes to the trace).
    int LoadLayers();
    int LoadLayers(const char* path);
    // Copies the shipped catalogue (shippedFile, or the install's share
    // folder beside the program or one folder up) to path when there is none
    // yet (first run). FALSE when there is neither.
    static BOOL SeedCatalogue(const char* path, const char* shippedFile = nullptr);
    // Writes shown flags and display order back into the catalogue file.
    BOOL SaveLayers();

    int GetLayerCount() const { return int(m_servers.size()); }
    // By tile-key map index; null when no layer has it.
    MAPSERVER* GetMapServer(int index);
    // Also the user's image layer for id -2.
    MAPSERVER* GetMapServerById(int id);
    // Position in the catalogue, -1 when unknown.
    int GetLayerPos(int id) const;

    // Ids of the shown layers in display order.
    void GetEnableLayers(CUIntArray& ids) const;
    std::vector<int> GetEnableLayers() const;
    // Shows exactly the layers of the list.
    void EnableLayers(const std::vector<int>& ids);

    // One checkable action a layer (at most 651), command id 40100 + position
    // (the action's data), text the layer name; returns the count added.
    int AddLayerMenu(QMenu* menu) const;
    // The layer of a layer-menu command, or null.
    MAPSERVER* GetLayerFromCommand(UINT command);

    // Fills a tree: one group item a company (no item data), under it its
    // layers in display order, each with its CLayerState as item data and the
    // image LAYER_IMAGE_SHOWN or LAYER_IMAGE_HIDDEN.
    void SetLayers(CTreeCtrlEx* tree, CImageList* images);
    static constexpr int LAYER_IMAGE_GROUP = 0, LAYER_IMAGE_HIDDEN = 1, LAYER_IMAGE_SHOWN = 2;
    // The catalogue position of a layer record handed out as item data, -1
    // for anything else.
    int GetLayerPos(const CLayerState* state) const;

    CString GetLayerName(const MAPSERVER* server) const;
    CString GetCompanyName(int company) const;
    BOOL IsAddressLayer(int id) const;
    // Writes the display order with names to the trace.
    void PrintIndex() const;

    CString m_strPath;                 // the catalogue file read last
    std::vector<CString> m_companies;  // company names
    std::vector<CLayerState> m_layers; // parallel to m_servers
    std::vector<MAPSERVER> m_servers;  // in catalogue order
    std::vector<int> m_order;          // display order: positions in m_servers
    MAPSERVER m_imageLayer;            // the user's image layer (id -2), outside the catalogue
    std::vector<MAPSERVER*> m_addrLayers; // address-search sources
    std::vector<int> m_addrEnabled;    // parallel to m_addrLayers
    int m_bChanged = 0;
};

extern CLayerMgr* theLayers;
