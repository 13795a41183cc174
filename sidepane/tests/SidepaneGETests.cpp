// The side-bar page of the outside 3D-globe program shows its state.
#include "sidepane/DlgSidepaneGE.h"

#include "globelink/GEAppCom.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

class LoadingApp : public IApplicationGE {
public:
    int percent = 42;
    globelink::HRESULT get_StreamingProgressPercentage(int* p) override { return *p = percent, 0; }
    globelink::HRESULT get_VersionAppType(int* t) override { return *t = 1, 0; }
    globelink::HRESULT SetCameraParams(double, double, double, int, double, double, double, double) override { return 0; }
    globelink::HRESULT GetCameraParams(double*, double*, double*, double*) override { return 0; }
    globelink::HRESULT GetPointOnTerrainFromScreenCoords(double, double, double*, double*, double*) override { return 0; }
    globelink::HRESULT OpenKmlFile(const char*) override { return 0; }
    globelink::HRESULT ClearTemporaryPlaces(const char*) override { return 0; }
};

QString Shown(CDlgSidepaneGE& page)
{
    return page.findChild<QLabel*>(QString::number(CDlgSidepaneGE::IDC_STATUS))->text();
}

} // namespace

TEST(SidepaneGE, ShowsTheProgramsState)
{
    CGEAppCom* previous = theGeCom;
    theGeCom = nullptr;
    CDlgSidepaneGE page;
    page.resize(200, 300);
    page.show();
    // No view of the program yet, and a view that could not start it.
    EXPECT_EQ(Shown(page), QString::fromUtf8("Google Earth: 没有安装\n本系统上没有安装 Google Earth 桌面程序"));
    CGEAppCom com;
    EXPECT_FALSE(com.Connect());
    theGeCom = &com;
    page.OnUpdateStatus();
    EXPECT_EQ(Shown(page), QString::fromUtf8("Google Earth: 没有安装\n本系统上没有安装 Google Earth 桌面程序"));

    // A program that answers: which one, and how far it has loaded.
    auto app = std::make_shared<LoadingApp>();
    com.AttachApplication(app);
    page.OnUpdateStatus();
    EXPECT_EQ(Shown(page), QString::fromUtf8("Google Earth: 已连接\nGoogle Earth Pro\n数据载入: 42%"));
    app->percent = 100;
    page.hide();
    page.show();
    EXPECT_EQ(Shown(page), QString::fromUtf8("Google Earth: 已连接\nGoogle Earth Pro\n数据载入: 100%"));
    theGeCom = previous;
}
