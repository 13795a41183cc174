/*
 * Ties the view's life to its connection with the globe program, moves the camera between that
 * program and the other views, and hands over KML files written to the temp path. The satellites
 * in m_orbits are shared with a worker thread that keeps rewriting the positions file, so
 * m_lockOrbits guards them. The track file holds a network link to the positions file, which lets
 * the program poll new positions by itself. CreateWnd must connect before the worker starts, and
 * OnDestroy ends the worker before the satellites and the connection go.
 */
#include "app/views/GEAppView.h"

#include "app/shell/KelvarHomeExApp.h"
#include "basekit/AppHelp.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Trace.h"
#include "basekit/Tracker.h"
#include "gdiplus/Graphics.h"
#include "geodex/Coordinate.h"
#include "jobdesk/DlgWorkDemExport.h"
#include "opt/Option.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"
#include "planview/DIPolySelect.h"
#include "planview/DIPolygon.h"
#include "planview/DI_Base.h"
#include "win/CmdTarget.h"
#include "win/MessageBox.h"

#include "globelink/DlgGeExport.h"

#include <QImage>
#include <QPainter>

#include <cfloat>
#include <cmath>
#include <ctime>
#include <numbers>

CGEAppView::CGEAppView()
{
    theGeCom = this;
    // With tracking on, moves arrive without a button held, which lets mouseMoveEvent take the
    // focus on hover.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

CGEAppView::~CGEAppView()
{
    OnDestroy();
    // A view made later may have put itself in theGeCom, so the pointer is cleared only while it
    // still names this one.
    if (theGeCom == this)
        theGeCom = nullptr;
    UpdateSidePage();
}

void CGEAppView::OnDestroy()
{
    // The flag is set before any work, so the destructor's call does nothing when OnDestroy has
    // already run.
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    // The program is let go only when it was taken in.
    if (IsConnected()) {
        const CString title = GetApplicationTitle();
        if (theOption && theOption->m_GoogleEarth.m_bCloseOnExit && !title.IsEmpty())
            CloseApplication(title);
    }
    // Stopped without holding m_lockOrbits: the worker may be waiting for that lock in
    // WritePositionFile and could not end while it is held here.
    StopOrbitWorker();
    {
        std::lock_guard<std::mutex> guard(m_lockOrbits);
        m_orbits.clear();
    }
    Disconnect();
}

void CGEAppView::UpdateSidePage()
{
    // A QPointer turns null by itself when the page is deleted, so this test also covers a page
    // that went before the view.
    if (m_pSidePage)
        m_pSidePage->OnUpdateStatus();
}

int CGEAppView::CreateWnd(unsigned long, QWidget* parent, unsigned int)
{
    setParent(parent);
    setGeometry(0, 0, 300, 200);
    SetDlgCtrlID(this, VIEW_GEAPP);
    SetContextHelpId(this, HELP_VIEW);
    if (theLeftBar)
        m_pSidePage = dynamic_cast<CDlgSidepaneGE*>(theLeftBar->GetView(CDlgSidepaneGE::CAPTION));
    // A failed connection is not a failed creation: the result is 1 either way. The side page is
    // updated before the message box blocks, the help opens once per view, and neither the render
    // size nor the worker is touched.
    if (!Connect()) {
        UpdateSidePage();
        AfxMessageBox(MSG_NOT_ON_LINUX, MB_OK | MB_ICONINFORMATION);
        if (!m_bHelpShown) {
            m_bHelpShown = true;
            AppWinHelp(HELP_NOT_INSTALLED, HELP_CONTEXT_COMMAND);
        }
        return 1;
    }
    SetRenderSize(CSize(width(), height()));
    UpdateSidePage();
    if (theOption && theOption->m_bOrbitCalc)
        StartOrbitWorker();
    return 1;
}

void CGEAppView::GetViewLayers(std::vector<int>& out) { out.push_back(VIEW_GEAPP); }

CVec3Temp<double> CGEAppView::GetViewCenter()
{
    CVec3Temp<double> camera;
    // The level of -1 marks "no centre"; UpdateView tests for it with centre.z >= 0.
    if (!GetCameraParam(camera))
        return {0, 0, -1};
    // The camera's z is a viewing range, while the views exchange zoom levels, hence the
    // conversion here and its inverse in Locate.
    return {camera.x, camera.y, double(CCoordinate::LookatToZoom(float(camera.z)))};
}

void CGEAppView::Locate(CVec3Temp<double> centre, int record)
{
    // Works on the by-value copy, so the caller's centre is unchanged and the browse history
    // receives the normalized place.
    CCoordinate::Normalize(centre);
    const double range = CCoordinate::ZoomToLookat(float(centre.z));
    if (!SetCameraParam(centre.x, centre.y, range)) {
        AfxTraceTime("Locate SetCameraParams Error");
        return;
    }
    // Only a place the camera went to is a place to go back to.
    if (record && theApp)
        theApp->AddBrowsePosition(centre.x, centre.y, centre.z);
}

void CGEAppView::UpdateView(CChildView* previous)
{
    if (!previous || !theOption || !theOption->m_bSyncViews)
        return;
    // A view that has no centre of its own answers a negative level.
    const CVec3Temp<double> centre = previous->GetViewCenter();
    // Record is 0 so that following another view adds no entry to the browse history.
    if (centre.z >= 0)
        Locate(centre, 0);
}

CString CGEAppView::TempFile(const char* name) const
{
    // Plain concatenation: m_strTempPath has to end with its separator. Without options the bare
    // name is relative to the working directory.
    return (theOption ? theOption->m_strTempPath : CString()) + name;
}

BOOL CGEAppView::WriteRegionBound(const char* path, CVec2Temp<double> lt, CVec2Temp<double> br)
{
    // The corners go round the box in order; lt (10, 40) and br (20, 30) give (10, 40), (20, 40),
    // (20, 30), (10, 30). Another order would make the edges cross. The name "region_bound" is the
    // one SetRegionBound later clears by.
    std::vector<CVec2Temp<double>> ring = {lt, {br.x, lt.y}, br, {lt.x, br.y}};
    CDIPolygon polygon(ring, nullptr, "region_bound");
    polygon.m_bFill = 0;
    FILE* file = CDI_Base::ExportKmlOpen(path);
    if (!file)
        return FALSE;
    polygon.ExportKml(file);
    return CDI_Base::ExportKmlClose(file);
}

void CGEAppView::SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br)
{
    if (!theOption || !theOption->m_GoogleEarth.m_bDrawBox)
        return;
    // A maximum value in lt.x means there is no region. Both maxima are tested because a bound
    // kept in floats widens to FLT_MAX, which differs from DBL_MAX.
    if (lt.x != double(FLT_MAX) && lt.x != DBL_MAX) {
        const CString path = TempFile(REGION_BOUND_KML);
        if (!WriteRegionBound(path, lt, br))
            return;
        // The push and pop enclose the opening of the file, so the camera returns to where the
        // user had it.
        PushCamera();
        OpenKml(path);
        PopCamera();
    } else {
        ClearTemporaryPlaces("region_bound");
        LookReset();
    }
}

