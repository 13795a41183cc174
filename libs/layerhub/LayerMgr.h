#pragma once
// The layer catalogue: the map sources the program can show, read from a
// JSON file the install ships and the user may edit ("layers/layers.json" in
// the program folder), with each layer's shown flag and the display order.
//
// Any thread may ask; every member takes the manager's lock. The catalogue
// can be read again while tiles, the memory cache and map layers hold its
// records: they hold them by MAPSERVER_PTR, so an old record lives on until
// its last holder lets it go.

#include "layerhub/MapServer.h"
#include "paintkit/LayerState.h"
#include "win/Collections.h"
#include "win/CriticalSection.h"
#include "win/String.h"

#include <vector>

class QMenu;
class CTreeCtrlEx;
class CImageList;

// Command ids of the layer menu: 40100 + catalogue position.
constexpr UINT ID_LAYER_FIRST = 40100;
constexpr int MAX_MENU_LAYERS = 651;

// A layer's record is paintkit's CLayerState: its image effects, its first
// display value the shown flag and its second one smooth scaling (non-zero:
// the layer is always scaled smoothly, whatever the view's quality).
inline int& LayerShown(CLayerState& state) { return state.m_nValue1; }
inline int LayerShown(const CLayerState& state) { return state.m_nValue1; }
inline int LayerSmooth(const CLayerState& state) { return state.m_nValue2; }

class CLayerMgr {
public:
    // The suffix a catalogue that does not parse is kept under.
    static constexpr const char* DAMAGED_SUFFIX = ".bad";

    CLayerMgr();
    virtual ~CLayerMgr();
    CLayerMgr(const CLayerMgr&) = delete;
    CLayerMgr& operator=(const CLayerMgr&) = delete;

    // The program folder's catalogue (LoadUserCatalogue of
    // "layers/layers.json" there); the number of layers read.
    int LoadLayers();
    // The user's catalogue at path, seeded from the shipped one (shippedFile,
    // or the install's) on first run; the number of layers read (0: none; the
    // reason goes to the trace). A catalogue that does not parse is reported
    // to the user with its line and column, kept beside as
    // "layers.json.bad", and the shipped one is read in its place.
    int LoadUserCatalogue(const char* path, const char* shippedFile = nullptr);
    // Reads the file in place of the current catalogue; on failure the
    // catalogue is empty and why (if given) says what is wrong, with line
    // and column for a file that does not parse.
    int LoadLayers(const char* path, CString* why = nullptr);
    // Copies the shipped catalogue (shippedFile, or the install's share
    // folder beside the program or one folder up) to path when there is none
    // yet (first run). FALSE when there is neither.
    static BOOL SeedCatalogue(const char* path, const char* shippedFile = nullptr);
    // Writes shown flags, display order and the layers' effects and display
    // values back into the catalogue file;
    // FALSE, and nothing written, unless the file was read whole by the last
    // LoadLayers and still parses.
    BOOL SaveLayers();
    // The catalogue file read last; empty when the last one was not read.
    CString GetPath() const;

    int GetLayerCount() const;
    // By tile-key map index; null when no layer has it.
    MAPSERVER_PTR GetMapServer(int index) const;
    // Also the user's image layer for id -2.
    MAPSERVER_PTR GetMapServerById(int id) const;
    // By catalogue position; null outside the catalogue.
    MAPSERVER_PTR GetLayer(int pos) const;
    // Position in the catalogue, -1 when unknown.
    int GetLayerPos(int id) const;

    // A layer's record (effects, shown flag, display values) by catalogue
    // position; a default record outside the catalogue.
    CLayerState GetLayerState(int pos) const;
    // Takes a layer's record (the shown flag with it) and marks the
    // catalogue changed; SaveLayers writes it. FALSE outside the catalogue.
    BOOL SetLayerState(int pos, const CLayerState& state);

    // Ids of the shown layers in display order.
    void GetEnableLayers(CUIntArray& ids) const;
    std::vector<int> GetEnableLayers() const;
    // Shows exactly the layers of the list.
    void EnableLayers(const std::vector<int>& ids);
    // The display order as catalogue positions; a new order that is not a
    // permutation of the positions is refused (FALSE).
    std::vector<int> GetDisplayOrder() const;
    BOOL SetDisplayOrder(const std::vector<int>& positions);

    // One checkable action a layer (at most 651), command id 40100 + position
    // (the action's data), text the layer name; returns the count added.
    int AddLayerMenu(QMenu* menu) const;
    // The layer of a layer-menu command, or null.
    MAPSERVER_PTR GetLayerFromCommand(UINT command) const;

    // Fills a tree: one group item a company (no item data), under it its
    // layers in display order, each with its CLayerState as item data and the
    // image LAYER_IMAGE_SHOWN or LAYER_IMAGE_HIDDEN. The records stay valid
    // until the catalogue is read again; the tree is filled anew then.
    void SetLayers(CTreeCtrlEx* tree, CImageList* images);
    // The images of the side-bar trees' list (resource 231).
    static constexpr int LAYER_IMAGE_HIDDEN = 0, LAYER_IMAGE_SHOWN = 1, LAYER_IMAGE_GROUP = 2;
    // The catalogue position of a layer record handed out as item data, -1
    // for anything else.
    int GetLayerPos(const CLayerState* state) const;

    CString GetLayerName(const MAPSERVER* server) const;
    CString GetCompanyName(int company) const;
    BOOL IsAddressLayer(int id) const;
    // The address-search sources in catalogue order, and whether each is
    // used (one flag a source).
    std::vector<MAPSERVER_PTR> GetAddrLayers() const;
    std::vector<int> GetAddrEnabled() const;
    // Takes the flags (the count of sources, missing ones 0) and marks the
    // sources changed.
    void SetAddrEnabled(const std::vector<int>& enabled);
    // 1 once the shown layers, their order or the address flags changed since
    // the catalogue was read.
    int GetChanged() const;
    // Writes the display order with names to the trace.
    void PrintIndex() const;

private:
    // One catalogue as read from a file, swapped in whole.
    struct CATALOGUE {
        std::vector<CString> companies;
        std::vector<CLayerState> layers;     // parallel to servers
        std::vector<MAPSERVER_PTR> servers;  // in catalogue order
        std::vector<int> order;              // display order: positions in servers
        std::vector<MAPSERVER_PTR> addrLayers; // address-search sources
    };
    enum READ_RESULT { READ_OK, READ_NO_FILE, READ_NO_PARSE };
    static READ_RESULT ReadCatalogue(const char* path, CATALOGUE& catalogue, CString& why);
    // Reads the file in place of the current catalogue (empty on failure).
    READ_RESULT Load(const char* path, CString& why);
    // The shipped catalogue, or empty when the install has none.
    static CString FindShippedCatalogue();
    int FindPos(int id) const;

    mutable CCriticalSection m_lock;
    CString m_strPath;                // the catalogue file read last, empty when not read
    CATALOGUE m_catalogue;
    MAPSERVER_PTR m_imageLayer;       // the user's image layer (id -2), outside the catalogue
    std::vector<int> m_addrEnabled;   // parallel to m_catalogue.addrLayers
    int m_bChanged = 0;
};

extern CLayerMgr* theLayers;
