/*
 * Builds a side-bar page from its caption, if that page's switch or data allows it, and finds the
 * centre a 3D-city row opens at. CreateSidepanePage compares the caption with the known ones in
 * turn and returns a new widget or null; NewSidepanePage of the application hands its requests
 * straight to it. The pages reach the rest of the program through globals such as theApp and
 * theLayers, which are tested for null before use because a page can be made without them.
 */
#include "app/shell/SidepanePages.h"

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MainFrame.h"
#include "basekit/JTabCtrlBar.h"
#include "globelink/DlgSidepaneGP.h"
#include "geodex/CoordMgr.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/Services.h"
#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/DlgSidepaneGE.h"
#include "sidepane/LCFlight.h"
#include "sidepane/TC3dCity.h"
#include "sidepane/TCAddress.h"
#include "sidepane/TCFavorite.h"
#include "sidepane/TCLayers.h"
#include "sidepane/TCLocAddr.h"
#include "sidepane/TCOrbit.h"

#include <cstring>

namespace {

// A 3D-city source (map index 54 or 55 under scheme 11) is shown.
bool City3dShown()
{
    if (!theLayers)
        return false;
    // An enabled id without a server is passed over; the first match ends the search.
    for (int id : theLayers->GetEnableLayers())
        if (MAPSERVER_PTR server = theLayers->GetMapServerById(id))
            if (server->coord == 11 && (server->index == 54 || server->index == 55))
                return true;
    return false;
}

} // namespace

// The switches are read at the call, so changing one affects the next request and leaves a page
// made earlier as it is.
QWidget* CreateSidepanePage(const char* caption)
{
    if (!theOption || !caption)
        return nullptr;
    if (std::strcmp(caption, CDlgSidepaneFavorite::CAPTION) == 0 && theOption->m_SideBar.m_bPlacemarkLib) {
        auto* page = new CDlgSidepaneFavorite();
        // The favourite's layers go through the layer menu's rules, and the
        // map and the title follow.
        QObject::connect(page->m_pFavorite, &CTCFavorite::ShowLayers, page, [](const std::vector<int>& ids) {
            // The application's route comes first; the layer manager is called directly only when
            // there is no application object.
            if (theApp)
                theApp->ShowLayers(ids);
            else if (theLayers)
                theLayers->EnableLayers(ids);
        });
        if (City3dShown())
            page->Select3D(1);
        return page;
    }
    if (std::strcmp(caption, CTCLocAddr::CAPTION) == 0 && theOption->m_SideBar.m_bAdminPlaceNames) {
        auto* page = new CTCLocAddr();
        page->OnCreate();
        return page;
    }
    if (std::strcmp(caption, CTCLayers::CAPTION) == 0 && theOption->m_SideBar.m_bLayerLib) {
        auto* page = new CTCLayers();
        page->OnCreate();
        QObject::connect(page, &CTCLayers::SendCommand, page, [](UINT id) {
            if (theApp && theApp->GetMainWnd())
                theApp->GetMainWnd()->OnCommand(id);
        });
        return page;
    }
    if (std::strcmp(caption, CTCAddress::CAPTION) == 0 && theOption->m_AddressLib.m_bEnabled) {
        auto* page = new CTCAddress();
        page->OnCreate();
        return page;
    }
    if (std::strcmp(caption, CTCOrbit::CAPTION) == 0) {
        auto* page = new CTCOrbit();
        page->OnCreate();
        return page;
    }
    // This caption is built from the configured planet name, so it is worked out again at each
    // request instead of being a constant.
    if (CDlgSidepaneGP::Caption(theOption->m_GoogleEarth.GetPlanetName()) == caption)
        return new CDlgSidepaneGP;
    if (std::strcmp(caption, CLCFlight::CAPTION) == 0 && theServices &&
        !theServices->GetValue(CLCFlight::FEED_KEY).IsEmpty()) {
        auto* page = new CLCFlight();
        page->OnCreate();
        return page;
    }
    if (std::strcmp(caption, CDlgSidepaneGE::CAPTION) == 0)
        return new CDlgSidepaneGE();
    return nullptr;
}

CVec3Temp<double> City3dCenter(int row, int first)
{
    // The cast gives null when the bar has no such page or holds another class under that caption,
    // and the table's default then answers.
    auto* page = theLeftBar ? dynamic_cast<CDlgSidepaneFavorite*>(theLeftBar->GetView(CDlgSidepaneFavorite::CAPTION))
                            : nullptr;
    if (page && page->m_pCity)
        return page->m_pCity->GetCenter(row, first);
    return CCoordMgr::City3dItem(row).GetDefaultCenter(first ? 1 : 0);
}

QWidget* CKelvarHomeExApp::NewSidepanePage(const char* caption)
{
    return CreateSidepanePage(caption);
}
