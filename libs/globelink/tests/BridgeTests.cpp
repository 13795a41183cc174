/*
 * Checks the two bridges to the outside program, CGEAppCom and CGEPluginCom, first with nothing to
 * connect to and then with a fake plug-in attached. The missing cases preset outputs with odd
 * values to see that failing calls leave them alone. The attached case moves one camera step by
 * step, so its later numbers depend on the earlier moves. The rest covers the error trace text,
 * the dialog's message and the flip of screen rows.
 */
#include "globelink/DlgGeExport.h"
#include "globelink/GEAppCom.h"
#include "globelink/GEPluginCom.h"

#include "FakeGEPlugin.h"

#include "gdiplus/Image.h"
#include "win/MessageBox.h"

#include <gtest/gtest.h>

#include <memory>

TEST(GEBridge, ComErrorTraceForm)
{
    const CString line = CGE::TraceComError({"SetCameraParams", globelink::HRESULT(0x80004005u), "未指定的错误", "x"});
    EXPECT_STREQ(line, "SetCameraParams [0x80004005], [未指定的错误], x");
    EXPECT_STREQ(CGE::TraceComError(CGE::ApplicationMissing()).Left(40),
                 CString("CoCreateInstance ApplicationGE [0x80040154], [没有注册类], ").Left(40));
}

// Without the outside program nothing connects and every call reports failure
// and leaves its outputs alone.
TEST(GEBridge, ApplicationMissing)
{
    CGEAppCom com;
    EXPECT_FALSE(com.Connect());
    EXPECT_EQ(com.GetLastComError().hr, globelink::GE_E_CLASSNOTREG);
    EXPECT_FALSE(com.IsConnected());
    com.SetRenderSize(CSize(100, 100));
    CVec2Temp<double> c2{7, 8};
    CVec3Temp<double> c3{7, 8, 9};
    EXPECT_FALSE(com.GetCoordByPos(CPoint(5, 5), c2));
    EXPECT_FALSE(com.GetCoordByPos(CPoint(5, 5), c3));
    EXPECT_FALSE(com.GetCameraParam(c3));
    EXPECT_EQ(c2.x, 7);
    EXPECT_EQ(c3.z, 9);
    EXPECT_FALSE(com.SetCameraParam(1, 2, 3));
    EXPECT_FALSE(com.LookReset());
    EXPECT_FALSE(com.OpenKml("/tmp/a.kml"));
    EXPECT_FALSE(com.ClearTemporaryPlaces(nullptr));
    EXPECT_FALSE(com.PushCamera());
    EXPECT_FALSE(com.PopCamera());
    EXPECT_EQ(com.GetStreamingPercent(), -1);
    EXPECT_EQ(com.GetVersionAppType(), 0);
}

TEST(GEBridge, PluginMissing)
{
    CGEPluginCom com;
    EXPECT_FALSE(com.Connect());
    EXPECT_EQ(com.GetLastComError().hr, globelink::GE_E_CLASSNOTREG);
    EXPECT_FALSE(com.IsReady());
    CVec3Temp<double> c{1, 2, 3};
    EXPECT_FALSE(com.GetCenter(c));
    EXPECT_FALSE(com.GetCoordByPos(CPoint(1, 1), c));
    EXPECT_EQ(c.x, 1);
    EXPECT_EQ(com.SetCameraParam(1, 2, 3, 1), 0);
    EXPECT_EQ(com.MoveLT(1, 2, nullptr), 0);
    EXPECT_EQ(com.SnapshotLT(), nullptr);
    EXPECT_EQ(com.GetStreamingPercent(), -1.0f);
    EXPECT_FALSE(com.EnableTerrain(1));
    EXPECT_FALSE(com.OpenKmz("/tmp/a.kmz"));
    // Unlike the calls above, this one does write its outputs: the west and east bounds checked
    // below go from 5 to 0.
    double w = 5, n = 5, e = 5, s = 5;
    com.GetSnapshotCoordBound(w, n, e, s);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(e, 0);
}

