// The weather layer: its reply readers as tables, the drawing by pixels, the
// pick and the details, the settings, and the fetch from a weather service
// on 127.0.0.1 (and from one that does not answer).

#include "airwatch/Pm25.h"
#include "airwatch/Weather.h"

#include "gdiplus/Gdiplus.h"
#include "opt/Services.h"
#include "testing/Testing.h"
#include "webfetch/tests/TestHttpServer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The second place leaves out the wording, humidity, wind and time, so the tests can also see the
// defaults of missing fields.
const char* const kReply = R"({"places": [
    {"name": "北京", "lon": 116.4, "lat": 39.9, "temp": -3.5, "weather": "晴", "code": 0, "humidity": 40, "wind": 3.2, "time": "08:00"},
    {"name": "天津", "lon": 117.2, "lat": 39.1, "temp": 1, "code": 2}
]})";

TEST(WeatherReply, PlacesAreReadAndBadOnesLeftOut)
{
    struct Case {
        const char* text;
        BOOL ok;
        size_t places;
    };
    // In the long row the entries fail in turn for longitude 200, a missing longitude, a
    // temperature that is text, latitude 91, temperature 500, and for being a number or a string
    // instead of an object. Only the last one is kept, hence 1.
    const Case cases[] = {
        {kReply, TRUE, 2},
        {R"({"places": []})", TRUE, 0},
        // A place needs a position within the world and a temperature.
        {R"({"places": [{"name": "a", "lon": 200, "lat": 0, "temp": 1}, {"name": "b", "lat": 0, "temp": 1},
                        {"name": "c", "lon": 0, "lat": 0, "temp": "warm"}, {"name": "d", "lon": 0, "lat": 91, "temp": 1},
                        {"name": "e", "lon": 1, "lat": 2, "temp": 500}, 7, "x", {"name": "ok", "lon": 1, "lat": 2, "temp": 3}]})",
         TRUE, 1},
        {R"({"place": []})", FALSE, 0},
        {R"({"places": {}})", FALSE, 0},
        {R"([1, 2])", FALSE, 0},
        {"not json", FALSE, 0},
        {R"({"places": [)", FALSE, 0},
        {"", FALSE, 0},
    };
    for (const Case& c : cases) {
        // The list starts with one place, so that a failing parse that cleared or filled it would
        // be noticed. A good parse has to replace that place, as the row with an empty list and
        // count 0 shows.
        std::vector<WEATHER_PLACE> places(1);
        CString why;
        EXPECT_EQ(CWeather::ParseReply(c.text, int(strlen(c.text)), places, &why), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(places.size(), c.places) << c.text;
        else {
            EXPECT_EQ(places.size(), 1u) << "a bad reply leaves the places alone: " << c.text;
            EXPECT_FALSE(why.IsEmpty()) << c.text;
        }
    }
    std::vector<WEATHER_PLACE> places;
    ASSERT_TRUE(CWeather::ParseReply(kReply, int(strlen(kReply)), places));
    EXPECT_STREQ(places[0].name, "北京");
    EXPECT_DOUBLE_EQ(places[0].temp, -3.5);
    EXPECT_EQ(places[0].code, 0);
    EXPECT_DOUBLE_EQ(places[0].humidity, 40);
    EXPECT_EQ(places[1].code, 2);
    EXPECT_DOUBLE_EQ(places[1].humidity, -1) << "unknown";
    // At most MAX_PLACES places of one reply.
    std::string many = R"({"places": [)";
    // 520 entries are built, each but the first with a comma before it so the text stays valid
    // JSON, and 500 must remain. They carry no name, which therefore is not required of a place.
    for (int i = 0; i < CWeather::MAX_PLACES + 20; ++i)
        many += std::string(i ? "," : "") + R"({"lon": 1, "lat": 1, "temp": 1})";
    many += "]}";
    ASSERT_TRUE(CWeather::ParseReply(many.c_str(), int(many.size()), places));
    EXPECT_EQ(int(places.size()), CWeather::MAX_PLACES);
}

