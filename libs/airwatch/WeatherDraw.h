#pragma once
// CWeatherDraw: the weather layer's places and how they show on a map
// window: a symbol with the temperature at each place (and the air quality
// under it while thePm25 is shown), the pick of a symbol under a point, its
// details, and the layer's settings.

#include "win/String.h"
#include "win/Types.h"

#include <QPointF>
#include <QSize>

#include <functional>
#include <vector>

namespace Gdiplus {
class Graphics;
}
class QWidget;

struct WEATHER_PLACE {
    CString name;
    double lon = 0, lat = 0;
    double temp = 0;       // degrees Celsius
    CString weather;       // the condition as the service words it
    int code = 0;          // 0 clear, 1 clouds, 2 rain, 3 snow, 4 fog, 5 storm
    double humidity = -1;  // percent, -1 unknown
    double wind = -1;      // metres per second, -1 unknown
    CString time;          // of the observation, as the service gives it
    // From the air-quality service, when it has the place.
    int aqi = -1;
    double pm25 = -1;
};

class CWeatherDraw {
public:
    // Symbol radius and the distance within which a point picks it, in pixels.
    static constexpr int SYMBOL_RADIUS = 9;
    static constexpr int PICK_RADIUS = 12;

    virtual ~CWeatherDraw() = default;

    // Where a longitude/latitude lies in the window; false when not shown.
    using PROJECT = std::function<bool(double lon, double lat, QPointF& client)>;
    void SetProjection(PROJECT project) { m_project = std::move(project); }

    // Draws every place inside the client size; nothing without valid data.
    void Draw(Gdiplus::Graphics* graphics, const QSize& client);
    // Non-zero when a symbol lies under the point (it becomes the picked one).
    int Pick(const QPointF& point);
    // The details of the picked place, or the list of every place.
    virtual void Show(QWidget* parent = nullptr);
    // The layer's settings; non-zero when they changed.
    virtual int Option(QWidget* parent = nullptr);

    int m_bValid = 0;       // the places hold a reply of the service
    int m_bShow = 1;        // draw the layer
    int m_nPicked = -1;     // index of the picked place
    std::vector<WEATHER_PLACE> m_places;

    // The symbol colour of a condition code.
    static unsigned GetSymbolColor(int code);
    // "晴", "多云", ... for a code.
    static const char* GetCodeText(int code);
    // The details of a place as lines of text.
    static CString GetDetails(const WEATHER_PLACE& place);

protected:
    PROJECT m_project;
};
