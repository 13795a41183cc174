#pragma once
// CTCAddress: the side-bar page "地址库": for one address layer at a time,
// the places named by the geocoding replies that the tile store keeps for
// that layer, as a tree of administrative parts (province, city, district,
// street, number). The tree lives in memory as CAddress nodes and is saved
// as "<cache folder><layer>.adr". The page rebuilds the tree from the stored
// replies, exports the places of a region to a text file or a workbook, and
// empties the layer's reply store.

#include "basekit/TreeCtrlEx.h"
#include "numerix/Vec.h"
#include "sidepane/Address.h"
#include "win/String.h"

#include <memory>
#include <vector>

class CDlgProgress;
class CImageFile;
class CThreadEx;
class QMenu;

class CTCAddress : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "地址库";
    static constexpr UINT ID_REBUILD_ADDRESS = 32764;
    static constexpr UINT ID_EXPORT = 32716;
    static constexpr UINT ID_CACHE_RESET = 57633;
    static constexpr UINT ID_ADDRESS_SELECT_FIRST = 40000;
    static constexpr UINT ID_ADDRESS_SELECT_LAST = 40003;
    static constexpr UINT HELP_ID = 10028;
    static constexpr const char* SAVE_QUESTION = "地址库已经修改,是否保存?";
    static constexpr int REPLY_CAPACITY = 524288;

    // One parsed place's names, from the most specific to the most general.
    using NAMES = std::vector<CString>;
    using NAMES_LIST = std::vector<NAMES>;
    using LEAVES = std::vector<CAddress>;

    explicit CTCAddress(QWidget* parent = nullptr);
    // Asks to save a modified tree.
    ~CTCAddress() override;

    int OnCreate();
    // Merges every reply of the layer's store into the tree (its items are
    // not refilled).
    void Load();
    // Inserts the node's children under the item, sorted.
    void InsertAddress(CAddress* node, HTREEITEM parent);
    // Writes the tree file; FALSE (the user told, the tree still modified)
    // when it cannot.
    BOOL SaveAddress();
    void LoadAddress();

    // This page's reply parsers (text of length bytes; nothing past it is
    // read): 1, or 0 for a reply that cannot be read.
    static int ParseAddressGoogle(const char* text, int length, NAMES_LIST& names, LEAVES& leaves);
    static int ParseAddressBaidu(const char* text, int length, NAMES_LIST& names, LEAVES& leaves);
    static int ParseAddressAmap(const char* text, int length, NAMES_LIST& names, LEAVES& leaves);
    // The parser of a layer, or null for a layer without one.
    using PARSER = int (*)(const char*, int, NAMES_LIST&, LEAVES&);
    static PARSER GetParser(int layer);
    // Merges parsed places into the root (and empties the lists).
    void AddAddress(NAMES_LIST& names, LEAVES& leaves);

    void OnRebuildAddress();
    void OnExport();
    // Exports the places of the layer's replies inside the region to path
    // under a progress dialog. FALSE when the file could not be written (the
    // user is told).
    BOOL Export(const char* path, CVec2Temp<double> lt, CVec2Temp<double> rb);
    void OnCacheReset();
    void OnAddressSelect(UINT id);
    BOOL OnCommand(UINT id);
    QMenu* BuildContextMenu();
    // A label edit ended with text: 1 when accepted.
    int OnEndlabeledit(HTREEITEM item, const char* text);
    void OnSelchanged(HTREEITEM item);
    void OnDblclk(HTREEITEM item);

    // Worker bodies.
    void OnRebuildAddressThread(CThreadEx* thread, CDlgProgress* progress);
    // FALSE when the output could not be written.
    BOOL OnAddressExportThread(CThreadEx* thread, CDlgProgress* progress, const char* path, CVec2Temp<double> lt,
                               CVec2Temp<double> rb);

    CAddress* GetRoot() const { return m_pRoot.get(); }
    CAddress* GetNode(HTREEITEM item) const;
    int GetLayer() const { return m_nLayer; }
    int IsModified() const { return m_bModified; }
    CString GetTreePath() const;
    // The layer's reply store, or null.
    CImageFile* GetReplyStore() const;

    // Folders (end with '/'); the program's cache and temporary folders when empty.
    CString m_strCacheFolder;
    CString m_strTempFolder;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Reads the store's replies one by one into the callback until a quit.
    template <class F>
    void ForEachReply(CThreadEx* thread, CDlgProgress* progress, F&& f);
    void WriteErrorFile(int index, const char* reply, int length);

    std::unique_ptr<CAddress> m_pRoot;
    int m_nLayer = 8;
    int m_bModified = 0;
    bool m_bFilling = false; // items being inserted: no label edit
};
