#pragma once
// CTCLocAddr: the side-bar page "行政地名", a tree of Chinese administrative
// place names: provinces at the top, their direct subdivisions below them,
// and deeper levels found by position (the places whose point lies inside
// the selected place's box). The names live in the database "data/adn.adr"
// of the program folder, filled by importing KML files of place marks; the
// top two levels are also kept in "data/adn.kan" so that the page starts
// without asking the database. The address box searches it by name.
//
// The import worker and the user-interface thread share the connection:
// both hold m_cs around a statement and the reading of its rows.

#include "basekit/Ado.h"
#include "basekit/TreeCtrlEx.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <functional>
#include <string>
#include <string_view>
#include <memory>
#include <vector>

class CArchive;
class CDlgProgress;
class CThreadEx;
class QMenu;

// One place record.
struct ADDR_NAME {
    int type = 0;      // 0 country, 2 province, 3 capital city, 4 city, 5 county-level city, 6 county, 7 town, 8 village
    int id = 0;        // row id
    int parent_id = 0; // 0 for none
    CString name;
    CVec2Temp<double> position{0, 0}; // longitude, latitude
    CVec2Temp<double> lt{0, 0};       // west, north of the box
    CVec2Temp<double> rb{0, 0};       // east, south of the box
};

class CTCLocAddr : public CTreeCtrlEx, public CAdo {
    Q_OBJECT
public:
    static constexpr const char* CAPTION = "行政地名";
    static constexpr UINT ID_IMPORT = 32737;
    static constexpr UINT ID_IMPORT_FILE = 57601;
    static constexpr UINT HELP_ID = 10029;
    static constexpr const char* DATABASE_NAME = "adn.adr";
    static constexpr const char* REGION_LIST_NAME = "adn.kan";
    // The folder of KML files the install ships, below the data folder.
    static constexpr const char* IMPORT_FOLDER_NAME = "adn_kml/";

    explicit CTCLocAddr(QWidget* parent = nullptr);
    ~CTCLocAddr() override;

    // Opens the database and fills the top levels from the region list file
    // (from the database when the file is missing).
    int OnCreate();
    // The current row of the last select as a new record, then the next row
    // becomes current; null when no row is current. The caller holds m_cs.
    std::unique_ptr<ADDR_NAME> GetNextRecord();
    // Selects the places whose name contains the text. The caller holds m_cs
    // until it has read the rows.
    BOOL SelectNames(const char* text);

    BOOL OpenDB();
    // The top levels from the database; writes the region list file.
    void Reload();
    // Stores a record: isNew 1 adds a row, 0 rewrites the row of its type and
    // name. The row id, 0 on failure.
    long AddRecord(const ADDR_NAME& record, int isNew);
    // Imports a folder of KML files or one KML file under a progress dialog,
    // then reloads.
    void Import(const char* path);
    // The worker's body.
    void OnImportThread(CThreadEx* thread, CDlgProgress* progress, const char* path);

    // The scan of a province file after its document name: one record for
    // every place mark, a field a place mark does not set keeping its value,
    // and last[t] the id of the last place of type t (add's result). step
    // gets the scanned fraction before each place is added; false stops.
    struct KML_SCAN {
        ADDR_NAME record;
        long last[9] = {0};
        std::string style; // the style text seen last
    };
    static void ScanPlaceMarks(std::string_view text, KML_SCAN& scan, const std::function<long(const ADDR_NAME&)>& add,
                               const std::function<bool(double)>& step);
    // The records of a region list file until its end (a partly read record
    // is dropped).
    static void ReadRegionRecords(CArchive& ar, std::vector<ADDR_NAME>& records);

    void OnSelchanged(HTREEITEM item);
    void OnDblclk(HTREEITEM item);
    void OnImport();
    void OnImportFile();
    BOOL OnCommand(UINT id);
    QMenu* BuildContextMenu();

    ADDR_NAME* GetRecord(HTREEITEM item) const;
    CString GetDataFolder() const;
    CString GetDefaultImportFolder() const;

    // Asks for the folder (folder true) or the KML file to import; an empty
    // text is a Cancel. Tests put an answerer here; an empty one restores the
    // dialogs.
    using PathAsker = std::function<CString(bool folder, const char* start)>;
    static PathAsker SetPathAsker(PathAsker asker);

    // The program's data folder (ends with '/'); the program folder's "data/"
    // when empty.
    CString m_strDataFolder;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    HTREEITEM AppendRecord(std::unique_ptr<ADDR_NAME> record, HTREEITEM parent);
    void FreeItems();
    // Appends every row of the current select under parent.
    void AppendRows(HTREEITEM parent);
    BOOL ReadRegionList();
    BOOL WriteRegionList();
    BOOL HasProvince(const char* name);

    std::vector<std::unique_ptr<ADDR_NAME>> m_records; // of the items
};
