/*
 * Draws the terrain of the 2D map's area together with a list of 3D objects, then paints satellite
 * icons and names over the frame. Locate is the full refresh: the terrain goes through a
 * background job while the object list is emptied and refilled at once. The list owns its objects
 * and is shared with the orbit worker, so it is read and changed under m_lockObjects, and methods
 * that take this lock themselves are called after the caller's own scope has ended. Menu and mouse
 * input changes the options, resets the camera or exports the surface on a separate worker.
 */
#include "app/views/GlobeView.h"

#include "app/shell/CommandTable.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PDView.h"
#include "app/views/DlgTerrainSet.h"

#include "basekit/DlgProgress.h"
#include "basekit/JTabCtrlBar.h"
#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "jobdesk/StcWorkTileExport.h"
#include "opt/Option.h"
#include "orbitrack/SGP_Time.h"
#include "planview/DIOrbit.h"
#include "opt/RegFile.h"
#include "scenecore/DXApp.h"
#include "sidepane/TCOrbit.h"
#include "spherend/3DOrbit.h"
#include "spherend/3DWaterDepth.h"
#include "transfile/WaterDepth.h"
#include "win/MessageBox.h"

#include <QContextMenuEvent>
#include <QFileDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

// The satellites keep to the 2D map's orbit clock, so both views show the
// same moment.
double OrbitNow()
{
    // The tm fields count years from 1900 and months from 0, hence the offsets below: tm_year 124
    // with tm_mon 0 is passed on as year 2024, month 1.
    const std::time_t now = CDIOrbit::UtcNow();
    std::tm utc{};
    gmtime_r(&now, &utc);
    return CSGP_Time::Julian_Date_of_Epoch(CSGP_Time::TimeNORAD(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                                                                utc.tm_hour, utc.tm_min, utc.tm_sec));
}

// The line and position. The globe draws the icon itself, at the 2D map's
// size: the orbit's point sprite would add a second one that grows as the
// camera nears.
void LoadOrbit(DirectX::C3DOrbit* orbit)
{
    orbit->LoadLines();
    if (orbit->m_pIcon) {
        orbit->m_pIcon->Release();
        orbit->m_pIcon = nullptr;
    }
}

// Each orbit made here follows OrbitNow. The caller owns the result until it is put into
// m_objects.
DirectX::C3DOrbit* NewOrbit()
{
    auto* orbit = new DirectX::C3DOrbit;
    orbit->m_clock = OrbitNow;
    return orbit;
}

// Whether the earth stands between the eye and a point above it.
bool BehindTheEarth(const D3DXVECTOR3& eye, const D3DXVECTOR3& point)
{
    constexpr float radius = 6356.752f; // the polar radius: a satellite at the limb still shows
    // Points on the line of sight are eye + t * d, with t = 0 at the eye and 1 at the point; the
    // sphere's equation then becomes a*t² + b*t + c = 0. With the eye at x = 20000 and the point
    // at x = -7000, the surface is met at t = 13643 / 27000 = 0.51, so the point is hidden. With
    // the point at x = 7000, t = 13643 / 13000 = 1.05, and it is in front.
    const D3DXVECTOR3 d = point - eye;
    const float a = D3DXVec3Dot(&d, &d);
    const float b = 2 * D3DXVec3Dot(&eye, &d);
    const float c = D3DXVec3Dot(&eye, &eye) - radius * radius;
    const float disc = b * b - 4 * a * c;
    // Nothing is hidden when eye and point coincide (a), when the eye is within the sphere (c), or
    // when the line misses or just touches it (disc).
    if (a <= 0 || c <= 0 || disc <= 0)
        return false;
    // a is positive here, so this is the smaller root, the crossing nearer to the eye. A negative
    // t means the earth lies behind the eye.
    const float t = (-b - std::sqrt(disc)) / (2 * a);
    return t > 0 && t < 1;
}

} // namespace

