/*
 * Fetches the weather of the visible area and keeps it for drawing. SetArea stores the area and
 * calls Refresh when the data no longer fits it. Refresh starts a worker thread that loads and
 * parses the weather, then the air quality. The worker fills only its own variables and queues
 * OnFetched to the thread this object lives in, where the new places are taken over. m_bFetching
 * allows one fetch at a time.
 */
#include "airwatch/Weather.h"

#include "airwatch/Pm25.h"

#include "basekit/Trace.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "webfetch/WebData.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVBoxLayout>

#include <cmath>

#include <pthread.h>

CWeather* theWeather = nullptr;

namespace {

constexpr const char* kShowKey = "WeatherShow";
constexpr int kMaxName = 64;

bool Finite(double v)
{
    return std::isfinite(v);
}

// The limit counts UTF-16 units and is applied before the conversion, so 64 Chinese characters can
// still make 192 bytes. A value that is not a string gives an empty text.
CString Text(const QJsonValue& value, int max)
{
    return CString(value.toString().left(max).toUtf8().toStdString());
}

// The number of a member, or fallback when missing or not a number.
double Number(const QJsonObject& object, const char* key, double fallback)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isDouble() || !Finite(value.toDouble()))
        return fallback;
    return value.toDouble();
}

} // namespace

CWeather::CWeather()
{
    // CPm25 reads its flag from theRegFile when it is created, so the profile must be open before
    // the weather object is made.
    if (!thePm25)
        thePm25 = new CPm25;
    if (theRegFile)
        m_bShow = int(theRegFile->GetLong(kShowKey, 1));
}

// The worker holds a pointer to this object, so it must end first. This can wait for a running
// request. A queued OnFetched is dropped by Qt together with the object.
CWeather::~CWeather()
{
    JoinWorker();
}

void CWeather::JoinWorker()
{
    if (m_worker.joinable())
        m_worker.join();
}

// Fills the area into an address template, with four decimals: 116.39128 becomes 116.3913. An
// empty template gives an empty url, which callers take as "no service set".
CString CWeather::GetRequestUrl(const CString& pattern, double west, double south, double east, double north)
{
    if (pattern.IsEmpty())
        return CString();
    CString url = pattern, number;
    const std::pair<const char*, double> values[] = {{"{west}", west}, {"{south}", south}, {"{east}", east}, {"{north}", north}};
    for (const auto& [name, value] : values) {
        number.Format("%.4f", value);
        url.Replace(name, number);
    }
    return url;
}

BOOL CWeather::ParseReply(const char* data, int size, std::vector<WEATHER_PLACE>& places, CString* why)
{
    auto fail = [why](const char* text) {
        if (why)
            *why = text;
        return FALSE;
    };
    if (!data || size <= 0 || size > MAX_REPLY_BYTES)
        return fail("空的或过大的回复");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(data, size), &error);
    if (doc.isNull()) {
        CString text;
        text.Format("回复不是 JSON (位置 %d: %s)", error.offset, error.errorString().toUtf8().constData());
        if (why)
            *why = text;
        return FALSE;
    }
    const QJsonValue list = doc.object().value("places");
    if (!list.isArray())
        return fail("回复中没有 places");
    std::vector<WEATHER_PLACE> read;
    for (const QJsonValue& item : list.toArray()) {
        // Only accepted places count here, so faulty items do not use up the limit.
        if (int(read.size()) >= MAX_PLACES)
            break;
        const QJsonObject object = item.toObject();
        WEATHER_PLACE place;
        // NAN stands for a missing number, so the finite check below rejects the place. The
        // optional values further down fall back to -1 instead and keep it.
        place.lon = Number(object, "lon", NAN);
        place.lat = Number(object, "lat", NAN);
        place.temp = Number(object, "temp", NAN);
        // A place without a position or a temperature is no place.
        if (!Finite(place.lon) || !Finite(place.lat) || !Finite(place.temp) || place.lon < -180 || place.lon > 180 ||
            place.lat < -90 || place.lat > 90 || place.temp < -100 || place.temp > 100)
            continue;
        place.name = Text(object.value("name"), kMaxName);
        place.weather = Text(object.value("weather"), kMaxName);
        place.time = Text(object.value("time"), kMaxName);
        const double code = Number(object, "code", -1);
        // The fraction is cut, so 2.7 becomes 2. A code outside 0 to 5 counts as unknown.
        place.code = code >= 0 && code <= 5 ? int(code) : -1;
        const double humidity = Number(object, "humidity", -1);
        place.humidity = humidity >= 0 && humidity <= 100 ? humidity : -1;
        const double wind = Number(object, "wind", -1);
        place.wind = wind >= 0 && wind < 200 ? wind : -1;
        read.push_back(std::move(place));
    }
    // The caller's list changes only here, after the whole reply has been read. A valid reply with
    // no usable places empties it.
    places = std::move(read);
    return TRUE;
}

void CWeather::SetArea(double west, double south, double east, double north)
{
    m_area[0] = west;
    m_area[1] = south;
    m_area[2] = east;
    m_area[3] = north;
    // The lower bound keeps the sizes positive for an empty or reversed area.
    const double width = std::max(east - west, 1e-9), height = std::max(north - south, 1e-9);
    const double oldWidth = m_fetchedArea[2] - m_fetchedArea[0], oldHeight = m_fetchedArea[3] - m_fetchedArea[1];
    // A new fetch is due when the centre has moved by more than a quarter of the current size, or
    // the size itself differs by more than that. After a fetch 4 degrees wide, the width may vary
    // from 3.2 to 5.33 degrees. Small pans and zooms therefore send no request.
    const bool moved = std::fabs((west + east) / 2 - (m_fetchedArea[0] + m_fetchedArea[2]) / 2) > width / 4 ||
                       std::fabs((south + north) / 2 - (m_fetchedArea[1] + m_fetchedArea[3]) / 2) > height / 4 ||
                       std::fabs(width - oldWidth) > width / 4 || std::fabs(height - oldHeight) > height / 4;
    const bool old = QDateTime::currentSecsSinceEpoch() - m_nFetchedAt > REFRESH_MINUTES * 60;
    if (moved || old)
        Refresh();
}