TEST(WeatherReply, AirReadingsGoToTheirPlaces)
{
    std::vector<WEATHER_PLACE> places;
    ASSERT_TRUE(CWeather::ParseReply(kReply, int(strlen(kReply)), places));
    // The second reading has another name but lies 0.02 degrees from the second place in both
    // directions, so it has to match by position. The third matches neither by name nor by
    // position.
    const char* air = R"({"places": [{"name": "北京", "aqi": 87, "pm25": 64},
                                      {"name": "塘沽", "lon": 117.22, "lat": 39.12, "aqi": 40, "pm25": 20},
                                      {"name": "远方", "lon": 0, "lat": 0, "aqi": 10, "pm25": 5}]})";
    ASSERT_TRUE(CPm25::ParseReply(air, int(strlen(air)), places));
    EXPECT_EQ(places[0].aqi, 87) << "by name";
    EXPECT_DOUBLE_EQ(places[0].pm25, 64);
    EXPECT_EQ(places[1].aqi, 40) << "by position within 0.05 degrees";
    EXPECT_EQ(places.size(), 2u) << "a reading without a place adds none";
    // A copy from before the broken reply, to show that a failed parse leaves the readings already
    // stored as they were.
    std::vector<WEATHER_PLACE> before = places;
    EXPECT_FALSE(CPm25::ParseReply("{", 1, places));
    EXPECT_EQ(places[0].aqi, before[0].aqi);
}

TEST(WeatherReply, RequestAddressOfAnArea)
{
    // Each number is written with four decimals and put in its own placeholder. The values are not
    // compared with each other: a north of -4 below a south of 2.5 goes through unchanged.
    EXPECT_STREQ(CWeather::GetRequestUrl("http://h/w?b={west},{south},{east},{north}", 1, 2.5, 3, -4),
                 "http://h/w?b=1.0000,2.5000,3.0000,-4.0000");
    EXPECT_TRUE(CWeather::GetRequestUrl("", 1, 2, 3, 4).IsEmpty());
}

// A 200 x 200 view: longitude 116 .. 118 left to right, latitude 41 .. 39 top down.
bool Project(double lon, double lat, QPointF& out)
{
    // One degree is 100 pixels and y grows southwards: 116.4, 39.9 becomes (40, 110). It accepts
    // every position, so leaving out places beyond the view is up to Draw's own bounds test.
    out = QPointF((lon - 116) * 100, (41 - lat) * 100);
    return true;
}

QImage DrawLayer(CWeatherDraw& layer)
{
    Gdiplus::Bitmap bitmap(200, 200, Gdiplus::PixelFormat32bppARGB);
    {
        // The inner block ends the graphics object before the bitmap is read back.
        Gdiplus::Graphics g(&bitmap);
        Gdiplus::SolidBrush white(Gdiplus::Color(255, 255, 255, 255));
        g.FillRectangle(&white, 0, 0, 200, 200);
        layer.Draw(&g, QSize(200, 200));
    }
    // Format_RGB32 carries no transparency, so its pixels can be compared directly with qRgb
    // values.
    return bitmap.ToQImage().convertToFormat(QImage::Format_RGB32);
}

// Gives each test a layer that has places and a projection but whose m_bValid is still 0. Tests
// that need drawing or picking must set it or run a fetch. TearDown deletes thePm25, which came
// with the layer, so that the next test starts with none.
class WeatherLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        layer.SetProjection(Project);
        ASSERT_TRUE(CWeather::ParseReply(kReply, int(strlen(kReply)), layer.m_places));
    }
    void TearDown() override
    {
        delete thePm25;
        thePm25 = nullptr;
    }
    CWeather layer;
};

TEST_F(WeatherLayer, SymbolsAreDrawnAtTheirPlacesOnlyWithValidData)
{
    const QImage blank = DrawLayer(layer);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            ASSERT_EQ(blank.pixel(x, y), qRgb(255, 255, 255)) << "no valid data, nothing drawn";
    layer.m_bValid = 1;
    const QImage drawn = DrawLayer(layer);
    // Beijing (clear, orange) at (40, 110), Tianjin (rain, blue) at (120, 190).
    EXPECT_EQ(drawn.pixel(40, 110), QColor(0xFF, 0xA0, 0x00).rgb());
    EXPECT_EQ(drawn.pixel(120, 190), QColor(0x1E, 0x64, 0xDC).rgb());
    // The temperature's text right of the symbol: some dark pixels there.
    int dark = 0;
    // The searched box begins at x = 50, where the label starts: centre 40 plus radius 9 plus 1.
    // The halo behind the text is light, so only the letters can fall below grey 100.
    for (int y = 100; y < 120; ++y)
        for (int x = 50; x < 80; ++x)
            dark += qGray(drawn.pixel(x, y)) < 100;
    EXPECT_GT(dark, 5);
    // Far from both, untouched.
    EXPECT_EQ(drawn.pixel(150, 30), qRgb(255, 255, 255));
    // The data stay valid here, so m_bShow alone has to bring back the blank picture.
    layer.m_bShow = 0;
    EXPECT_EQ(DrawLayer(layer), blank) << "the layer switched off";
}

