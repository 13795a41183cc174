#pragma once
// CGEAppView: the view of the outside 3D-globe program (view type 3). The
// program's render window would be taken into this view; where the program is
// not installed the view says so and shows the logo. What the view does
// without the program is its own: the region bound, the satellites' track
// and position files it hands the program, and the camera calls through the
// bridge, which report failure while nothing is connected.

#include "globelink/GEAppCom.h"
#include "planview/ChildView.h"

#include "basekit/ThreadEx.h"

#include <QWidget>

#include <memory>
#include <mutex>
#include <vector>

class CSGP;

class CGEAppView : public QWidget, public CChildView, public CGEAppCom {
public:
    static constexpr const char* MSG_NOT_CAPTURED = "Google Earth 没有捕获.";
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
    void GetViewLayers(std::vector<int>& out) override;
    void UpdateView(CChildView* previous) override;
    // The camera's place and level; (0, 0, -1) when the program does not answer.
    CVec3Temp<double> GetViewCenter() override;
    void Locate(CVec3Temp<double> centre, int record) override;
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override;
    void OnClearAllDrawitems() override;
    void AddOrbit(CTLE* tle, int add) override;
    void ImportKmz(const char* path) override;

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

private:
    CString TempFile(const char* name) const;

    bool m_bHelpShown = false;
    std::mutex m_lockOrbits;
    std::vector<std::unique_ptr<CSGP>> m_orbits;
    CThreadEx m_orbitThread;
};