void CGEAppView::OnClearAllDrawitems() { ClearTemporaryPlaces(nullptr); }

void CGEAppView::ImportKmz(const char* path) { OpenKml(path); }

double CGEAppView::JulianNow()
{
    const std::time_t t = std::time(nullptr);
    // The tm fields count years from 1900 and months from 0: March 2024 is held as 124 and 2 and
    // passed on as 2024 and 3. gmtime_r fills a local, as the worker thread comes here too.
    std::tm utc{};
    gmtime_r(&t, &utc);
    return CSGP_Time::Julian_Date_of_Epoch(CSGP_Time::TimeNORAD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                                                utc.tm_hour, utc.tm_min, utc.tm_sec));
}

BOOL CGEAppView::WriteTracks(const char* path, const std::vector<CSGP*>& satellites, double now)
{
    FILE* file = CDI_Base::ExportKmlOpen(path);
    if (!file)
        return FALSE;
    std::fputs("<NetworkLink><name>orbit</name><refreshVisibility>1</refreshVisibility>\n", file);
    // The link is a bare file name, resolved against the track file's own folder, so both files
    // must lie side by side; TempFile sees to that.
    std::fprintf(file, "<Link><href>%s</href><refreshMode>onInterval</refreshMode>\n", POSITIONS_KML);
    std::fputs("<refreshInterval>1</refreshInterval><viewRefreshTime>1</viewRefreshTime>", file);
    std::fputs("</Link></NetworkLink>\n", file);
    for (CSGP* sat : satellites) {
        std::fputs("<Placemark>\n", file);
        std::fprintf(file, "<name>%s</name>\n", CDI_Base::KmlText(sat->m_strName).GetString());
        std::fprintf(file, "<Style><LineStyle> <color>%08x</color> <width>2</width> </LineStyle></Style>\n",
                     CDI_Base::KmlColor(ARGB(sat->m_nColor)));
        std::fputs("<LineString>\n<altitudeMode>relativeToGround</altitudeMode>\n<coordinates>\n", file);
        // Without a mean motion the step would divide by zero; the placemark is then written with
        // no coordinates.
        if (sat->m_dMeanMotion > 0) {
            // Mean motion is in radians per minute, so this is one 360th of a revolution in days.
            // At 0.0654 a revolution takes about 96 minutes and a step about 16 seconds.
            const double step = 2 * std::numbers::pi / sat->m_dMeanMotion / 1440.0 / 360.0;
            // The track starts a third of a revolution back: i = 120 falls on now, and the last
            // point is 239 steps ahead.
            const double start = now - 120 * step;
            for (int i = 0; i < 360; ++i) {
                // Overwrites the satellite's sub-point fields, which WritePositions uses as well,
                // so callers with shared satellites must hold m_lockOrbits throughout.
                sat->Calculate_Pos(start + i * step);
                std::fprintf(file, "%f,%f,%f ", sat->m_dSubLongitude, sat->m_dSubLatitude,
                             sat->m_dSubAltitude * 1000.0);
            }
        }
        std::fputs("</coordinates>\n</LineString>\n</Placemark>\n", file);
    }
    return CDI_Base::ExportKmlClose(file);
}