C3DGlobeView::C3DGlobeView()
{
    // The map pictures come from the tile cache of the 2D map's bottom layer:
    // its source and level are taken here, the tiles read on the worker.
    m_terrain.m_makeTexture = [](CVec2Temp<double> lt, CVec2Temp<double> rb, CSize size) -> CViewTerrain::PICTURE {
        // The returned closure shares ownership of the source, which therefore outlives this call
        // and lasts as long as the closure does.
        auto source = std::make_shared<CStcWorkTileExport>();
        return [source, lt, rb, size](const CViewTerrain::STOP& stop) {
            return source->MakerTexture(lt, rb, size, stop);
        };
    };
    m_terrain.m_makeEarthImage = [](int level) -> CViewTerrain::PICTURE {
        auto source = std::make_shared<CStcWorkTileExport>();
        return [source, level](const CViewTerrain::STOP& stop) { return source->MakeEarthImage(level, stop); };
    };
}

C3DGlobeView::~C3DGlobeView()
{
    // The workers go before the window and the objects they repaint, move and fill.
    m_terrainJob.Close();
    m_thread.CloseThread(3000);
    // OrbitCalcThread calls Run on the listed objects, so the list is emptied after that thread
    // was closed.
    DeleteObjects();
}

// The stored switch is read before SyncOrbitWorker, which decides from it whether to start the
// thread; without a stored value the option keeps what it had. Returns 0 with nothing started when
// the base window cannot be made.
int C3DGlobeView::CreateWnd(unsigned long style, QWidget* parent, unsigned int id)
{
    if (!DirectX::C3DXWnd::CreateWnd(style, parent, id))
        return 0;
    if (theOption && theRegFile)
        theOption->m_bOrbitCalc = theRegFile->GetBool("ORBIT_CALC", theOption->m_bOrbitCalc);
    SyncOrbitWorker();
    Locate(GetViewCenter(), 0);
    return TRUE;
}

void C3DGlobeView::GetViewLayers(std::vector<int>& out)
{
    out.push_back(VIEW_3D);
}

CVec3Temp<double> C3DGlobeView::GetViewCenter()
{
    // The fallback has level 0, which UpdateView takes as a valid centre; only a negative level
    // means that a view has none.
    return the2dMap ? the2dMap->GetViewCenter() : CVec3Temp<double>{0, 0, 0};
}

void C3DGlobeView::DeleteObjects()
{
    std::lock_guard lock(m_lockObjects);
    for (DirectX::C3DObject* object : m_objects)
        delete object;
    m_objects.clear();
}

// Takes centre, size and level from m_terrain, so it has to follow PlanBuild or TakeGrid to fit
// the new surface.
void C3DGlobeView::ResetCamera()
{
    m_arcBall.ResetMatrix(m_terrain.m_vCenter, m_terrain.m_fSize,
                          D3DXVECTOR3(m_terrain.m_fCenterLng, m_terrain.m_fCenterLat, m_terrain.m_fEarthLevel));
}

void C3DGlobeView::RebuildTerrain(bool force)
{
    // The heights of an older request are of no use any more.
    m_terrainJob.Close();
    // Plan and samples are shared by both closures below: what the worker writes is still there
    // when the second closure hands it to m_terrain. When PlanBuild returns false no job is
    // started, and the camera is reset at once.
    auto plan = std::make_shared<CViewTerrain::GRID_PLAN>();
    if (!m_terrain.PlanBuild(force, *plan)) {
        ResetCamera();
        Invalidate();
        return;
    }
    auto samples = std::make_shared<CViewTerrain::GRID_SAMPLES>();
    // The first closure works on the plan and samples through static functions and leaves
    // m_terrain alone, so the old surface can still be drawn meanwhile. A picture that fails or is
    // stopped also skips the heights.
    m_terrainJob.Start(
        this,
        [this, plan, samples](const CLatestJob::STOP& stop) {
            if (m_onTerrainSampling)
                m_onTerrainSampling();
            return CViewTerrain::MakePicture(*plan, stop) && CViewTerrain::SampleGrid(*plan, *samples, stop);
        },
        [this, plan, samples] {
            m_terrain.TakeGrid(*plan, *samples);
            ResetCamera();
            Invalidate();
        });
    // This repaint brings up the loading text, which Render shows while the job is busy.
    Invalidate();
}