TEST_F(WeatherLayer, PickFindsTheSymbolUnderThePoint)
{
    EXPECT_EQ(layer.Pick(QPointF(40, 110)), 0) << "no valid data";
    layer.m_bValid = 1;
    // 11 pixels from the centre is inside the pick radius of 12 although outside the drawn radius
    // of 9. The last check below uses 14 pixels and must miss.
    EXPECT_EQ(layer.Pick(QPointF(40 + CWeatherDraw::PICK_RADIUS - 1, 110)), 1);
    EXPECT_EQ(layer.m_nPicked, 0);
    EXPECT_EQ(layer.Pick(QPointF(121, 189)), 1);
    EXPECT_EQ(layer.m_nPicked, 1);
    EXPECT_EQ(layer.Pick(QPointF(40 + CWeatherDraw::PICK_RADIUS + 2, 110)), 0);
}

TEST_F(WeatherLayer, ShowTellsThePickedPlaceOrWhyThereIsNothing)
{
    {
        testing_support::ScopedMessageBoxAnswers answers;
        // SetUp filled the places, yet without valid data the message has to be the
        // missing-service text and not a list of them.
        layer.Show();
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text, CWeather::NO_SERVICE);
    }
    layer.m_bValid = 1;
    ASSERT_TRUE(layer.Pick(QPointF(40, 110)));
    testing_support::ScopedMessageBoxAnswers answers;
    layer.Show();
    ASSERT_EQ(answers.Asked().size(), 1u);
    const std::string text = answers.Asked()[0].text.GetString();
    EXPECT_NE(text.find("北京"), std::string::npos) << text;
    EXPECT_NE(text.find("-3.5 °C"), std::string::npos) << text;
    EXPECT_NE(text.find("湿度: 40%"), std::string::npos) << text;
    // The other place must be absent, which tells the details of the picked place from the list of
    // all places.
    EXPECT_EQ(text.find("天津"), std::string::npos) << text;
}

TEST_F(WeatherLayer, OptionSaysWhetherTheSettingsChanged)
{
    // Has to be called before Option, which blocks in its dialog: the timer fires once the
    // dialog's event loop runs, finds the visible dialog and answers it. The flags are captured by
    // value because the timer's function runs after this lambda has returned.
    auto answer = [](bool toggle, bool accept) {
        QTimer::singleShot(0, [=] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                    if (toggle)
                        dialog->findChild<QCheckBox*>("weatherShow")->toggle();
                    accept ? dialog->accept() : dialog->reject();
                }
        });
    };
    answer(false, true);
    EXPECT_EQ(layer.Option(), 0);
    // A toggled box followed by a rejected dialog must change nothing: the result is 0 and m_bShow
    // stays 1.
    answer(true, false);
    EXPECT_EQ(layer.Option(), 0);
    EXPECT_EQ(layer.m_bShow, 1);
    answer(true, true);
    EXPECT_NE(layer.Option(), 0);
    EXPECT_EQ(layer.m_bShow, 0);
    // The air readings' own settings.
    ASSERT_NE(thePm25, nullptr) << "made with the weather layer";
    // Same scheme as above, queued before OptionSet opens its dialog.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible()) {
                dialog->findChild<QCheckBox*>("airShow")->toggle();
                dialog->accept();
            }
    });
    EXPECT_NE(thePm25->OptionSet(), 0);
    EXPECT_EQ(thePm25->m_bShow, 0);
}