BOOL CGEAppView::WritePositions(const char* path, const std::vector<CSGP*>& satellites, double now)
{
    FILE* file = CDI_Base::ExportKmlOpen(path);
    if (!file)
        return FALSE;
    for (CSGP* sat : satellites) {
        sat->Calculate_Pos(now);
        std::fputs("<Placemark>\n", file);
        std::fprintf(file, "<name>%s</name>\n", CDI_Base::KmlText(sat->m_strName).GetString());
        std::fprintf(file, "<Style><IconStyle><scale>10</scale><Icon><href>%s</href></Icon></IconStyle></Style>\n",
                     CDI_Base::KmlText(sat->m_strIconPath).GetString());
        std::fputs("<Point>\n<altitudeMode>relativeToGround</altitudeMode>\n", file);
        // KML takes longitude first and altitude in metres; the satellite's altitude is in
        // kilometres.
        std::fprintf(file, "<coordinates>%f,%f,%f</coordinates>\n", sat->m_dSubLongitude, sat->m_dSubLatitude,
                     sat->m_dSubAltitude * 1000.0);
        std::fputs("</Point>\n</Placemark>\n", file);
    }
    return CDI_Base::ExportKmlClose(file);
}

std::vector<int> CGEAppView::GetOrbitCatalogs()
{
    std::lock_guard<std::mutex> guard(m_lockOrbits);
    std::vector<int> out;
    for (const auto& sat : m_orbits)
        out.push_back(sat->m_nCatalog);
    return out;
}

void CGEAppView::AddOrbit(CTLE* tle, int add)
{
    if (!tle)
        return;
    {
        // The lock's scope closes before WriteTrackFile, which takes the same lock; std::mutex is
        // not recursive and would deadlock.
        std::lock_guard<std::mutex> guard(m_lockOrbits);
        auto found = std::find_if(m_orbits.begin(), m_orbits.end(),
                                  [&](const auto& sat) { return sat->m_nCatalog == tle->m_nCatalog; });
        if (!add) {
            if (found != m_orbits.end())
                m_orbits.erase(found);
        } else {
            // A catalogue number already present gets the new elements in place, so there are no
            // duplicates. After push_back the old iterator may be invalid and is taken anew.
            if (found == m_orbits.end()) {
                m_orbits.push_back(std::make_unique<CSGP>());
                found = m_orbits.end() - 1;
            }
            (*found)->CloneTLE(tle);
        }
    }
    WriteTrackFile();
}