void C3DGlobeView::Locate(CVec3Temp<double>, int)
{
    RebuildTerrain();
    // The whole list goes, orbits included. SyncOrbits brings back those selected on the orbit
    // page, so an orbit shown through AddOrbit alone does not outlast a Locate.
    DeleteObjects();
    {
        std::lock_guard lock(m_lockObjects);
        if (auto* map = dynamic_cast<CPDView*>(the2dMap))
            map->GetLines3D(m_objects);
    }
    // The objects that stand for the program's state come back with the list.
    AddWaterDepth();
    SyncOrbits();
    Invalidate();
}

void C3DGlobeView::AddOrbit(CTLE* tle, int add)
{
    if (!tle)
        return;
    {
        // Search and change share one lock: the iterator stays valid, and OrbitCalcThread cannot
        // be running an object while it is deleted.
        std::lock_guard lock(m_lockObjects);
        auto found = std::find_if(m_objects.begin(), m_objects.end(), [tle](DirectX::C3DObject* object) {
            return object->Type() == DirectX::E3D_ORBIT &&
                   static_cast<DirectX::C3DOrbit*>(object)->m_nCatalog == tle->m_nCatalog;
        });
        if (!add) {
            if (found != m_objects.end()) {
                delete *found;
                m_objects.erase(found);
            }
        } else {
            DirectX::C3DOrbit* orbit = nullptr;
            if (found != m_objects.end()) {
                orbit = static_cast<DirectX::C3DOrbit*>(*found);
            } else {
                orbit = NewOrbit();
                m_objects.push_back(orbit);
            }
            // The elements are copied first, because the lines and the position follow from them.
            // This holds for a reused orbit too, so adding catalog number 5 twice leaves one orbit
            // with the newer elements.
            orbit->CloneTLE(tle);
            LoadOrbit(orbit);
            orbit->Run();
        }
    }
    Invalidate();
}

// With synchronised views and a usable centre the whole scene is rebuilt. Otherwise the terrain
// and the lines stay, and only the water surface and the orbits are brought up to date.
void C3DGlobeView::UpdateView(CChildView* previous)
{
    if (theOption && theOption->m_bSyncViews && previous) {
        // A view without a centre of its own gives a negative level.
        const CVec3Temp<double> centre = previous->GetViewCenter();
        if (centre.z >= 0) {
            Locate(centre, 0); // the objects come back with it
            return;
        }
    }
    AddWaterDepth();
    SyncOrbits();
    Invalidate();
}

bool C3DGlobeView::AddWaterDepth()
{
    // Without a settings file automatic loading counts as on, as it does when the file has no
    // entry.
    if (!theOption || !the2dMap || (theRegFile && !theRegFile->GetBool("WatDphAt", 1)))
        return false;
    {
        // One surface at most, whatever else the list holds.
        std::lock_guard lock(m_lockObjects);
        if (std::any_of(m_objects.begin(), m_objects.end(),
                        [](DirectX::C3DObject* object) { return object->Type() == DirectX::E3D_WATERDEPTH; }))
            return false;
    }
    // The name is appended as it is, so the cache path has to end with its separator.
    const CString path = theOption->m_strCachePath + WATER_FILE;
    // With an error code passed, a missing or unreadable path gives false instead of an exception.
    std::error_code error;
    if (!std::filesystem::is_regular_file(path.GetString(), error))
        return false;
    auto water = std::make_unique<DirectX::C3DWaterDepth>();
    if (!water->Load(path.GetString()))
        return false;
    CVec2Temp<double> lt, br;
    the2dMap->GetViewBound(lt, br);
    water->Create(lt, br);
    // The lock was let go while the file was loaded, so drawing and the orbit worker did not have
    // to wait for the disk.
    std::lock_guard lock(m_lockObjects);
    m_objects.push_back(water.release()); // the list owns its objects
    return true;
}

