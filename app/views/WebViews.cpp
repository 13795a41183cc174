// The entry of the web library's views part: the views on web pages, made by
// the program's view manager through KelvarNewWebView.
#include "app/views/GEPluginView.h"
#include "app/views/MapView.h"
#include "app/views/VEView.h"

extern "C" __attribute__((visibility("default"))) CChildView* KelvarNewWebView(int type)
{
    switch (type) {
    case VIEW_VE:
        return new CVEView;
    case VIEW_GEPLUGIN:
        return new CGEPluginView;
    case VIEW_MAP:
        return new CMapView;
    default:
        return nullptr;
    }
}
