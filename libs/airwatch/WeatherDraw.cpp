/*
 * Turns the places of the weather layer into symbols and labels on a map window, and into text for
 * a message box. Draw and Pick pass each position through the same projection, so a click is
 * tested against the spot where the symbol was painted, and both do nothing while the layer is
 * invalid, hidden or without a projection. Pick stores the index of the symbol it hit, and Show
 * reads it to choose between the details of one place and a list.
 */
#include "airwatch/WeatherDraw.h"

#include "airwatch/Pm25.h"
#include "gdiplus/Gdiplus.h"
#include "paintkit/Gdiplus.h"

#include "win/MessageBox.h"

#include <cmath>

// Each value is 0xAARRGGBB, the order Gdiplus::Color takes: 0xFF1E64DC is opaque with red 0x1E,
// green 0x64 and blue 0xDC. A code outside 0 to 5 gets the grey of the default branch.
unsigned CWeatherDraw::GetSymbolColor(int code)
{
    switch (code) {
    case 0: return 0xFFFFA000; // clear: orange sun
    case 1: return 0xFF9E9E9E; // clouds
    case 2: return 0xFF1E64DC; // rain
    case 3: return 0xFF8CDCFF; // snow
    case 4: return 0xFFC8C8B4; // fog
    case 5: return 0xFF8C28B4; // storm
    default: return 0xFF646464;
    }
}

const char* CWeatherDraw::GetCodeText(int code)
{
    static const char* const kTexts[] = {"晴", "多云", "雨", "雪", "雾", "雷暴"};
    // The range test keeps a code from a reply from indexing outside the table: 5 gives the last
    // text, while 6 or -1 gives the fallback.
    return code >= 0 && code < int(std::size(kTexts)) ? kTexts[code] : "未知";
}

CString CWeatherDraw::GetDetails(const WEATHER_PLACE& place)
{
    CString text, line;
    text.Format("%s\n经度 %.4f, 纬度 %.4f\n", place.name.GetString(), place.lon, place.lat);
    // The service's own wording wins; the text for the code only fills in when that wording is
    // empty.
    line.Format("天气: %s\n气温: %.1f °C\n", place.weather.IsEmpty() ? GetCodeText(place.code) : place.weather.GetString(),
                place.temp);
    text += line;
    // Unknown readings are -1, so the test is >= 0 and a real zero still gets its line. Wind,
    // index and PM2.5 follow the same rule.
    if (place.humidity >= 0) {
        line.Format("湿度: %.0f%%\n", place.humidity);
        text += line;
    }
    if (place.wind >= 0) {
        line.Format("风速: %.1f 米/秒\n", place.wind);
        text += line;
    }
    if (place.aqi >= 0) {
        line.Format("空气质量指数: %d\n", place.aqi);
        text += line;
    }
    if (place.pm25 >= 0) {
        line.Format("PM2.5: %.0f 微克/立方米\n", place.pm25);
        text += line;
    }
    if (!place.time.IsEmpty())
        text += "观测时间: " + place.time + "\n";
    return text;
}