void C3DGlobeView::SyncOrbits()
{
    auto* page = theLeftBar ? dynamic_cast<CTCOrbit*>(theLeftBar->GetView(CTCOrbit::CAPTION)) : nullptr;
    if (!page)
        return;
    std::vector<CTLE*> chosen;
    page->GetSelectedOrbit(chosen);
    // The search below reads the catalog number through each pointer, so nulls have to go first.
    std::erase(chosen, nullptr);
    std::lock_guard lock(m_lockObjects);
    std::vector<DirectX::C3DOrbit*> working;
    // Shown orbits that are chosen move from the list to working, and each takes its entry out of
    // chosen; what is left there is new. With orbits 5 and 7 shown and 7 and 9 chosen, 5 stays in
    // place, 7 takes the new elements, 9 is created, and the list ends with 7, 9.
    for (auto it = m_objects.begin(); it != m_objects.end();) {
        auto* orbit = (*it)->Type() == DirectX::E3D_ORBIT ? static_cast<DirectX::C3DOrbit*>(*it) : nullptr;
        auto found = orbit ? std::find_if(chosen.begin(), chosen.end(),
                                          [orbit](CTLE* tle) { return tle->m_nCatalog == orbit->m_nCatalog; })
                           : chosen.end();
        if (found == chosen.end()) {
            ++it;
            continue;
        }
        orbit->CloneTLE(*found);
        chosen.erase(found);
        working.push_back(orbit);
        // erase already gives the next element, so the iterator is not advanced again.
        it = m_objects.erase(it);
    }
    for (CTLE* tle : chosen) {
        auto* orbit = NewOrbit();
        orbit->CloneTLE(tle);
        working.push_back(orbit);
    }
    for (DirectX::C3DOrbit* orbit : working) {
        LoadOrbit(orbit);
        // One Run here places the orbit even when the real-time worker is off.
        orbit->Run();
        m_objects.push_back(orbit);
    }
}

void C3DGlobeView::Render()
{
    IDirect3DDevice9* device = DirectX::p3dDevice;
    if (!device)
        return;
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    if (DirectX::the3dApp) {
        device->SetRenderState(D3DRS_FILLMODE, DWORD(DirectX::the3dApp->m_nFillMode));
        device->SetRenderState(D3DRS_CULLMODE, DWORD(DirectX::the3dApp->m_nCullMode));
    }
    SetLightLook();
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    m_terrain.Render();
    {
        std::lock_guard lock(m_lockObjects);
        for (DirectX::C3DObject* object : m_objects)
            object->Render();
    }
    // Called outside the lock scope, since it takes the lock itself, and after the objects, so
    // that icons and names lie on top of them.
    DrawSatellites();
    if (DirectX::the3dApp) {
        DirectX::the3dApp->PrintText(0, 0, 0xFFFF00FF, "Orvanta");
        // The text starts 30 pixels left of the middle: in a window of 800 by 600 it is at 370,
        // 300.
        if (IsTerrainLoading())
            DirectX::the3dApp->PrintText(int(m_szWindow.cx / 2 - 30), int(m_szWindow.cy / 2), 0xFFFFFFFF, "%s",
                                         "正在加载");
    }
}

