#pragma once
// CListLayers: the layers of the catalogue in display order, a check box a
// row for its shown flag, coloured by the layer's company; its layer menu
// (a click in column 3) and header menu act on the layers and their tile
// caches. A row names a display position: what it shows follows the order.

#include "basekit/ListCtrlEx.h"
#include "layerhub/MapServer.h"
#include "win/String.h"
#include "win/Types.h"

#include <QColor>

#include <functional>
#include <utility>
#include <vector>

class CDlgProgress;
class CImageFile;

// One import of cached tiles: what the worker needs and what it reports.
struct IMPORT_LAYER {
    CDlgProgress* progress = nullptr;
    int id = 0;            // the layer's map-server id
    CString folder;        // the source folder, ending in '/'
    int imported = 0;      // tiles read from the source
    BOOL opened = FALSE;   // the source cache could be read
};

class CListLayers : public CListCtrlEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_LIST = 1408;
    static constexpr UINT ID_TOGGLE = 57601;
    static constexpr UINT ID_ATTRIBUTES = 32760;
    static constexpr UINT ID_LOAD_FILE = 32736;
    static constexpr UINT ID_CACHE_RESET = 32731;
    static constexpr UINT ID_IMPORT_CACHE = 32737;
    static constexpr UINT ID_PRINT_INDEX = 32931;
    static constexpr UINT ID_CACHE_INFO = 32932;
    static constexpr UINT ID_IMAGE_DATE = 32983;
    static constexpr UINT ID_OPEN_ALL = 32705;
    static constexpr UINT ID_CLOSE_ALL = 32704;
    static constexpr int COLUMN_STATE = 3;
    // The map scheme whose layers offer "加载".
    static constexpr int LOAD_FILE_SCHEME = 10;
    static constexpr const char* RESET_QUESTION = "此操作将重置所选图层缓存,原数据将全部丢失,确认要继续?";
    static constexpr const char* RESET_AGAIN = "为了防止误操作,再次提醒您,确定要将所选图层缓存清空?";
    static constexpr const char* IMPORT_TITLE = "导入图层数据";
    static constexpr const char* IMPORT_PROGRESS = "缓存数据导入...";
    static constexpr const char* IMPORT_PROFILE_KEY = "recent/LayerImport";
    static constexpr const char* NO_SOURCE_CACHE = "所选文件夹中没有该图层的缓存数据:\n%s";
    static constexpr const char* SOURCE_UNREADABLE = "无法读取缓存数据:\n%s";
    // Tiles read from the source before they are stored together.
    static constexpr int IMPORT_BATCH = 1000;

    explicit CListLayers(QWidget* parent = nullptr);
    ~CListLayers() override;

    // Columns, check boxes and one row a display position.
    void Fill();

    // The catalogue position a row shows (-1 past the order) and its layer.
    int GetLayerPos(int row) const;
    MAPSERVER_PTR GetRowServer(int row) const;
    // Every row's check box from its layer's shown flag.
    void RefreshChecks();

    // A click or double click on a row's check box: the application shows
    // or hides that layer; the other rows follow the layers' flags.
    void ToggleByCheckBox(const QPoint& point);
    // Where a row's check box is drawn (viewport pixels).
    QRect GetCheckBoxRect(int row) const;
    void MoveUp();
    void MoveDown();
    void ResetOrder();

    // The layer menu of a row (command, text), and the header menu.
    std::vector<std::pair<UINT, CString>> GetLayerMenu(int row) const;
    static std::vector<std::pair<UINT, CString>> GetHeaderMenu();
    // A command of the menus on the selected row; FALSE for another id.
    BOOL OnLayerCommand(UINT id);

    void OnToggle();
    void OnAttributes();
    void OnLoadFile();
    void OnCacheReset();
    void OnImportCache();
    void OnPrintIndex();
    void OnCacheInfo();
    void OnImageDate();
    void OnOpenAll();
    void OnCloseAll();

    // The row colours by company number modulo 3.
    static void GetRowColors(int company, QColor& text, QColor& back);

    // The worker "ImportLayerThread": the tiles of the source cache into the
    // layer's cache, then the progress dialog is closed.
    static UINT ImportLayerThread(IMPORT_LAYER* job);
    // Every tile of source into target, a batch at a time; progress (done,
    // count) is told before each tile and after the last, and false stops
    // the copy (what was stored stays). The number of tiles read.
    static int ImportLayerCache(CImageFile& target, CImageFile& source,
                                const std::function<bool(int, int)>& progress);
    // The source cache file of a layer in a folder.
    static CString GetSourceCachePath(const char* folder, int id);

    CString OnGetItemText(LPARAM data, int column) override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Swap(int row, int other);
    void GiveMapEnabledLayers();
    void ShowMenu(const std::vector<std::pair<UINT, CString>>& items, const QPoint& global);
    void SetShown(int row, int shown);
    int SelectedRow() const;

    class RowDelegate;
    RowDelegate* m_pDelegate;
};