BOOL CWeather::Refresh()
{
    // While a fetch runs, a new area is only remembered. The next SetArea compares it with the
    // fetched one and asks again if needed.
    if (m_bFetching || !theServices)
        return FALSE;
    const CString url = GetRequestUrl(theServices->GetValue(SERVICE_KEY), m_area[0], m_area[1], m_area[2], m_area[3]);
    if (url.IsEmpty())
        return FALSE;
    const CString airUrl = thePm25 && thePm25->m_bShow
                               ? GetRequestUrl(theServices->GetValue(CPm25::SERVICE_KEY), m_area[0], m_area[1],
                                               m_area[2], m_area[3])
                               : CString();
    // Assigning to a std::thread that is still joinable ends the program, so the old one is joined
    // first. OnFetched has normally done that already.
    JoinWorker();
    // Area and time are noted at the start, not on success. A service that fails is thus asked
    // again only after a move or when the time is up, not on every SetArea.
    std::copy(std::begin(m_area), std::end(m_area), std::begin(m_fetchedArea));
    m_nFetchedAt = QDateTime::currentSecsSinceEpoch();
    m_bFetching = true;
    // Both urls are captured as copies, and the thread reads no members: this serves only as the
    // target of the queued call.
    m_worker = std::thread([this, url, airUrl] {
        pthread_setname_np(pthread_self(), "Weather");
        std::vector<char> buffer(MAX_REPLY_BYTES);
        std::vector<WEATHER_PLACE> places;
        CString error;
        bool ok = false;
        const int n = GetWebData(url, buffer.data(), int(buffer.size()));
        if (n <= 0)
            error.Format("天气服务没有回复 (%d)", n);
        else
            ok = ParseReply(buffer.data(), n, places, &error);
        if (ok && !airUrl.IsEmpty()) {
            // The buffer can be used again, because the first reply has already been parsed into
            // places.
            const int m = GetWebData(airUrl, buffer.data(), int(buffer.size()));
            CString airError;
            // Without readings the weather still shows.
            if (m <= 0 || !CPm25::ParseReply(buffer.data(), m, places, &airError))
                AfxTraceTime("air quality: %s", airError.IsEmpty() ? "no reply" : airError.GetString());
        }
        // The call must be queued. OnFetched joins this thread, and a thread cannot join itself.
        QMetaObject::invokeMethod(
            this, [this, places = std::move(places), ok, error]() mutable { OnFetched(std::move(places), ok, error); },
            Qt::QueuedConnection);
    });
    return TRUE;
}

void CWeather::OnFetched(std::vector<WEATHER_PLACE> places, bool ok, CString error)
{
    // Queuing this call was the worker's last step, so the wait is short.
    JoinWorker();
    m_bFetching = false;
    if (ok) {
        m_places = std::move(places);
        // The picked place is an index into the old list and means nothing in the new one.
        m_nPicked = -1;
        m_bValid = 1;
        m_strError.Empty();
    } else {
        // The map keeps what it showed; the error is for the trace and Show.
        m_strError = error;
        AfxTraceTime("weather: %s", error.GetString());
    }
    // Listeners are told about failures too, not only about new places.
    if (m_onChanged)
        m_onChanged();
}

void CWeather::Show(QWidget* parent)
{
    // Before the first successful fetch there is nothing to draw, so a message says why: either no
    // service address is set, or no data has come yet, followed by the last error if there is one.
    if (!m_bValid) {
        const bool service = theServices && !theServices->GetValue(SERVICE_KEY).IsEmpty();
        CString text = service ? CString("还没有天气数据.") : CString(NO_SERVICE);
        if (service && !m_strError.IsEmpty())
            text += " " + m_strError;
        AfxMessageBox(text, MB_OK | MB_ICONINFORMATION);
        return;
    }
    CWeatherDraw::Show(parent);
}

// Each flag is compared and saved separately. The result is 1 if either changed, and 0 after
// Cancel or when both are as before.
int CWeather::Option(QWidget* parent)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(QString::fromUtf8("天气设置"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* show = new QCheckBox(QString::fromUtf8("在地图上显示天气"), &dialog);
    show->setObjectName("weatherShow");
    show->setChecked(m_bShow != 0);
    auto* air = new QCheckBox(QString::fromUtf8("显示空气质量"), &dialog);
    air->setObjectName("airShow");
    air->setChecked(thePm25 && thePm25->m_bShow);
    air->setEnabled(thePm25 != nullptr);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(show);
    layout->addWidget(air);
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted)
        return 0;
    int changed = 0;
    if (int(show->isChecked()) != m_bShow) {
        m_bShow = show->isChecked();
        if (theRegFile)
            theRegFile->SetLong(kShowKey, m_bShow);
        changed = 1;
    }
    if (thePm25 && int(air->isChecked()) != thePm25->m_bShow) {
        thePm25->m_bShow = air->isChecked();
        thePm25->Save();
        changed = 1;
        // Readings are fetched with the weather.
        if (thePm25->m_bShow) {
            // Refresh refuses while a fetch is running, and that fetch may have started without
            // the air-quality url. With the time set to 0 the data counts as old, so the next
            // SetArea after it asks again. A fetch started here sets the time anew.
            m_nFetchedAt = 0;
            Refresh();
        }
    }
    return changed;
}
