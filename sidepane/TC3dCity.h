#pragma once
// CTC3dCity: the 3D-city tree of the favourites page: the province headings
// of the 3D-city table with their cities, in the table's order. Each city
// keeps a saved centre for each of the two 3D-city sources; the 2D map opens
// a city there. The centres are read from "ct.3d" in the cache folder when
// the tree is made and written back when it goes.

#include "basekit/TreeCtrlEx.h"
#include "numerix/Vec.h"

#include <map>
#include <string>
#include <vector>

class QMenu;

struct CITY3D_CENTERS {
    CVec3Temp<double> first{0, 0, 0};  // the first source (map layer 54)
    CVec3Temp<double> second{0, 0, 0}; // the second source (map layer 55)
};

// City id -> centres, ordered by the ids' bytes.
using CITY3D_CENTER_MAP = std::map<std::string, CITY3D_CENTERS>;

// "ct.3d": for every city row of the table in table order, the id and the
// two centres, without header or count. Reading sets an entry per triple (a
// later one for the same id wins); FALSE when the data broke off inside a
// triple (the triples before it are kept).
BOOL ReadCity3dCenters(const BYTE* data, size_t size, CITY3D_CENTER_MAP& centres);
std::vector<BYTE> WriteCity3dCenters(const CITY3D_CENTER_MAP& centres);

class CTC3dCity : public CTreeCtrlEx {
    Q_OBJECT
public:
    static constexpr const char* FILE_NAME = "ct.3d";
    static constexpr const char* DAMAGED_SUFFIX = ".bad";
    static constexpr UINT ID_MODIFY = 32750;
    static constexpr UINT ID_RESET = 32728;
    // The map-server id of the second 3D-city source.
    static constexpr int SECOND_SOURCE_ID = 55;

    // folder: where "ct.3d" lives (the cache folder when null).
    explicit CTC3dCity(QWidget* parent = nullptr, const char* folder = nullptr);
    ~CTC3dCity() override;

    // Reads the centres and fills the tree from the table.
    int OnCreate();
    // Writes the centres; the tree's end.
    void OnDestroy();

    // The saved centre of a table row's city: the first source's when first
    // is non-zero, else the second's; (0, 0, 0) for a heading.
    CVec3Temp<double> GetCenter(int row, int first) const;

    // A city opens on the 2D map (WM_USER+7 with its row); headings do nothing.
    void OnDblclk();
    // The shown city's current centre becomes its saved one, for the source
    // shown.
    void OnModify();
    // The shown city goes back to its table default, saved and shown.
    void OnReset();
    QMenu* BuildContextMenu();

    int GetRow(HTREEITEM item) const;
    CString GetFilePath() const;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The first shown layer's server id, the shown city's row and centre;
    // false without a 2D map or a city shown.
    bool ReadShownCity(int& serverId, int& row, CVec3Temp<double>& centre) const;

    CString m_strFolder;
    CITY3D_CENTER_MAP m_centres;
    bool m_bKeepDamaged = false;
    bool m_bDestroyed = false;
};
