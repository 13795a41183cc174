#pragma once
// The program's web pages run on Qt WebEngine, which lives in a library of
// its own (libkelvarweb.so beside the program) loaded when the first page is
// needed: a start that shows no page maps and relocates none of the web
// engine. What the rest of the program sees of those parts are the faces
// below; they carry no WebEngine type.

#include "win/String.h"

#include <functional>

class QUrl;
class QWidget;

// The scheme the web map pages load the map's own tiles by; registered with
// the web engine as the library loads, before any page exists.
constexpr const char* MAP_TILE_SCHEME = "kelvar-tile";

// The key of services.ini with the address of the web service the bus-line
// and boundary pages ask, e.g. "https://host:port"; empty: none.
constexpr const char* SCRIPT_SERVICE_KEY = "ScriptPageService";
// The key with the one remote script the pages may load; empty: none.
constexpr const char* SCRIPT_LIBRARY_KEY = "ScriptPageLibrary";
// Both, as the old profile entries carried over into services.ini.
constexpr const char* SCRIPT_PAGE_KEYS[] = {SCRIPT_SERVICE_KEY, SCRIPT_LIBRARY_KEY};

// A widget that shows HTML text held in memory or a page by its address.
class CPageView {
public:
    virtual ~CPageView();
    virtual QWidget* Widget() = 0;
    // Shows the text as the current page (see CHtmlViewEx::SetHtmlData).
    virtual void SetHtmlData(const char* html) = 0;
    virtual void LoadUrl(const QUrl& url) = 0;
};

// The hidden script browser window (CHtmlWnd: the modes and calls are
// described there).
class CScriptWindow {
public:
    virtual ~CScriptWindow();
    virtual QWidget* Widget() = 0;
    virtual int Create(int mode) = 0;
    virtual void Destroy() = 0;
    virtual void SetName(const char* name) = 0;
    virtual int CoordinatePixel(double lng, double lat, double& x, double& y) = 0;
    virtual int PixelCoordinate(double x, double y, double& lng, double& lat) = 0;
    virtual int GetCoordinatePixelFromThread(double& a, double& b) = 0;
    virtual int QueryBusline(const char* first, const char* second) = 0;
    virtual int QueryBuslineResult(CString& result) = 0;
    virtual int QueryPolygon(const char* name) = 0;
    virtual int QueryPolygonResult(CString& result) = 0;
    virtual int QueryHttpsData(const char* url, char*& buffer, int size) = 0;
    // Called with the page process's status and exit code when that process
    // ends other than normally (it could not start, or crashed).
    virtual void OnPageProcessFailed(std::function<void(int status, int code)> call) = 0;
};

// The imagery version probe of the general options page (CImageryVersionProbe).
class CImageryProbe {
public:
    virtual ~CImageryProbe();
    virtual int Run() = 0;
};

// What the library makes. Every call is on the interface thread.
class CWebParts {
public:
    virtual ~CWebParts();
    virtual CScriptWindow* NewScriptWindow() = 0;
    // A plain page view (scripts on), e.g. the help window.
    virtual CPageView* NewPageView(QWidget* parent) = 0;
    // The view of item pop-up pages: no scripts, nothing from outside the
    // page but the program's images.
    virtual CPageView* NewPopupView(QWidget* parent) = 0;
    virtual CImageryProbe* NewImageryProbe() = 0;
};

// The parts, the library loaded at the first call; null when it cannot be
// loaded (the reason is traced). The library is looked for beside the
// program, unless the process already holds it (programs linked to it).
CWebParts* WebParts();

// Loads a library of the program found as WebParts' is (name without
// folder) and gives the address of its symbol, or null (traced).
void* WebLibrarySymbol(const char* library, const char* symbol);

// The hidden script window of the coordinate conversion, made at its first
// use by the main frame.
extern CScriptWindow* theBaiduWeb;
