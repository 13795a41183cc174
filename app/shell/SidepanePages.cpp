#include "app/shell/SidepanePages.h"

#include "opt/Option.h"
#include "sidepane/TCAddress.h"
#include "sidepane/TCLocAddr.h"

#include <cstring>

QWidget* CreateSidepanePage(const char* caption)
{
    if (!theOption || !caption)
        return nullptr;
    if (std::strcmp(caption, CTCLocAddr::CAPTION) == 0 && theOption->m_SideBar.m_bAdminPlaceNames) {
        auto* page = new CTCLocAddr();
        page->OnCreate();
        return page;
    }
    if (std::strcmp(caption, CTCAddress::CAPTION) == 0 && theOption->m_AddressLib.m_bEnabled) {
        auto* page = new CTCAddress();
        page->OnCreate();
        return page;
    }
    return nullptr;
}