// An attached plug-in answers; its failures come back as failures.
TEST(GEBridge, AttachedPluginAndItsFailures)
{
    CGEPluginCom com;
    auto fake = std::make_shared<FakeGEPlugin>();
    // The fake calls OnViewChangeEnd through this pointer when its camera moves, which the event
    // checked below relies on.
    fake->com = &com;
    com.AttachPlugin(fake);
    ASSERT_TRUE(com.Connect());

    CVec3Temp<double> c;
    ASSERT_TRUE(com.GetCenter(c));
    EXPECT_EQ(c.z, 1000);
    // Saves the camera at 0, 0, 1000. SetCameraParam and MoveLT then change it, and PopCamera
    // further down has to bring this position back.
    ASSERT_TRUE(com.PushCamera());
    EXPECT_EQ(com.SetCameraParam(3, 4, 500, 1), 1);
    // A zero wait is enough because the fake reports the end of the move from inside SetCamera.
    EXPECT_TRUE(com.GetViewChangeEndEvent()->Lock(0));
    EXPECT_EQ(com.MoveLT(10, 20, nullptr), 1);
    double w, n, e, s;
    com.GetSnapshotCoordBound(w, n, e, s);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(n, 20);
    // The snapshot area is 1 degree wide and 0.75 high, so from the corner 10, 20 the next ones
    // start at 10 + 1 = 11 and 20 - 0.75 = 19.25.
    EXPECT_DOUBLE_EQ(com.GetSnapNextRightLng(), 11);
    EXPECT_DOUBLE_EQ(com.GetSnapNextBottomLat(), 19.25);
    std::unique_ptr<Gdiplus::Bitmap> shot(com.SnapshotLT());
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->GetWidth(), 40u);
    ASSERT_TRUE(com.PopCamera());
    ASSERT_TRUE(com.GetCenter(c));
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.z, 1000);

    const CPoint pts[2] = {CPoint(0, 0), CPoint(40, 30)};
    std::vector<CVec2Temp<double>> coords;
    ASSERT_TRUE(com.GetCoordsByPos(pts, 2, coords));
    // Pixel 40, 30 is the far corner of the 40 x 30 area: 0 + 40 x 1 / 40 = 1 and 0 - 30 x 0.75 /
    // 30 = -0.75.
    EXPECT_DOUBLE_EQ(coords[1].x, 1);
    EXPECT_DOUBLE_EQ(coords[1].y, -0.75);

    fake->failEveryCall = true;
    EXPECT_FALSE(com.GetCenter(c));
    EXPECT_EQ(com.GetLastComError().where, CString("GetCamera"));
    EXPECT_FALSE(com.GetCoordsByPos(pts, 2, coords));
    EXPECT_EQ(com.MoveLT(1, 1, nullptr), 0);
    EXPECT_EQ(com.SnapshotLT(), nullptr);
}

TEST(GEBridge, ExportDialogTellsTheUser)
{
    std::vector<CString> texts;
    auto previous = SetMessageBoxAnswerer([&](const MessageBoxRequest& r) {
        texts.push_back(r.text);
        return IDOK;
    });
    CDlgGeExport dlg("/tmp/x.jpg", 0, 0, 100, {1, 2}, {3, 4}, 1000);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    // The answerer writes into the local texts, so it is taken out again before the test ends.
    SetMessageBoxAnswerer(previous);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_STREQ(texts[0], GE_NOT_INSTALLED);
}

TEST(GEBridge, ScreenCoordinatesUpwards)
{
    CPoint pts[2] = {CPoint(3, 0), CPoint(4, 99)};
    ASSERT_TRUE(CGE::ScreenCoord_GdiToGE(100, pts, 2));
    // Rows are now counted from the bottom: 100 - 1 - 0 = 99, and row 99 becomes 0.
    EXPECT_EQ(pts[0].y, 99);
    EXPECT_EQ(pts[1].y, 0);
    EXPECT_FALSE(CGE::ScreenCoord_GdiToGE(0, pts, 2));
}