void CWeatherDraw::Draw(Gdiplus::Graphics* graphics, const QSize& client)
{
    if (!graphics || !m_bValid || !m_bShow || !m_project)
        return;
    // The client area grown by one radius on each side, so a symbol whose centre lies just outside
    // still shows its visible part. For a 200 x 200 client it runs from -9 to 209 both ways.
    const QRectF bounds(-SYMBOL_RADIUS, -SYMBOL_RADIUS, client.width() + 2 * SYMBOL_RADIUS,
                        client.height() + 2 * SYMBOL_RADIUS);
    Gdiplus::Font* font = CGdiplus::GetFont(L"微软雅黑", 9.0f, Gdiplus::FontStyleBold);
    Gdiplus::SolidBrush text(Gdiplus::Color(255, 0, 0, 0));
    Gdiplus::SolidBrush halo(Gdiplus::Color(200, 255, 255, 255));
    Gdiplus::Pen outline(Gdiplus::Color(255, 255, 255, 255), 1.5f);
    const bool air = thePm25 && thePm25->m_bShow;
    const float r = float(SYMBOL_RADIUS);
    for (const WEATHER_PLACE& place : m_places) {
        QPointF at;
        // The projection must run first, because it fills the point that the bounds test reads.
        if (!m_project(place.lon, place.lat, at) || !bounds.contains(at))
            continue;
        const float x = float(at.x()), y = float(at.y());
        Gdiplus::SolidBrush symbol{Gdiplus::Color(GetSymbolColor(place.code))};
        graphics->FillEllipse(&symbol, x - r, y - r, 2 * r, 2 * r);
        graphics->DrawEllipse(&outline, x - r, y - r, 2 * r, 2 * r);
        CString label;
        label.Format("%.0f°", place.temp);
        const std::wstring wide = label.ToWide();
        if (font) {
            Gdiplus::RectF box;
            // The text is measured first because its height centres it on the symbol and its size
            // sets the halo, which has to be painted before the letters.
            graphics->MeasureString(wide.c_str(), Gdiplus::INT(wide.size()), font, Gdiplus::PointF(0, 0), &box);
            graphics->FillRectangle(&halo, x + r + 1, y - box.Height / 2, box.Width, box.Height);
            graphics->DrawString(wide.c_str(), Gdiplus::INT(wide.size()), font, Gdiplus::PointF(x + r + 1, y - box.Height / 2),
                                 &text);
        }
        if (air && place.aqi >= 0 && font) {
            CString value;
            value.Format("AQI %d", place.aqi);
            const std::wstring aqi = value.ToWide();
            Gdiplus::RectF box;
            graphics->MeasureString(aqi.c_str(), Gdiplus::INT(aqi.size()), font, Gdiplus::PointF(0, 0), &box);
            // The usual colour bands of the index.
            const Gdiplus::Color band = place.aqi <= 50    ? Gdiplus::Color(255, 0, 228, 0)
                                        : place.aqi <= 100 ? Gdiplus::Color(255, 255, 255, 0)
                                        : place.aqi <= 150 ? Gdiplus::Color(255, 255, 126, 0)
                                        : place.aqi <= 200 ? Gdiplus::Color(255, 255, 0, 0)
                                        : place.aqi <= 300 ? Gdiplus::Color(255, 153, 0, 76)
                                                           : Gdiplus::Color(255, 126, 0, 35);
            // The upper limit of each band belongs to it: 87 fails <= 50 and passes <= 100, so it
            // is yellow, and 101 would be orange.
            Gdiplus::SolidBrush back(band);
            graphics->FillRectangle(&back, x - box.Width / 2, y + r + 1, box.Width, box.Height);
            graphics->DrawString(aqi.c_str(), Gdiplus::INT(aqi.size()), font, Gdiplus::PointF(x - box.Width / 2, y + r + 1), &text);
        }
    }
}

// The first place in list order within reach wins, even if a later one is nearer. The picked index
// is written only on a hit.
int CWeatherDraw::Pick(const QPointF& point)
{
    if (!m_bValid || !m_bShow || !m_project)
        return 0;
    for (size_t i = 0; i < m_places.size(); ++i) {
        QPointF at;
        if (!m_project(m_places[i].lon, m_places[i].lat, at))
            continue;
        const double dx = at.x() - point.x(), dy = at.y() - point.y();
        // Squared distances are compared, which needs no root: 11 pixels away gives 121 <= 144, a
        // hit, and 14 pixels gives 196, a miss.
        if (dx * dx + dy * dy <= double(PICK_RADIUS) * PICK_RADIUS) {
            m_nPicked = int(i);
            return 1;
        }
    }
    return 0;
}

void CWeatherDraw::Show(QWidget* parent)
{
    CString text;
    // The index is checked against the present list, since m_places can be replaced by a shorter
    // one after the pick.
    if (m_nPicked >= 0 && m_nPicked < int(m_places.size())) {
        text = GetDetails(m_places[size_t(m_nPicked)]);
    } else {
        for (const WEATHER_PLACE& place : m_places) {
            CString line;
            line.Format("%s: %s %.1f °C\n", place.name.GetString(),
                        place.weather.IsEmpty() ? GetCodeText(place.code) : place.weather.GetString(), place.temp);
            text += line;
        }
    }
    (void)parent;
    AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
}

int CWeatherDraw::Option(QWidget*)
{
    return 0;
}
