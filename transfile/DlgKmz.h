#pragma once
// CDlgKmz: the import dialog "导入地标轨迹等" and the KML/KMZ reader.
//
// The reader (ParseKmz, ParseKmlData, OpenKmzFile) turns KML read through
// the XML parser (XmlStream.h) into
// drawing items; ImportKml reads one list row per placemark and folder for
// the "分解" mode. Text in memory is UTF-8: a document in code page 936 is
// converted where it is read. KMZ archives are read in process; their other
// entries (icons, overlay pictures) are unpacked for the time of one read
// into a folder of its own under the temporary folder.

#include "numerix/Vec.h"
#include "win/String.h"

#include <QDialog>

#include <map>
#include <string>
#include <string_view>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class CDI_Base;
struct KMZ_ENTRIES;
struct XML_PROBLEM;
class QCheckBox;
class QMenu;
class QTreeWidget;

// Which geometry kinds ParseKmz keeps.
enum KMZ_IMPORT_MASK : unsigned long {
    KMZ_IMPORT_POINT = 1,   // CDIText
    KMZ_IMPORT_LINE = 2,    // CDILines
    KMZ_IMPORT_POLYGON = 4, // CDIPolygon
    KMZ_IMPORT_OVERLAY = 8, // CDIPicture
    KMZ_IMPORT_ALL = 0xffffffffUL,
};

// One row of the import list.
struct KMZ_PLACE {
    CString name;
    CString description;
    CString coords;     // "lon,lat[,alt] lon,lat[,alt] ..."
    int32_t width = 0;  // 0: not given
    uint32_t color = 0; // KML's aabbggrr; 0: not given (LineStyle's)
    uint32_t fill = 0;  // PolyStyle's, as color

    // Names trimmed; the coordinate text on one line with single spaces.
    void Clean();
    // Appends the points of the coordinate text.
    void GetCoords(std::vector<CVec3Temp<double>>& points) const;
};

// Appends the "lon,lat[,alt]" tuples of [begin, end). With end null the
// range is the text between the first "<coordinates>" from begin and the
// "</coordinates>" after it (nothing when either is missing).
void ParseKmlCoords(const char* begin, const char* end, std::vector<CVec3Temp<double>>& points);

class CDlgKmz : public QDialog {
public:
    static constexpr int FILTER_ROWS = 14;
    static constexpr unsigned ID_IMPORT_FIRST = 40004; // + row
    static constexpr unsigned ID_ADD_ONE_BY_ONE = 32740;
    static constexpr unsigned ID_ADD_JOINED = 32741;
    static constexpr unsigned ID_SELECT_ALL = 57642;
    static constexpr const char* NOTHING_IMPORTED = "文件中没有可导入的内容：%s";

    // The reader of one file kind. importType is the choice of the import
    // file dialog for that kind. Returns 1 when the dialog is to be shown
    // afterwards (the file gave rows), 0 when it is to be hidden (the
    // importer handed its items to a view or the user cancelled), -1 when the
    // file gave nothing to add (the dialog hides and tells the user, with
    // what NoteFound noted). A 1 that leaves the list empty counts as -1.
    using Importer = int (*)(CDlgKmz& dialog, const char* path, int importType);
    // Each importer registers itself for its extensions (lower case, no
    // dot); returns the one it replaces. Null removes one.
    static Importer RegisterImporter(const char* ext, Importer importer);
    static bool HasImporter(const char* ext);
    // True when a row (0 to FILTER_ROWS - 1) of the filter table has an importer.
    static bool HasRowImporter(int row);

    explicit CDlgKmz(QWidget* parent = nullptr);
    ~CDlgKmz() override;

    // The row of the filter table whose patterns name the extension (given
    // as "gpx", ".gpx" or "*.gpx", any case), or -1.
    static int GetFilter(const char* text);
    // The file-dialog filter of a row (0 to FILTER_ROWS - 1) or of every row that has an
    // importer (-1; only the KML/KMZ row while a Google Earth view is active).
    static CString GetFilter(int row);
    // Replaces the menu's first item by one item per row that has an
    // importer, its data the command id 40004 + row.
    static void GetFilter(QMenu* menu);

    // Asks for a file with the import file dialog (a row, or -1 for
    // every kind; path, when given, is the file it starts with) and imports it.
    void OpenKmz(int row, const char* path);
    // Imports a chosen file by its extension and the import type.
    void ImportFile(const char* path, int importType);
    // 1 when the list has no rows.
    int IsEmpty();

    // What a file held when it gave nothing to import ("12 条定位语句，均标记
    // 为无效"): an importer notes it, ImportFile tells it with the file name
    // when the importer returns -1 or leaves the list empty.
    void NoteFound(const CString& what) { m_strFound = what; }
    // The message for a file that gave nothing to import, for importers that
    // hand their items to a view themselves.
    static void TellNothingImported(const char* path, const char* found);

    // The selected rows as items: one by one into the active view, or all
    // their points as one item into the 2D map.
    void AddOneByOne();
    void AddJoined();
    void SelectAll();
    // The row menu for the current selection (empty without one).
    void BuildRowMenu(QMenu& menu);
    // The check boxes into the members and the profile ("kmzoption").
    void SaveFlags();

    // Enter does nothing; Escape (Cancel) empties the list and hides.
    void accept() override {}
    void reject() override;

    QTreeWidget* List() const { return m_list; }

    int m_bAutoCenter = 1; // 1217 "自动居中"
    int m_bLine = 1;       // 1219 "曲线/区域"
    int m_bRepeated = 1;   // 1218 "重复检测"

    // Where pictures and icons from KMZ archives are kept: the program
    // folder's "pictures/", one file per content ("<sha1>.<ext>").
    static CString KmzPictureStore();
    // A copy of the file in the picture store; empty when it could not be made.
    static CString StorePicture(const CString& file);

