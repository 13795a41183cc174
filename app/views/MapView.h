#pragma once
// CMapView: the web map view (view type 8): a local map page in a web view,
// driven through the page's function Locate(longitude, latitude, zoom). The
// page is a setting ("MapViewPage" in theRegFile); by default the program's
// own offline map page, whose tiles come through the program's tile scheme.
// The page may reach the files of its own folder and that scheme, nothing
// else.

#include "opt/HtmlViewEx.h"
#include "planview/ChildView.h"

#include <memory>
#include <optional>
#include <vector>

class CMapView : public CHtmlViewEx, public CChildView {
    Q_OBJECT
public:
    static constexpr const char* PAGE_KEY = "MapViewPage";
    // The default page, in the program folder.
    static constexpr const char* DEFAULT_PAGE = "offlinemap/offlinemap.html";

    CMapView();
    ~CMapView() override;

    VIEW_TYPE GetViewType() override { return VIEW_MAP; }
    const char* GetViewName() override { return "MapView"; }
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void GetViewLayers(std::vector<int>& out) override;
    void Locate(CVec3Temp<double> centre, int record) override;
    // The page keeps no items: they are deleted (the view owns them); 0.
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame) override;

    // Locate with the position brought into range, as floats and a whole
    // zoom level; 0 without a script or without the page's function.
    int CallLocate(CVec3Temp<double> centre);

    // The page's path: the setting, else the default page.
    static CString GetPagePath();

protected:
    virtual void OnDocumentComplete();

private:
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_guard;
    // A locate the page could not take yet (it was still loading): applied
    // once the page is complete.
    std::optional<CVec3Temp<double>> m_pendingLocate;
};
