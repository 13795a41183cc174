#pragma once
// CGEPluginView: the view of the outside 3D-globe program's browser plug-in
// (view type 4). It shows the program's own page "gp" (a data file), which
// creates the plug-in in its element "map3d"; where the browser cannot load
// the plug-in (always, on this system) the page says so. The page reaches the
// view through its external object, a web-channel object offered to the
// program's own page only; its calls arrive asynchronously. The view reaches
// the page through its function setLookAt and through the program's script
// on the plug-in's KML objects; such calls are issued, not waited for.
//
// Operations of the bridge called on other threads (the snapshot mosaic's
// worker) are sent to the view's thread as WM_USER+1 and wait there at most
// CGEPluginCom::REQUEST_TIMEOUT_MS.

#include "opt/HtmlViewEx.h"
#include "planview/ChildView.h"
#include "win/CmdTarget.h"

#include "globelink/GEPluginCom.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

class CDIPolySelect;
class CDlgGEPickCoordDem;
class CDlgGEPickPlacemark;
class CDlgSidepaneGP;
class CDlgWorkDemExport;
class CGEPluginView;
class CTracker;
class QWebChannel;

// The page's external object: the six methods of the page's protocol. Every
// call from a page that is not the program's own is refused.
class CGEPluginExternal : public QObject {
    Q_OBJECT
public:
    explicit CGEPluginExternal(CGEPluginView* view);

    Q_INVOKABLE bool SetGEPluginObject(const QVariant& plugin);
    Q_INVOKABLE bool OnViewChange(const QString& text);
    Q_INVOKABLE bool OnViewChangeEnd(const QVariant& lookAt);
    Q_INVOKABLE bool OnMouseCoordChange(const QString& text);
    Q_INVOKABLE bool OnMouseClick(const QVariant& event);
    Q_INVOKABLE bool OnMouseMove(const QVariant& event);

    // Calls refused so far (from pages other than the program's own).
    int m_nRefused = 0;

private:
    bool Allowed(const char* method);
    // Runs the view's method for the page: refused for another page, its
    // failures traced and answered false.
    bool Call(const char* method, const std::function<BOOL()>& call);
    CGEPluginView* m_view;
};

class CGEPluginView : public CHtmlViewEx, public CChildView, public CGEPluginCom, public CCmdTarget {
    Q_OBJECT
public:
    static constexpr const char* PAGE_DATA = "gp";
    static constexpr const char* MSG_PAGE_MISSING = "文件丢失，系统无法继续运行。";
    static constexpr const char* MSG_WAITING = "等待谷歌地球插件初始化完成...";
    static constexpr const char* REGION_BOUND_ID = "$region_bound$";
    static constexpr const char* REGION_LINE_COLOR = "ff00ff00";
    // services.ini: the host of the planet databases (Mars, Moon).
    static constexpr const char* PLANET_HOST_KEY = "PlanetDatabaseHost";
    static constexpr const char* INIT_FUNCTION = "init() {";
    // Where the page shows the program's logo.
    static constexpr const char* LOGO_DATA = "$$LOGO$$";
    // The trace's operation text of failures on the plug-in's objects.
    static constexpr const char* TRACE_KML = "OpenKmz Error";
    static constexpr UINT WM_PLUGIN_READY = WM_USER + 4;
    // The page's failures in the trace's form.
    static constexpr globelink::HRESULT DISP_E_EXCEPTION = globelink::HRESULT(0x80020009u);
    // Sample step of the elevation exports started here, metres.
    static constexpr float DEM_STEP_METRES = 90.0f;

    enum TOOL { TOOL_MOVE = 1, TOOL_REGION = 3, TOOL_MOSAIC = 8, TOOL_DEM = 9 };
    enum COMMAND : UINT {
        ID_TOOL_MOVE = 32749,
        ID_TOOL_REGION = 32779,
        ID_TOOL_MOSAIC = 32716,
        ID_TOOL_DEM = 32782,
        ID_REGION_DEM_EXPORT = 32768,
        ID_MOSAIC_EXPORT = 32770,
    };

    CGEPluginView();
    ~CGEPluginView() override;