    // Appends the items of a ".kml" or ".kmz" file (extension in any case)
    // that the mask keeps; the caller owns them. Shows nothing: workers call it.
    // A document that is no well-formed XML gives the items before the
    // fault; told, when given, then says where and why ("<path> 第 3 行：...").
    static void ParseKmz(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, std::string* told = nullptr);
    // The KML text of a ".kml" file or of a KMZ's document ("doc.kml", else
    // its first KML entry) in a new buffer of length + 1 bytes ending in a
    // zero, which the caller frees with delete[]. The length; 0 when nothing
    // was loaded (buffer then unchanged).
    static int OpenKmzFile(const char* path, char*& buffer);

    // The rows of the list, in order.
    const std::vector<std::unique_ptr<KMZ_PLACE>>& Places() const { return m_places; }
    // Empties the list.
    void Clear();

protected:
    // Reads length bytes of KML text through the XML parser (text[length]
    // must be zero; the text is not changed). folder (with its
    // trailing '/', may be null) is where relative links and icons are
    // looked up. With archive, folder is the unpack folder of that KMZ (gone
    // after the read): its files are the archive's entries, each read from
    // the archive when a picture needs it (and written into the folder only
    // for an overlay's picture, which is read from a file), and the overlay
    // pictures and icons found there are copied into the picture store
    // (KmzPictureStore) and the items keep those. beforeStore, when given,
    // runs once the pictures are read and before their copies are written.
    static void ParseKmlData(char* text, int length, std::vector<CDI_Base*>& items, unsigned long mask,
                             const char* folder = nullptr, KMZ_ENTRIES* archive = nullptr,
                             const std::function<void()>& beforeStore = nullptr, XML_PROBLEM* problem = nullptr);
    // A ".kml" file read a piece at a time; the first problem into problem.
    static void ParseKmlFile(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, XML_PROBLEM* problem);
    static void ParseKmzFile(const char* path, std::vector<CDI_Base*>& items, unsigned long mask, XML_PROBLEM& problem);
    // Empties the list and appends one row per folder and per geometry of a
    // placemark (a polygon's outer ring; each part of a MultiGeometry).
    void ImportKml(const char* path);
    // The rows of one KML text.
    static void ReadKmlRows(std::string_view text, std::vector<std::unique_ptr<KMZ_PLACE>>& rows);

    void AddPlace(std::unique_ptr<KMZ_PLACE> place);
    // Appends the rows in one step (a track can give a million of them).
    void AddPlaces(std::vector<std::unique_ptr<KMZ_PLACE>>& places);

    // The track and point importers. Each reads its file before it touches
    // the list or a view: a file that cannot be read is reported and changes
    // nothing. A GPX file broken half-way gives what came before the fault
    // and is told (TellXmlProblem).
    void ImportGpx(const char* path);
    // As an Importer's result: 0 when the lines went to the 2D map, -1 when
    // the file gave none.
    int ImportGpxTimeLine(const char* path);
    void ImportPlt(const char* path);
    // Each track segment with times as a line that runs by them, into the
    // 2D map; as an Importer's result.
    int ImportPltTimeLine(const char* path);
    // OziExplorer waypoints: one row each.
    void ImportWpt(const char* path);
    // 1 when the list holds rows.
    int ImportNmea(const char* path);
    // type 0 "地标" rows, 1 "速度" and 2 "方向+长度" arrows into the 2D map.
    // 1 when the header matched and the whole file was read.
    int ImportGpsVel(const char* path, int type);
    // 1 when the list holds rows.
    int ImportArcAreas(const char* path);
    void ImportLog(const char* path);
    void ImportRTK(const char* path);
    void ImportCSV(const char* path);
    // OpenStreetMap: ways as lines, closed ways as areas, named nodes as
    // labels, into the active view. As an Importer: 0 when the items went to
    // the view or the file was refused (and told), -1 when it gave none.
    int ImportOsm(const char* path);
    // Mobile tracks (rows appended, or one timed line into the 2D map) and
    // coordinate archives (type 0 "分解" rows, 1 "点" labels, 2 "线" one line).
    void ImportKPS(const char* path);
    void ImportKPSTimeLine(const char* path);
    void ImportKcd(const char* path, int type);

    std::vector<std::unique_ptr<KMZ_PLACE>> m_places;

private:
    static std::map<std::string, Importer>& Importers();
    // KML and KMZ: the active view reads the file itself (type 0, "自动" or
    // "整体"), or the file is broken into rows ("分解").
    static int ImportKmlFile(CDlgKmz& dialog, const char* path, int importType);
    // The track, point, kps and kcd files, by their extension.
    static int ImportTrackFile(CDlgKmz& dialog, const char* path, int importType);
    // The records of the selected list rows, in list order.
    std::vector<KMZ_PLACE*> SelectedPlaces() const;
    CDI_Base* MakeItem(const std::vector<CVec3Temp<double>>& points, const CString& name) const;

    QTreeWidget* m_list = nullptr;
    CString m_strFound;
    QCheckBox* m_checkAutoCenter = nullptr;
    QCheckBox* m_checkLine = nullptr;
    QCheckBox* m_checkRepeated = nullptr;
};

// "kml/kmz导入选项": which kinds the 2D map's own KML import keeps, stored as
// KMZ_IMPORT_MASK in theRegFile's "IOK" (0 or -1: all) whenever it closes.
class CDlgKmzImportOption : public QDialog {
public:
    explicit CDlgKmzImportOption(QWidget* parent = nullptr);
    void done(int result) override;

    long m_nMask = 0;

private:
    class QListWidget* m_kinds = nullptr;
};
