#pragma once
// CDlgBound: the longitude/latitude rectangle of a region job, an export or a
// query: four corner fields shown live on a view, copied and pasted as text,
// kept in bound files (*.kbd) and picked with the mouse on the 2D map. The
// base of the region dialogs.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"
#include "planview/MapPick.h"
#include "win/String.h"

#include <functional>
#include <memory>

class CChildView;
class QLineEdit;
class QVBoxLayout;
class QDialogButtonBox;
class QRubberBand;
class CTracker;

class CDlgBound : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT HELP_ID = 10056;
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_PASTE = 57637;
    static constexpr UINT ID_FILE_OPEN = 57601;
    static constexpr UINT ID_FILE_SAVE = 57603;
    static constexpr UINT ID_ALL_WORLD = 57642;
    static constexpr UINT IDC_BOUND = 1036;
    static constexpr UINT IDC_WEST = 1337;
    static constexpr UINT IDC_NORTH = 1338;
    static constexpr UINT IDC_EAST = 1307;
    static constexpr UINT IDC_SOUTH = 1308;
    static constexpr const char* BOUND_FILTER = "MERV 范围文件 (*.kbd)|*.kbd||";
    // A picked rectangle must be wider and higher than this (pixels).
    static constexpr int MIN_PICK = 10;

    CDlgBound(UINT id, CChildView* view, QWidget* parent);
    ~CDlgBound() override;

    void ReadProfile(const char* key);
    void WriteProfile(const char* key);

    // The handlers, public for the derived dialogs of other libraries.
    void OnChangeCoord();
    void OnEditCopy();
    void OnEditPaste();
    void OnFileSave();
    void OnFileOpen();
    void OnBound();
    void OnAllWorld();
    // Takes the four corner fields; false (the user told when report) at the
    // first that is not a number.
    bool TakeCorners(bool report);
    void ShowCorners();
    // The context menu as it would pop up; the caller owns it.
    class QMenu* BuildContextMenu();
    // True while the dialog waits for the rectangle on the 2D map.
    bool IsPicking() const { return m_pick.IsPicking(); }

    int DoModal() override;
    BOOL OnCommand(UINT id) override;
    void done(int result) override;

    // Asks for the bound file to save (save) or to open; an empty path is a
    // Cancel. Tests put an answerer here; an empty one restores the dialog.
    using FileAsker = std::function<CString(bool save)>;
    static FileAsker SetFileAsker(FileAsker asker);

    CVec2Temp<double> m_lt;
    CVec2Temp<double> m_br;
    CChildView* m_pView;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The rectangle to the view, its corners in order.
    void ShowOnView();
    void OnDestroy();
    QLineEdit* Corner(UINT id) const;

    QVBoxLayout* m_body;            // the derived dialogs add their rows here
    QDialogButtonBox* m_buttons;
    QWidget* m_corners;

private:
    void EndPick();
    CMapPick m_pick{this};
    bool m_bBoundShown = false;
    std::unique_ptr<CTracker> m_tracker;
    QRubberBand* m_band = nullptr;
};

// The clipboard form "W,N,E,S": FloatToString of each, joined by ",".
CString BoundToText(const CVec2Temp<double>& lt, const CVec2Temp<double>& br);
// atof at the start and after each of the next three commas; false (nothing
// changed) when a comma is missing. Text that is not a number gives 0.
bool BoundFromText(const char* text, CVec2Temp<double>& lt, CVec2Temp<double>& br);
// Out-of-range or NaN values to the edge: west -180, east 180, north 90, south -90.
void ClampBound(CVec2Temp<double>& lt, CVec2Temp<double>& br);
// The smaller longitude west, the larger latitude north.
void OrderBound(CVec2Temp<double>& lt, CVec2Temp<double>& br);
// Bound files: four lines W, N, E, S separated by CR LF, none after the last.
CString BoundFileText(const CVec2Temp<double>& lt, const CVec2Temp<double>& br);
BOOL WriteBoundFile(const char* path, const CVec2Temp<double>& lt, const CVec2Temp<double>& br);
// Reads any line ends, skips blank lines and leading white space; a missing
// value is 0. FALSE when the file cannot be read.
void BoundFromFileText(const std::string& text, CVec2Temp<double>& lt, CVec2Temp<double>& br);
BOOL ReadBoundFile(const char* path, CVec2Temp<double>& lt, CVec2Temp<double>& br);
