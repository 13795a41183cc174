#pragma once
// CHtmlWnd: the hidden script browser window. A CHtmlViewEx inside a host
// window that is never shown, loaded by mode with one of the program's script
// pages (data files read through LoadCryptData):
//   -1  no page; signals m_hLoaded at every completion (QueryHttpsData)
//    0  "bdcd": CoordPixel(lng, lat) -> "x,y", PixelCoord(x, y) -> "lng,lat"
//    1  "bdbl": QuerBusLine(t1, t2), GetQueryResult()
//    2  "bpyg": QuerPolygon(name), GetQueryResult()
//    3  a plain page
// GetQueryResult answers "0" while no result is there, "7" when the query
// ended without one, else the result text.
//
// The window lives on the thread that made it; other threads reach it only
// through SendInvoke (the private message WM_USER + 1), which waits at most
// INVOKE_TIMEOUT_MS.

#include "opt/HtmlViewEx.h"

#include "basekit/Event.h"

#include <memory>

class QWidget;

class CHtmlWnd : public CHtmlViewEx, public CScriptWindow {
    Q_OBJECT
public:
    static constexpr UINT WM_INVOKE = 0x0400 + 1;
    static constexpr WPARAM INVOKE_COORDINATE = 1;
    static constexpr WPARAM INVOKE_NAVIGATE = 2;
    // What a failed cross-thread conversion leaves in both values.
    // (the largest float, as the float literal of that value)
    static constexpr double FAILURE_MARK = 3.402823466e38F;
    static constexpr int INVOKE_TIMEOUT_MS = 10000;
    static constexpr int QUERY_HTTPS_TIMEOUT_MS = 30000;
    // A page that lacks its functions is loaded again at most this often.
    static constexpr int MAX_PAGE_RELOADS = 3;
    static constexpr const char* HOST_TITLE = "Html";

    CHtmlWnd();
    ~CHtmlWnd() override;

    // Builds the hidden host and the view and starts loading (the page of
    // the mode follows its blank page). 0 when the windows cannot be made.
    int Create(int mode) override;
    // Destroys the host window; the object stays and can be deleted.
    void Destroy() override;
    void SetName(const char* name) override { m_strName = name; }
    QWidget* Widget() override { return this; }
    void OnPageProcessFailed(std::function<void(int status, int code)> call) override;

    // Mode 0: the page's pixel values doubled; 1, or 0 when the page is not
    // ready or the call fails.
    int CoordinatePixel(double lng, double lat, double& x, double& y) override;
    // Mode 0: passes half of x and y to the page.
    int PixelCoordinate(double x, double y, double& lng, double& lat) override;
    // For other threads: the page's own pixel values of (a, b) = (lng, lat);
    // 0 and the values untouched on failure or time-out.
    int GetCoordinatePixelFromThread(double& a, double& b) override;

    int QueryBusline(const char* first, const char* second) override;
    int QueryBuslineResult(CString& result) override;
    int QueryPolygon(const char* name) override;
    int QueryPolygonResult(CString& result) override;

    // For another thread, on a window made in mode -1: navigates to the URL,
    // then fetches its bytes through the page's own network session into
    // buffer (at most size bytes). The number of bytes, 0 on failure or
    // after QUERY_HTTPS_TIMEOUT_MS.
    int QueryHttpsData(const char* url, char*& buffer, int size) override;

    // The private message: 1 with a pointer to two doubles (lng, lat in;
    // page x, y out, both FAILURE_MARK on failure), 2 with a URL text
    // (navigates there); always 1. Runs on the window's thread.
    LRESULT OnInvoke(WPARAM code, LPARAM data);
    // Sends the message from any thread and waits for its handling (at most
    // timeoutMs when sent from another thread); 0 on time-out.
    LRESULT SendInvoke(WPARAM code, LPARAM data, int timeoutMs = INVOKE_TIMEOUT_MS);

    int m_nMode = -1;
    CString m_strName;
    std::unique_ptr<QWidget> m_wndHost;
    long m_idCoordPixel = 0;
    long m_idPixelCoord = 0;
    long m_idQuerBusLine = 0;
    long m_idBusResult = 0;
    long m_idQuerPolygon = 0;
    long m_idPolygonResult = 0;
    CEvent m_hLoaded; // auto-reset

protected:
    virtual void OnDocumentComplete(const QUrl& url);
    // Releases the page's objects as the window goes.
    void OnDestroy();
    // The page text of the mode (data file through LoadCryptData); empty for
    // modes without a page.
    virtual CString LoadModePage();
    // The values the pages read as KELVAR_SERVICE and KELVAR_SCRIPT (from
    // theServices; a change there reloads the page with the new ones).
    virtual CString ServiceAddress() const;
    virtual CString ScriptLibrary() const;

private:
    void Reload();
    // services.ini changed: the page is loaded again with the new values.
    void OnServicesChanged();
    int QueryResult(long id, CString& result);
    int CallCoordinate(long id, double a, double b, double& first, double& second);
    // Runs a script on the window's thread from another thread and waits.
    bool EvaluateFromThread(const QString& script, QVariant& value, int timeoutMs);
    void InstallPageGuard();

    int m_nReloads = 0;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_guard;
    QMetaObject::Connection m_servicesWatch;
};

// Data file names of the pages of modes 0, 1 and 2.
constexpr const char* HTML_PAGE_NAMES[3] = {"bdcd", "bdbl", "bpyg"};
