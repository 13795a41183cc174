// The 2D map's weather layer: made with the window, drawn over the map,
// picked by the mouse, shown by command 32790; and the full screen of the
// double click.

#include "app/shell/PDView.h"

#include "app/shell/KelvarHomeExApp.h"
#include "app/shell/MainFrame.h"

#include "airwatch/Weather.h"
#include "geodex/Coordinate.h"
#include "gdiplus/Gdiplus.h"
#include "opt/Option.h"
#include "win/MessageBox.h"

namespace {
constexpr UINT ID_WEATHER = 32790;
} // namespace

// Does nothing when a layer exists already or the option is off, so a repeated call keeps the one
// instance. Both callbacks capture this view, so the layer must be deleted before the view goes.
void CPDView::CreateWeather()
{
    if (theWeather || !theOption || !theOption->m_bWeather)
        return;
    theWeather = new CWeather;
    // Reads the view's projection afresh on every call, so places follow a pan or zoom. It answers
    // false when either pixel coordinate is not finite, which keeps such a point from counting as
    // projected.
    theWeather->SetProjection([this](double lon, double lat, QPointF& client) {
        CVec3Temp<double> centre;
        CSize size;
        double (*pair[2])(double, int);
        GetProjection(centre, size, pair);
        CVec2Temp<double> coord(lon, lat);
        Gdiplus::PointF point;
        GetPositionByCroodinate(&coord, &point, 1, centre, size, pair);
        client = QPointF(point.X, point.Y);
        return std::isfinite(point.X) && std::isfinite(point.Y);
    });
    theWeather->m_onChanged = [this] { update(); };
}

void CPDView::DeleteWeather()
{
    delete theWeather;
    // The null lets the checks in the other methods see that the layer is gone, and lets
    // CreateWeather make a new one.
    theWeather = nullptr;
}

BOOL CPDView::WeatherPick(const CPoint& point)
{
    return theWeather && theWeather->Pick(QPointF(point.x, point.y));
}

void CPDView::DrawWeather(Gdiplus::Graphics* graphics, int width, int height)
{
    if (!theWeather)
        return;
    // The area the view shows asks for its places (on the weather's worker).
    const CVec2Temp<double> nw = CoordAt(CPoint(0, 0)), se = CoordAt(CPoint(width, height));
    // The minima go first and the maxima after them, whichever corner holds the larger value.
    theWeather->SetArea(std::min(nw.x, se.x), std::min(nw.y, se.y), std::max(nw.x, se.x), std::max(nw.y, se.y));
    theWeather->Draw(graphics, QSize(width, height));
}

BOOL CPDView::OnWeatherCommand(UINT id, CCmdUI* ui)
{
    if (id != ID_WEATHER)
        return FALSE;
    if (ui)
        ui->Enable(theOption && theOption->m_bWeather && theWeather);
    else if (theWeather) {
        // The pick is reset before the window shows, so an earlier mouse pick does not carry over.
        theWeather->m_nPicked = -1;
        theWeather->Show(this);
    }
    // The command counts as handled even without a layer; it then simply does nothing.
    return TRUE;
}

UINT CPDView::HelpHitTest(const CPoint& point)
{
    if (theOption && theOption->m_bNavBar && m_zoomBar.HitTest(point))
        return 10010;
    if (WeatherPick(point))
        return 10012;
    const int h = height();
    // The scale's strip starts at x = 10 and is three ruler lengths wide. With m_fRulerPixels = 50
    // and h = 600 it covers x 10 to 160 and y 580 to 597.
    if (theOption && theOption->m_bShowScale && m_nCoordMap != 11 && point.x >= 10 &&
        point.x <= 10 + int(3 * m_fRulerPixels) && point.y >= h - 20 && point.y <= h - 3)
        return 10011;
    return 10009;
}

void CPDView::OnDblClickFullScreen()
{
    CMainFrame* frame = theApp ? theApp->GetMainWnd() : nullptr;
    if (!frame || !theOption || !theOption->m_bDblClickFullScreen)
        return;
    frame->OnFullScreen();
    // Asked after the switch, so the notice comes on entering full screen and not on leaving it.
    if (frame->IsFullScreen())
        AfxMessageBox(DBLCLICK_FULL_SCREEN, MB_OK);
}