// services.ini with the two service addresses.
void WriteServices(const std::string& weather, const std::string& air)
{
    const auto home = testing_support::HomeFolder();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the new CServices is made on that folder. The old object is replaced so that later
    // requests use the addresses just written.
    std::ofstream(home / "services.ini") << "WeatherService=" << weather << "\nAirQualityService=" << air << "\n";
    delete theServices;
    theServices = new CServices((home.string() + "/").c_str());
}

bool WaitFetched(CWeather& layer)
{
    QElapsedTimer timer;
    timer.start();
    // Events have to be processed while waiting, since the result is handed over on this thread.
    // After 20 seconds the loop gives up and the function returns false, so a stuck fetch fails
    // the test instead of hanging it.
    while (layer.IsFetching() && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return !layer.IsFetching();
}

TEST_F(WeatherLayer, FetchesTheViewFromTheServiceOnAWorker)
{
    TestHttpServer server;
    // The default reply serves the weather address, whose query changes with the view; only /air
    // has a reply of its own.
    server.SetDefault({200, kReply, 0, "application/json"});
    server.Set("/air", {200, R"({"places": [{"name": "北京", "aqi": 87, "pm25": 64}]})", 0, "application/json"});
    WriteServices(server.Base() + "/w?b={west},{south},{east},{north}", server.Base() + "/air");
    // Removes the places from SetUp, so those found later can only come from the fetch.
    layer.m_places.clear();
    int changes = 0;
    layer.m_onChanged = [&] { ++changes; };
    layer.SetArea(116, 39, 118, 41);
    ASSERT_TRUE(layer.IsFetching());
    ASSERT_TRUE(WaitFetched(layer));
    // One fetch reports once, although it brings both the weather and the air readings.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(layer.m_bValid, 1);
    ASSERT_EQ(layer.m_places.size(), 2u);
    EXPECT_EQ(layer.m_places[0].aqi, 87);
    const auto requests = server.Requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0], "/w?b=116.0000,39.0000,118.0000,41.0000");
    // A small move asks nothing; a move by half the view asks again.
    layer.SetArea(116.1, 39, 118.1, 41);
    // The view is two degrees wide, so a quarter is 0.5 degrees and the move of 0.1 stays below
    // it.
    EXPECT_FALSE(layer.IsFetching());
    // One degree is half the width, beyond the quarter that triggers a new request.
    layer.SetArea(117, 39, 119, 41);
    EXPECT_TRUE(layer.IsFetching());
    ASSERT_TRUE(WaitFetched(layer));
    // The test never sets m_bValid itself, so a drawn symbol shows that the fetch did.
    const QImage drawn = DrawLayer(layer);
    EXPECT_EQ(drawn.pixel(40, 110), QColor(0xFF, 0xA0, 0x00).rgb());
    // Set back to null so that no later test asks the address of a server that is gone.
    delete theServices;
    theServices = nullptr;
}

TEST_F(WeatherLayer, AnUnreachableServiceLeavesTheMapUnchanged)
{
    // A port nobody listens on.
    int port = 0;
    {
        // The server exists only to obtain a port number; at the end of the block it closes and
        // the port stops answering.
        TestHttpServer gone;
        port = gone.Port();
    }
    WriteServices("http://127.0.0.1:" + std::to_string(port) + "/w", "");
    // Drawn with m_bValid at 0, so this is the empty map that has to remain after the failure.
    const QImage before = DrawLayer(layer);
    layer.SetArea(116, 39, 118, 41);
    ASSERT_TRUE(WaitFetched(layer));
    EXPECT_EQ(layer.m_bValid, 0);
    EXPECT_FALSE(layer.m_strError.IsEmpty());
    EXPECT_EQ(DrawLayer(layer), before);
    // A reply that is no weather is the same.
    TestHttpServer server;
    // The status is 200, so it is the body that must be rejected.
    server.SetDefault({200, "<html>", 0, "text/html"});
    WriteServices(server.Base() + "/w", "");
    // Refresh asks again for the area given to SetArea above, without any move; TRUE means that a
    // fetch was started.
    ASSERT_TRUE(layer.Refresh());
    ASSERT_TRUE(WaitFetched(layer));
    EXPECT_EQ(layer.m_bValid, 0);
    // Without an address nothing is asked.
    WriteServices("", "");
    EXPECT_FALSE(layer.Refresh());
    delete theServices;
    theServices = nullptr;
}

} // namespace