// Works in two passes: positions, names and icon paths are copied under the lock, then painted
// without it, so that loading an icon does not hold up the orbit worker.
void C3DGlobeView::DrawSatellites()
{
    struct Mark {
        QPointF at;
        QString name;
        std::string icon;
    };
    std::vector<Mark> marks;
    D3DVIEWPORT9 viewport;
    // The size is kept from going negative, which would turn into a huge value as an unsigned
    // DWORD.
    viewport.Width = DWORD(std::max<LONG>(0, m_szWindow.cx));
    viewport.Height = DWORD(std::max<LONG>(0, m_szWindow.cy));
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &m_matView))
        return;
    // The fourth row of the inverted view matrix is the camera's position in the world.
    const D3DXVECTOR3 eye(inverse._41, inverse._42, inverse._43);
    {
        std::lock_guard lock(m_lockObjects);
        for (DirectX::C3DObject* object : m_objects) {
            if (object->Type() != DirectX::E3D_ORBIT)
                continue;
            auto* orbit = static_cast<DirectX::C3DOrbit*>(object);
            if (orbit->StepDays() <= 0 || BehindTheEarth(eye, orbit->m_vPosition))
                continue;
            D3DXVECTOR3 screen;
            D3DXVec3Project(&screen, &orbit->m_vPosition, &viewport, &m_matProj, &m_matView, nullptr);
            // A depth outside 0 to 1 is beyond the near or far plane.
            if (screen.z < 0 || screen.z > 1)
                continue;
            marks.push_back({QPointF(screen.x, screen.y), QString::fromUtf8(orbit->CTLE::m_strName.GetString()),
                             orbit->m_strIconPath.GetString()});
        }
    }
    if (marks.empty())
        return;
    if (DirectX::p3dDevice)
        DirectX::p3dDevice->LeaveOpenGLDefaults();
    // As the 2D map: the icon, 32 pixels square, or a yellow ring without
    // one; the satellite's name beside it.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font(QStringLiteral("宋体"));
    font.setPixelSize(12);
    painter.setFont(font);
    const QColor yellow(255, 255, 0);
    for (const Mark& mark : marks) {
        // Each path is tried once. An empty path or a file that cannot be read is kept as a null
        // image, which gives the ring from then on.
        auto icon = m_icons.find(mark.icon);
        if (icon == m_icons.end())
            icon = m_icons.emplace(mark.icon, mark.icon.empty() ? QImage() : QImage(QString::fromStdString(mark.icon)))
                       .first;
        if (!icon->second.isNull()) {
            // The offsets centre the icon on the satellite: at 100, 80 it covers 84, 64 to 116,
            // 96, and the name starts at 118, 84, just right of it.
            painter.drawImage(QRectF(mark.at - QPointF(16, 16), QSizeF(32, 32)), icon->second);
        } else {
            painter.setPen(QPen(yellow, 3));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark.at, 5.0, 5.0);
        }
        painter.setPen(yellow);
        painter.drawText(mark.at + QPointF(18, 4), mark.name);
    }
}

BOOL C3DGlobeView::OnCmdMsg(UINT id, CCmdUI* ui)
{
    if (id == ID_EXPORT_X) {
        // A call with a CCmdUI only asks about the command's state, so it is reported as handled
        // without opening the dialog.
        if (!ui)
            OnExportX();
        return TRUE;
    }
    return DirectX::C3DXWnd::OnCmdMsg(id, ui);
}

void C3DGlobeView::OnTerrainSettings()
{
    CDlgTerrainSet dialog(nullptr);
    if (dialog.DoModal() == IDOK)
        Invalidate();
}

