/*
 * Hosts a local HTML map page and steers it through the page's Locate function. CreateWnd puts the
 * request guard and the tile scheme in place and then starts the load. When the engine reports the
 * load finished, OnDocumentComplete takes the page's script and replays a position that came too
 * early. From then on Locate goes straight through CallLocate to the page.
 */
#include "app/views/MapView.h"

#include "app/views/MapTileScheme.h"

#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "opt/PageGuard.h"
#include "opt/RegFile.h"
#include "planview/DI_Base.h"
#include "win/CmdTarget.h"

#include <QFileInfo>
#include <QUrl>
#include <QWebEngineSettings>

CMapView::CMapView()
{
    // Queued, so that the lookups (which wait for the page) never run inside
    // the engine's own signal.
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool) { OnDocumentComplete(); }, Qt::QueuedConnection);
}

CMapView::~CMapView()
{
    ReleaseScript();
    // Members of this class are destroyed before the web view base, so the page must let go of
    // m_guard here or it would keep a dangling pointer.
    page()->setUrlRequestInterceptor(nullptr);
}

CString CMapView::GetPagePath()
{
    const CString page = theRegFile ? theRegFile->GetString(PAGE_KEY, "") : CString();
    if (!page.IsEmpty())
        return page;
    CString root = RootFolder();
    if (root.Right(1) != "/")
        root += "/";
    return root + DEFAULT_PAGE;
}

int CMapView::CreateWnd(unsigned long, QWidget* parent, unsigned int)
{
    // The control id is the view type, whatever id was given.
    setParent(parent);
    setGeometry(0, 0, 500, 500);
    setWindowTitle(QString::fromUtf8(GetViewName()));
    SetDlgCtrlID(this, VIEW_MAP);
    const QFileInfo file(QString::fromUtf8(GetPagePath().GetString()));
    if (!file.isFile())
        AfxTraceTime("web map view: page %s missing", file.filePath().toUtf8().constData());
    // The page reaches the files of its folder and the program's tiles only.
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_guard = std::make_unique<CPageGuard>(file.absolutePath(), QString(), false, QStringList {CMapTileScheme::SCHEME});
    page()->setUrlRequestInterceptor(m_guard.get());
    CMapTileScheme::Install(page()->profile());
    // The load starts last, so the page's first request already meets the guard and the tile
    // scheme.
    setUrl(QUrl::fromLocalFile(file.absoluteFilePath()));
    return 1;
}

void CMapView::GetViewLayers(std::vector<int>& out) { out.push_back(VIEW_MAP); }

void CMapView::OnDocumentComplete()
{
    ReleaseScript();
    m_pScript = MakePageScript();
    m_pDocument = m_pScript ? page() : nullptr;
    // The waiting position is dropped only when the call succeeds; otherwise it stays for the next
    // completed load.
    if (m_pendingLocate && CallLocate(*m_pendingLocate))
        m_pendingLocate.reset();
}

int CMapView::CallLocate(CVec3Temp<double> centre)
{
    if (!m_pScript)
        return 0;
    const long id = GetDispID("Locate");
    if (!id)
        return 0;
    CCoordinate::Normalize(centre);
    // The level is cut, not rounded: 7.9 goes out as 7.
    return PostDispID(id, {float(centre.x), float(centre.y), int(centre.z)}) ? 1 : 0;
}

void CMapView::Locate(CVec3Temp<double> centre, int)
{
    // One position waits at a time, so a newer one replaces it.
    if (CallLocate(centre))
        m_pendingLocate.reset();
    else
        m_pendingLocate = centre;
}

int CMapView::AddMultiDrawItems(std::vector<CDI_Base*>& items, int, int)
{
    for (CDI_Base* item : items)
        delete item;
    items.clear();
    return 0;
}