void CGEAppView::WriteTrackFile()
{
    const CString path = TempFile(TRACKS_KML);
    BOOL written;
    {
        std::lock_guard<std::mutex> guard(m_lockOrbits);
        // These raw pointers are good only while the lock is held, since AddOrbit may erase their
        // owners.
        std::vector<CSGP*> sats;
        for (const auto& sat : m_orbits)
            sats.push_back(sat.get());
        // Also with no satellite: the program then drops the last track.
        written = WriteTracks(path, sats, JulianNow());
    }
    // Handed over after the lock is released, so the worker need not wait while the program loads
    // the file.
    if (written)
        ImportKmz(path);
}

BOOL CGEAppView::WritePositionFile()
{
    std::lock_guard<std::mutex> guard(m_lockOrbits);
    std::vector<CSGP*> sats;
    for (const auto& sat : m_orbits)
        sats.push_back(sat.get());
    return WritePositions(TempFile(POSITIONS_KML), sats, JulianNow());
}

void CGEAppView::StartOrbitWorker()
{
    if (m_orbitThread.IsRunning())
        return;
    m_orbitThread.StartThread("OrbitCalcThread", [this]() -> UINT {
        m_orbitThread.ReportReady();
        // The timed wait in the condition paces the loop, so the first file is written only after
        // the first wait.
        while (!m_orbitThread.IsRequestQuited(1000))
            WritePositionFile();
        m_orbitThread.OnThreadExit();
        return 0;
    });
    AfxTraceTime("the orbit calc thread start");
}

void CGEAppView::StopOrbitWorker() { m_orbitThread.CloseThread(3000); }

void CGEAppView::paintEvent(QPaintEvent*)
{
    QImage canvas(size(), QImage::Format_ARGB32);
    canvas.fill(QColor(0, 0, 0));
    QPainter painter(&canvas);
    if (theOption) {
        QImage logo(QString::fromUtf8((theOption->m_strExePath + "images/logo.png").GetString()));
        if (!logo.isNull()) {
            logo = logo.convertToFormat(QImage::Format_ARGB32);
            // The near-white of the logo's background is its colour key.
            for (int y = 0; y < logo.height(); ++y) {
                // With alpha forced to opaque, the number alone would let 0xffff0000, pure red,
                // pass as above 0xfffefefe; the channel tests reject it. A matching pixel becomes
                // 0, fully transparent.
                QRgb* line = reinterpret_cast<QRgb*>(logo.scanLine(y));
                for (int x = 0; x < logo.width(); ++x)
                    if ((line[x] | 0xff000000u) >= 0xfffefefeu && qRed(line[x]) >= 0xfe && qGreen(line[x]) >= 0xfe &&
                        qBlue(line[x]) >= 0xfe)
                        line[x] = 0;
            }
            painter.drawImage((width() - logo.width()) / 2, (height() - logo.height()) / 2, logo);
        }
    }
    painter.setPen(QColor(255, 255, 0));
    const QString text = QString::fromUtf8(IsConnected() ? MSG_NOT_CAPTURED : MSG_NO_PROGRAM);
    const QRect box = painter.fontMetrics().boundingRect(text);
    // The box's top is negative, measured up from the baseline: a top of -12 puts the baseline at
    // 22 and the text's upper edge at 10.
    painter.drawText((width() - box.width()) / 2, 10 - box.top(), text);
    // The region and the band are the view's own, over whatever is beneath.
    if (m_pFreeRegion) {
        Gdiplus::Graphics g(&painter);
        m_pFreeRegion->Draw(&g);
    }
    if (m_pTracker && m_pTracker->IsTracking())
        m_pTracker->Draw(&painter);
    painter.end();
    QPainter(this).drawImage(0, 0, canvas);
}
