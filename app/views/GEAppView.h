#pragma once
// CGEAppView: the view of the outside 3D-globe program (view type 3). The
// program's render window would be taken into this view; where the program is
// not installed the view says so and shows the logo. What the view does
// without the program is its own: the region bound, the satellites' track
// and position files it hands the program, and the camera calls through the
// bridge, which report failure while nothing is connected.

#include "globelink/GEAppCom.h"
#include "planview/ChildView.h"
#include "sidepane/DlgSidepaneGE.h"

#include "basekit/ThreadEx.h"
#include "win/CmdTarget.h"
#include "win/Rect.h"

#include <QPointer>
#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

class CDIPolySelect;
class CDlgWorkDemExport;
class CFileDialogExport;
class CSGP;
class CTracker;

class CGEAppView : public QWidget, public CChildView, public CGEAppCom, public CCmdTarget {
public:
    // The tools (the tool bar's commands) and the region's elevation export.
    static constexpr UINT ID_TOOL_MOVE = 32749;
    static constexpr UINT ID_FREE_REGION = 32779;
    static constexpr UINT ID_BOX_MOSAIC = 32716;
    static constexpr UINT ID_BOX_DEM_EXPORT = 32782;
    static constexpr UINT ID_REGION_DEM_EXPORT = 32768;
    static constexpr UINT ID_MOSAIC = 32770;
    enum TOOL { TOOL_MOVE = 1, TOOL_FREE_REGION = 3, TOOL_BOX_MOSAIC = 8, TOOL_BOX_DEM_EXPORT = 9 };
    // A band must be wider and higher than this (pixels) to count.
    static constexpr int MIN_BAND = 10;
    // The export file dialog of the view's mosaic.
    static constexpr UINT IDD_EXPORT = 216;
    static constexpr const char* EXPORT_WORK_FILE = "ge.exp";
    static constexpr const char* MSG_NOT_CAPTURED = "Google Earth 没有捕获.";
    // The outside program is a Windows one: on this system it never starts.
    static constexpr const char* MSG_NOT_ON_LINUX =
        "谷歌地球视图需要 Windows 上的 Google Earth 程序, 它不能在 Linux 上运行。"
        "请改用\"视图\"菜单中的\"三维地球\"或\"仿真地球\"。";
    static constexpr const char* MSG_NO_PROGRAM = "Google Earth 不能在 Linux 上运行 - 请用三维地球或仿真地球视图";
    static constexpr UINT HELP_NOT_INSTALLED = 10004;
    static constexpr UINT HELP_VIEW = 10013;
    static constexpr const char* REGION_BOUND_KML = "region_bound.kml";
    static constexpr const char* TRACKS_KML = "s.kml";
    static constexpr const char* POSITIONS_KML = "c.kml";

    CGEAppView();
    ~CGEAppView() override;

    VIEW_TYPE GetViewType() override { return VIEW_GEAPP; }
    const char* GetViewName() override { return "GEAppView"; }
    // Starts the outside program; where it cannot be started the user is told
    // and the help topic opens, and the view is still made.
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    // What WM_DESTROY does: the program is let go (closed when the options
    // say so), the orbit worker ends and the satellites go. The destructor
    // runs it once.
    void OnDestroy();
    void GetViewLayers(std::vector<int>& out) override;
    void UpdateView(CChildView* previous) override;
    // The camera's place and level; (0, 0, -1) when the program does not answer.
    CVec3Temp<double> GetViewCenter() override;
    void Locate(CVec3Temp<double> centre, int record) override;
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override;
    void OnClearAllDrawitems() override;
    void AddOrbit(CTLE* tle, int add) override;
    void ImportKmz(const char* path) override;

    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;
    int GetToolMode() const { return m_nToolMode; }
    void SetToolMode(int mode);
    // The free region being drawn, or null.
    CDIPolySelect* GetFreeRegion() const { return m_pFreeRegion.get(); }
    void DeleteFreeRegion();
    // The box tools' band (tool 8 or 9) as the mouse left it: ignored unless
    // wider and higher than MIN_BAND; its corners must come from the program.
    void OnBand(const CRect& band);
    // The mosaic of an export project: the export file dialog with these
    // values, then the program's export. FALSE when the program is not there
    // (the user is told) or nothing was exported.
    BOOL ExportMosaic(const char* name, CVec2Temp<float> lt, CVec2Temp<float> rb, float ignored, double altitude,
                      int delay, int single, int geographic);
    // The elevation export of a region (longitude/latitude points): its
    // output asked for, then the job started in its work window. FALSE when
    // nothing started.
    BOOL StartDemExport(const std::vector<CVec2Temp<double>>& points);
    // The work window of the elevation export: the 2D map's, else the view's own.
    CDlgWorkDemExport* GetDemExportDialog();
    // The side-bar page of the program, or null.
    CDlgSidepaneGE* GetSidePage() const { return m_pSidePage; }

    // The satellite files. now: the Julian date the tracks and positions are
    // computed for. FALSE when the file could not be written.
    static BOOL WriteTracks(const char* path, const std::vector<CSGP*>& satellites, double now);
    static BOOL WritePositions(const char* path, const std::vector<CSGP*>& satellites, double now);
    // The bound's polygon as a KML document at path.
    static BOOL WriteRegionBound(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br);
    // The Julian date of the system clock (UTC).
    static double JulianNow();

    // The satellites shown, by catalogue number.
    std::vector<int> GetOrbitCatalogs();
    // Rewrites "s.kml" and hands it to the program.
    void WriteTrackFile();
    // Rewrites "c.kml" (what the orbit worker does every second).
    BOOL WritePositionFile();
    void StartOrbitWorker();
    void StopOrbitWorker();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    CString TempFile(const char* name) const;
    void AddRegionPoint(CPoint point);
    void OnRegionDemExport();
    void OnBoxMosaic(CVec2Temp<double> lt, CVec2Temp<double> rb);
    void OnBoxDemExport(CVec2Temp<double> lt, CVec2Temp<double> rb);
    // The view's mosaic export: the export file dialog, then the program's.
    void BoxMosaicExport(CVec2Temp<double> lt, CVec2Temp<double> rb);
    // On OK of the export file dialog: the settings kept, then the
    // program's export with the main window out of its way.
    BOOL RunGeExport(CFileDialogExport& file, CVec2Temp<double> lt, CVec2Temp<double> rb);
    void UpdateCursor();
    void UpdateSidePage();

    int m_nToolMode = TOOL_MOVE;
    std::unique_ptr<CTracker> m_pTracker;
    std::unique_ptr<CDIPolySelect> m_pFreeRegion;
    std::unique_ptr<CDlgWorkDemExport> m_pDemExport; // without a 2D map
    QPointer<CDlgSidepaneGE> m_pSidePage;
    bool m_bDestroyed = false;

    bool m_bHelpShown = false;
    std::mutex m_lockOrbits;
    std::vector<std::unique_ptr<CSGP>> m_orbits;
    CThreadEx m_orbitThread;
};
