#pragma once
// CVEView: the virtual-earth view (view type 5): the program's own map page
// "msve" (a data file) in a web view, driven through the page's functions
// setCenter(longitude, latitude, zoom) and setPoints(text, kind). The page
// takes its tiles through the program's tile scheme. Calls into the page are
// issued and not waited for: where the system gives the call's result, the
// view gives whether the call was issued.

#include "opt/HtmlViewEx.h"
#include "planview/ChildView.h"

#include <memory>
#include <optional>
#include <vector>

class CVEView : public CHtmlViewEx, public CChildView {
    Q_OBJECT
public:
    static constexpr const char* PAGE_DATA = "msve";
    // The message shown when the page's data file is missing.
    static constexpr const char* MSG_PAGE_MISSING = "文件丢失，系统无法继续运行。";
    // setPoints' kinds.
    static constexpr int POINTS_CLEAR = 0;
    static constexpr int POINTS_LINE = 1;
    static constexpr int POINTS_AREA = 2;

    CVEView();
    ~CVEView() override;

    VIEW_TYPE GetViewType() override { return VIEW_VE; }
    const char* GetViewName() override { return "VEView"; }
    // 0 when the page's data is missing (after telling the user): the view
    // switch then drops the view.
    int CreateWnd(unsigned long style, QWidget* parent, unsigned int id) override;
    QWidget* GetWnd() override { return this; }
    void GetViewLayers(std::vector<int>& out) override;
    void Locate(CVec3Temp<double> centre, int record) override;
    void OnClearAllDrawitems() override;
    // Sends each item with points to the page, then deletes the items (the
    // view owns them) and empties the list. Non-zero when the last call was
    // issued.
    int AddMultiDrawItems(std::vector<CDI_Base*>& items, int locate, int checkSame) override;

    // setCenter with the position brought into range and the zoom cut to a
    // whole level; 0 without the page's function.
    int SetCenter(CVec3Temp<double> centre);

    // setPoints' text: "lng,lat lng,lat ...", each number as "%f" without
    // its trailing zeros and dot.
    static CString FormatPointText(const std::vector<CVec2Temp<double>>& points);

    // The page functions found at the last completion (0: missing).
    long m_idSetCenter = 0;
    long m_idSetNavigation = 0;
    long m_idEnableScale = 0;

protected:
    // Takes the page's script and looks its functions up.
    virtual void OnDocumentComplete();
    // The page text; empty when the data file is missing.
    virtual CString LoadPage();

private:
    std::unique_ptr<QWebEngineUrlRequestInterceptor> m_guard;
    // A locate the page could not take yet (it was still loading): applied
    // once the page is complete.
    std::optional<CVec3Temp<double>> m_pendingLocate;
};
