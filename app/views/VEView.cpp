#include "app/views/VEView.h"

#include "app/views/MapTileScheme.h"

#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "geodex/Coordinate.h"
#include "opt/PageGuard.h"
#include "planview/DI_Base.h"
#include "win/CmdTarget.h"
#include "win/MessageBox.h"

#include <QWebEngineSettings>

#include <cstdlib>

namespace {

// A number as "%f" without its trailing zeros and then its trailing dot.
CString FormatCoordinate(double value)
{
    CString text;
    text.Format("%f", value);
    text.TrimRight('0');
    text.TrimRight('.');
    return text;
}

} // namespace

CVEView::CVEView()
{
    // Queued, so that the lookups (which wait for the page) never run inside
    // the engine's own signal.
    connect(page(), &QWebEnginePage::loadFinished, this, [this](bool) { OnDocumentComplete(); }, Qt::QueuedConnection);
}

CVEView::~CVEView()
{
    ReleaseScript();
    // The guard goes with the view; the page must not keep it.
    page()->setUrlRequestInterceptor(nullptr);
}

CString CVEView::LoadPage()
{
    size_t length = 0;
    void* data = LoadCryptData(PAGE_DATA, &length);
    if (!data)
        return CString();
    CString text(static_cast<const char*>(data), int(length));
    std::free(data);
    return text;
}

int CVEView::CreateWnd(unsigned long, QWidget* parent, unsigned int)
{
    const CString text = LoadPage();
    if (text.IsEmpty()) {
        AfxTraceTime("virtual-earth view: data file %s.kwp missing", PAGE_DATA);
        AfxMessageBox(MSG_PAGE_MISSING, MB_OK);
        return 0;
    }
    // The control id is the view type, whatever id was given.
    setParent(parent);
    setGeometry(0, 0, 500, 500);
    SetDlgCtrlID(this, VIEW_VE);
    // The page is ours and complete: it reaches no file and no network, only
    // the program's tiles.
    page()->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    m_guard = std::make_unique<CPageGuard>(QString(), QString(), false, QStringList {CMapTileScheme::SCHEME});
    page()->setUrlRequestInterceptor(m_guard.get());
    CMapTileScheme::Install(page()->profile());
    SetHtmlData(text);
    return 1;
}

void CVEView::GetViewLayers(std::vector<int>& out) { out.push_back(VIEW_VE); }

void CVEView::OnDocumentComplete()
{
    ReleaseScript();
    m_idSetCenter = m_idSetNavigation = m_idEnableScale = 0;
    m_pScript = MakePageScript();
    if (!m_pScript)
        return;
    m_pDocument = page();
    m_idSetCenter = GetDispID("setCenter");
    m_idSetNavigation = GetDispID("setNavigation");
    m_idEnableScale = GetDispID("enableScale");
    if (m_pendingLocate && SetCenter(*m_pendingLocate))
        m_pendingLocate.reset();
}

int CVEView::SetCenter(CVec3Temp<double> centre)
{
    if (!m_pScript || !m_idSetCenter)
        return 0;
    CCoordinate::Normalize(centre);
    return PostDispID(m_idSetCenter, {centre.x, centre.y, int(centre.z)}) ? 1 : 0;
}

void CVEView::Locate(CVec3Temp<double> centre, int)
{
    if (SetCenter(centre))
        m_pendingLocate.reset();
    else
        m_pendingLocate = centre;
}

CString CVEView::FormatPointText(const std::vector<CVec2Temp<double>>& points)
{
    CString text;
    for (const CVec2Temp<double>& point : points)
        text += FormatCoordinate(point.x) + "," + FormatCoordinate(point.y) + " ";
    text.TrimRight(' ');
    return text;
}

void CVEView::OnClearAllDrawitems()
{
    if (const long id = GetDispID("setPoints"))
        PostDispID(id, {QStringLiteral("null"), POINTS_CLEAR});
}

int CVEView::AddMultiDrawItems(std::vector<CDI_Base*>& items, int, int)
{
    int issued = 0;
    if (const long id = GetDispID("setPoints")) {
        std::vector<CVec2Temp<double>> points;
        for (CDI_Base* item : items) {
            points.clear();
            if (!item || item->GetPoints(points) <= 0 || points.empty())
                continue;
            const int kind = item->Type() == DI_POLYGON ? POINTS_AREA : POINTS_LINE;
            issued = PostDispID(id, {QString::fromUtf8(FormatPointText(points).GetString()), kind}) ? 1 : 0;
            if (!issued)
                break;
        }
    }
    // The page keeps its own copy of what it was given.
    for (CDI_Base* item : items)
        delete item;
    items.clear();
    return issued;
}
