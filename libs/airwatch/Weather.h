#pragma once
// CWeather: the weather layer of the 2D map (theWeather). The current
// weather of the places over the view comes from the weather service whose
// address template is the services.ini key "WeatherService" ({west},
// {south}, {east} and {north} of the view in degrees); it is fetched on a
// worker, never on the user-interface thread. While the key is empty nothing
// is fetched and the layer holds no valid data.
//
// The reply is JSON: {"places": [{"name", "lon", "lat", "temp", "weather",
// "code", "humidity", "wind", "time"}, ...]}.

#include "airwatch/WeatherDraw.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class CWeather : public QObject, public CWeatherDraw {
public:
    static constexpr const char* SERVICE_KEY = "WeatherService";
    // Places kept from one reply at most.
    static constexpr int MAX_PLACES = 500;
    static constexpr int MAX_REPLY_BYTES = 1 << 20;
    // Minutes after which the same view is asked again.
    static constexpr int REFRESH_MINUTES = 30;
    static constexpr const char* NO_SERVICE = "天气服务的地址未设置 (services.ini 的 WeatherService), 没有天气数据.";

    // Also makes thePm25 when there is none.
    CWeather();
    ~CWeather() override;

    // The view shows this area: asked again when it moved or grew by a
    // quarter, or when the data are old.
    void SetArea(double west, double south, double east, double north);
    // Fetches the area now (on the worker); FALSE when there is no service
    // address or a fetch still runs.
    BOOL Refresh();
    BOOL IsFetching() const { return m_bFetching; }
    // Called on the user-interface thread when new data arrived (or a fetch failed).
    std::function<void()> m_onChanged;

    void Show(QWidget* parent = nullptr) override;
    int Option(QWidget* parent = nullptr) override;

    // The places of a reply; FALSE (places unchanged, why says what) when it
    // is not one.
    static BOOL ParseReply(const char* data, int size, std::vector<WEATHER_PLACE>& places, CString* why = nullptr);
    // The address for an area; empty when the template is empty.
    static CString GetRequestUrl(const CString& pattern, double west, double south, double east, double north);

    CString m_strError; // why the last fetch gave nothing

private:
    void OnFetched(std::vector<WEATHER_PLACE> places, bool ok, CString error);
    void JoinWorker();

    double m_area[4] = {0, 0, 0, 0};
    double m_fetchedArea[4] = {0, 0, 0, 0};
    qint64 m_nFetchedAt = 0;
    std::atomic<bool> m_bFetching{false};
    std::thread m_worker;
};

extern CWeather* theWeather;
