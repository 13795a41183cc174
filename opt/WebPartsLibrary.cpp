// The web library's side of WebParts(): what it makes, and the web engine's
// settings that must come before its first page.
#include "opt/HtmlWnd.h"
#include "opt/WebParts.h"
#include "planview/PopupView.h"
#include "prefpages/ImageryVersionProbe.h"

#include <QWebEngineUrlScheme>

namespace {

// The map's tile scheme is known to the web engine before any page or
// profile exists (later registrations are ignored): done as the library
// loads, whichever of its users comes first.
struct CSchemeRegistration {
    CSchemeRegistration()
    {
        QWebEngineUrlScheme scheme(MAP_TILE_SCHEME);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        // A local scheme: the pages from files (ours) may load its tiles,
        // pages from the network may not.
        scheme.setFlags(QWebEngineUrlScheme::LocalScheme);
        QWebEngineUrlScheme::registerScheme(scheme);
    }
} theSchemeRegistration;

class CLibraryParts : public CWebParts {
public:
    CScriptWindow* NewScriptWindow() override { return new CHtmlWnd; }
    CPageView* NewPageView(QWidget* parent) override { return new CHtmlViewEx(parent); }
    CPageView* NewPopupView(QWidget* parent) override { return ::NewPopupView(parent); }
    CImageryProbe* NewImageryProbe() override { return new CImageryVersionProbe; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) CWebParts* KelvarWebParts()
{
    static CLibraryParts parts;
    return &parts;
}