    // CChildView
    VIEW_TYPE GetViewType() override { return VIEW_GEPLUGIN; }
    const char* GetViewName() override { return "GEPluginView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void GetViewLayers(std::vector<int>& out) override;
    void UpdateView(CChildView* previous) override;
    // The kept position; level -1 before the view has one.
    CVec3Temp<double> GetViewCenter() override;
    void Locate(CVec3Temp<double> centre, int record) override;
    void SetRegionBound(CVec2Temp<double> lt, CVec2Temp<double> br) override;
    void OnClearAllDrawitems() override;
    void ImportKmz(const char* path) override;

    // The bridge's slots the view supplies.
    virtual void ReloadPage();
    // 0: the placemark pick dialog, 1: the coordinate pick dialog; any other
    // kind does nothing and answers kind - 1.
    virtual int ShowPickDialog(int kind);

    // setLookAt of the page: non-zero when the call was issued.
    BOOL CallSetLookAt(double lon, double lat, double range);
    // WM_USER+4 with 1: the plug-in is ready.
    void OnPluginReady();

    // The page's protocol (through CGEPluginExternal).
    BOOL SetGEPluginObject(const QVariant& plugin);
    BOOL OnViewChange(const char* text);
    BOOL OnViewChangeEnd(const QVariant& lookAt);
    BOOL OnMouseCoordChange(const char* text);
    BOOL OnMouseClick(const QVariant& event);
    BOOL OnMouseMove(const QVariant&) { return TRUE; }

    // The three numbers of "a,b,c": at the start and after the first and
    // second comma. FALSE with fewer than two commas or a number that is not
    // finite.
    static BOOL ParseTriple(const char* text, double out[3]);
    // The page with the body of its function "init() {" replaced by the
    // creation of the plug-in on the planet's database (1 Mars, else Moon)
    // at host. Unchanged for planet 0, without that function, and for an
    // empty host or one that is not a host name with an optional port.
    static CString RewritePlanetPage(const CString& page, int planet, const char* host);
    // The program folder's "images/logo.png" with its near-white made
    // transparent, as a data address; empty without the picture.
    static CString LogoDataUrl();

    // The mouse messages the plug-in must not see while a tool other than
    // move is on; a left button press goes to the tool first. TRUE when the
    // event was swallowed.
    BOOL PreTranslateMessage(QEvent* event);
    void OnLButtonDown(UINT flags, CPoint point);
    BOOL OnCmdMsg(UINT id, CCmdUI* ui) override;

    // Hands the box to the snapshot mosaic.
    void ExportBoxMosaic(CVec2Temp<double> nw, CVec2Temp<double> se);
    // The plug-in window's client size (the view's while there is none).
    CSize RenderSize() const;
    static CString TempFolder();

    // The side-bar page the view keeps up to date; its settings go to the
    // plug-in.
    void AttachSidePage(QWidget* page);
    // A side-bar setting chosen (combo id 1225 to 1228, its item).
    void ApplySetting(UINT id, int item);

    // A failure of the page or of the plug-in's objects, traced in the
    // bridge's form.
    void TracePageFailure(const char* what, const char* description);

    // Whether the page now shown is the program's own one.
    bool IsOwnPage() const;
    // Whether the page handed over a plug-in object.
    bool HasPluginObject() const { return m_bPluginObject; }

    int m_nTool = TOOL_MOVE;
    CTracker* m_pTracker = nullptr;
    CDIPolySelect* m_pRegion = nullptr;
    CDlgGEPickPlacemark* m_pPickPlacemark = nullptr;
    CDlgGEPickCoordDem* m_pPickCoordDem = nullptr;
    // longitude, latitude, range (metres) kept by Locate and OnViewChangeEnd.
    CVec3Temp<double> m_vLookAt{0, 0, 0};
    bool m_bHasPosition = false;
    long m_idSetLookAt = 0;
    // A child of the view: a page that has it deleted through the channel
    // only ends the protocol until the next page.
    QPointer<CGEPluginExternal> m_pExternal;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Takes the page's script and looks setLookAt up.
    virtual void OnDocumentComplete();
    // The page text; empty when the data file is missing.
    virtual CString LoadPage();
    // The rubber band from point; FALSE when there is none.
    virtual BOOL TrackBand(CPoint point, CRect& band);
    // The region dialog on the box; IDOK with the corners the user chose.
    virtual int RunRegionDialog(int tool, CVec2Temp<double>& lt, CVec2Temp<double>& br);
    // The elevation export of the polygon (longitudes and latitudes).
    virtual void StartDemExport(const std::vector<CVec2Temp<double>>& polygon);

private:
    // Runs __kelvarGP.name(args) of the page; a failure it reports is traced
    // under what.
    void RunPluginScript(const char* name, const QVariantList& args, const char* what,
                         std::function<void(const QVariantMap&)> done = {});
    void SetTool(int tool);
    void DeleteRegion();
    CDlgSidepaneGP* SidePage() const;
    void InstallExternal();

    std::unique_ptr<QWebChannel> m_channel;
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_guard;
    std::unique_ptr<CDlgWorkDemExport> m_pDemExport;
    QWidget* m_overlay = nullptr;
    bool m_bPluginObject = false;
    bool m_bOwnPageLoading = false;
    bool m_bOwnPage = false;
    QUrl m_ownUrl;
};