void C3DGlobeView::OnExportX()
{
    QFileDialog dialog(this);
    dialog.setObjectName(QStringLiteral("ExportX"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("x"));
    dialog.setNameFilter(QStringLiteral("DirectX 模型文件(*.x)"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The temporary UTF-8 text lives until the end of this statement, so the pointer is valid
    // throughout ExportTo.
    ExportTo(dialog.selectedFiles().first().toUtf8().constData());
}

void C3DGlobeView::ExportTo(const char* path)
{
    CString error;
    CViewTerrain::EXPORT_DATA data;
    // The surface is taken into data here; WriteExport then needs only data and not m_terrain. Any
    // result but EXPORT_OK skips the writing and goes straight to its message.
    CViewTerrain::EXPORT_RESULT result = m_terrain.TakeExport(data);
    if (result == CViewTerrain::EXPORT_OK) {
        const std::string file = path ? path : "";
        CDlgProgress progress("导出地形...", this);
        progress.SetProgressText("正在导出 %s", file.c_str());
        // The closure uses data, file, result and error by reference, so this function must not
        // return while the worker still runs.
        const bool started = progress.m_thread.StartThread("TerrainExportThread", [&]() -> UINT {
            progress.m_thread.ReportReady();
            result = CViewTerrain::WriteExport(
                data, file.c_str(), &error, [&progress] { return progress.m_thread.IsRequestQuited(0) != 0; },
                [&](float done) {
                    progress.SetProgress(done);
                    if (m_onExportProgress)
                        m_onExportProgress(done);
                });
            progress.m_thread.OnThreadExit();
            // Posted last, once result and error are set, to end the DoModal below.
            progress.PostCommand(IDOK);
            return 0;
        });
        if (started)
            progress.DoModal();
        else
            result = CViewTerrain::WriteExport(data, file.c_str(), &error);
    }
    switch (result) {
    case CViewTerrain::EXPORT_CANCELLED:
        break;
    case CViewTerrain::EXPORT_OK:
        AfxMessageBox("导出完成。", MB_OK);
        break;
    case CViewTerrain::EXPORT_NO_TEXTURE:
        AfxMessageBox("地形没有贴图，未导出文件。请在地形设置中选中“贴图”后再导出。", MB_OK | MB_ICONWARNING);
        break;
    case CViewTerrain::EXPORT_NO_SURFACE:
        AfxMessageBox("当前没有地形，未导出文件。", MB_OK | MB_ICONWARNING);
        break;
    case CViewTerrain::EXPORT_FAILED: {
        const CString text = "无法写入文件：" + error;
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONERROR);
        break;
    }
    }
}

// Acts only when the wish and the thread's state differ, so it may be called at any time. Missing
// options count as off.
void C3DGlobeView::SyncOrbitWorker()
{
    const bool wanted = theOption && theOption->m_bOrbitCalc;
    if (wanted && !m_thread.IsRunning()) {
        if (m_thread.StartThread("OrbitCalcThread", [this] { return OrbitCalcThread(); }))
            AfxTraceTime("the orbit calc thread start");
    } else if (!wanted && m_thread.IsRunning()) {
        m_thread.CloseThread(3000);
    }
}

UINT C3DGlobeView::OrbitCalcThread()
{
    m_thread.ReportReady();
    // The quit check also paces the loop through its argument; the export worker passes 0 because
    // it must not pause.
    while (!m_thread.IsRequestQuited(100)) {
        {
            std::lock_guard lock(m_lockObjects);
            for (DirectX::C3DObject* object : m_objects)
                object->Run();
        }
        // The window is the GUI thread's: the repaint is queued there, and
        // dropped when the window is gone.
        QMetaObject::invokeMethod(this, [this] { Invalidate(); }, Qt::QueuedConnection);
    }
    m_thread.OnThreadExit();
    return 0;
}

void C3DGlobeView::OnOrbitCalc()
{
    if (!theOption)
        return;
    theOption->m_bOrbitCalc = !theOption->m_bOrbitCalc;
    if (theRegFile)
        theRegFile->SetBool("ORBIT_CALC", theOption->m_bOrbitCalc);
    SyncOrbitWorker();
}

void C3DGlobeView::FillContextMenu(QMenu& menu)
{
    for (const MENU_ITEM& item : GetContextMenu(CTX_GLOBE))
        menu.addAction(QString::fromUtf8(item.text.GetString()))->setData(item.id);
    // This action carries no command id, so contextMenuEvent knows it by its object name and has
    // to test that before the ids.
    QAction* orbitCalc = menu.addAction(QStringLiteral("轨道实时计算"));
    orbitCalc->setObjectName(QStringLiteral("OrbitCalc"));
    orbitCalc->setCheckable(true);
    orbitCalc->setChecked(theOption && theOption->m_bOrbitCalc);
}

void C3DGlobeView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    FillContextMenu(menu);
    QAction* chosen = menu.exec(event->globalPos());
    if (!chosen)
        return;
    if (chosen->objectName() == QLatin1String("OrbitCalc"))
        OnOrbitCalc();
    else if (chosen->data().toUInt() == ID_WATER_DEPTH)
        CWaterDepth::Option();
    else if (auto* frame = qobject_cast<CMainFrame*>(window()))
        frame->OnCommand(chosen->data().toUInt());
}

void C3DGlobeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        OnTerrainSettings();
        return;
    }
    DirectX::C3DXWnd::mouseDoubleClickEvent(event);
}

void C3DGlobeView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        ResetCamera();
        Invalidate();
    }
    DirectX::C3DXWnd::mousePressEvent(event);
}
