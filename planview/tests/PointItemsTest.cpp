/*
 * Checks the map items that stand at a single point: orbit, flight, model and sound. The usual
 * path is to build an item, load its track, picture or sound, project it to a screen point, draw
 * it on a canvas and compare the pixels with a picture painted by QPainter, then hit-test or
 * serialize it. Expected values come from a second source where there is one, such as the orbit
 * library, a plain base record or a separate wave reader. The orbit clock and the sound engine
 * pointer are global, so scope objects swap them and must exist before the item loads.
 */
#include "planview/3DSound.h"
#include "planview/DIFlight.h"
#include "planview/DIModel.h"
#include "planview/DIOrbit.h"
#include "planview/DrawItemDB.h"
#include "planview/tests/ItemTestSupport.h"
#include "planview/tests/ScopedOption.h"

#include "audiokit/SoundApp.h"
#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <gtest/gtest.h>

namespace {

using namespace item_test;
namespace ts = testing_support;

// A name line followed by the two element lines. The epoch field 80275.98708465 is day 275 of
// 1980, 1 October, at about 23:41 UTC, and the mean motion of 16.058 turns a day gives a period of
// about 90 minutes.
const char kTle[] = "TEST SAT\n"
                    "1 88888U          80275.98708465  .00073094  13844-3  66816-4 0    87\n"
                    "2 88888  72.8435 115.9689 0086731  52.6988 110.5714 16.05824518  1058\n";
// Exactly 3927 days of 86400 seconds after 1970, so the time of day at this instant is zero, which
// the track test checks.
constexpr std::time_t kNow = 339292800; // 1980-10-02 00:00:00 UTC, a few minutes after the epoch
std::time_t FixedNow() { return kNow; }

// SetUtcClock returns the clock it replaces, so one call both installs the new one and remembers
// the old. The destructor puts the old clock back even when an ASSERT leaves the test early.
struct FixedClock {
    FixedClock() : previous(CDIOrbit::SetUtcClock(&FixedNow)) {}
    ~FixedClock() { CDIOrbit::SetUtcClock(previous); }
    CDIOrbit::UtcClock previous;
};

// Leaves the track and picture unloaded, so a test can change the elements or fill the track by
// hand before it goes on.
CDIOrbit OrbitOf88888(const char* icon)
{
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and cannot stand
    // in a function that returns one.
    CSGP sgp;
    EXPECT_EQ(sgp.SetTleData(kTle), 1);
    CDIOrbit orbit;
    orbit.m_tle.CloneTLE(&sgp);
    orbit.m_tle.m_strIconPath = icon;
    orbit.m_tle.m_nColor = int(0xff0000ff);
    orbit.m_tle.m_nWidth = 1;
    return orbit;
}

TEST(OrbitItem, TheTrackIsOnePeriodAroundNowSplitAtTheDateLine)
{
    // Has to come before LoadLines, which takes the position, altitude, time of day and the middle
    // of the track from the clock.
    FixedClock clock;
    CDIOrbit orbit = OrbitOf88888("");
    orbit.LoadLines();
    ASSERT_EQ(orbit.m_track.size(), 360u);

    // Point 120 is where orbitrack puts the satellite now; so is the position.
    CSGP sgp;
    sgp.SetTleData(kTle);
    // The same instant as kNow as a Julian date, so the library's answer can be held against the
    // item's.
    const double jd = CSGP_Time::Julian_Date_of_Epoch(CSGP_Time::TimeNORAD(1980, 10, 2, 0, 0, 0));
    ASSERT_EQ(sgp.Calculate_Pos(jd), 1);
    EXPECT_NEAR(orbit.m_track[120].x, sgp.m_dSubLongitude, 1e-6);
    EXPECT_NEAR(orbit.m_track[120].y, sgp.m_dSubLatitude, 1e-6);
    EXPECT_NEAR(orbit.m_vPos.x, sgp.m_dSubLongitude, 1e-9);
    EXPECT_NEAR(orbit.m_fAltitude, sgp.m_dSubAltitude, 1e-2);
    EXPECT_EQ(orbit.m_nTimeOfDay, 0u);

    // Point 0 is a third of a period earlier.
    const double step = (2 * M_PI / sgp.m_dMeanMotion) / 1440 / 360;
    // One step is a 360th of the period in days: 2 pi over the mean motion in radians a minute
    // gives minutes, and 1440 turns them into days. With a period near 90 minutes a step is about
    // 15 seconds, so point 0 lies about 30 minutes back.
    ASSERT_EQ(sgp.Calculate_Pos(jd - 120 * step), 1);
    EXPECT_NEAR(orbit.m_track[0].x, sgp.m_dSubLongitude, 1e-6);

    std::vector<int> jumps;
    // Neighbouring points lie a few degrees apart, so a longitude step above 100 can only be the
    // wrap between 180 and -180. The index kept is that of the first point after the wrap, as in
    // m_splits.
    for (int i = 1; i < 360; ++i)
        if (std::fabs(orbit.m_track[size_t(i)].x - orbit.m_track[size_t(i - 1)].x) > 100)
            jumps.push_back(i);
    EXPECT_EQ(orbit.m_splits, jumps);
    EXPECT_FALSE(jumps.empty()); // one period goes once round the world
}

TEST(OrbitItem, ATrackCrossingTheDateLineTwiceIsThreePolylines)
{
    CDIOrbit orbit = OrbitOf88888("");
    orbit.m_tle.m_nWidth = 2;
    orbit.m_track.resize(360);
    orbit.m_trackScreen.resize(360);
    // East across 180 after point 60, back west across it before point 300.
    for (int i = 0; i < 360; ++i) {
        // Longitude rises half a degree a point from 150 to 240 at point 180, then falls back.
        // Point 60 is exactly 180 and stays, point 61 is 180.5 and becomes -179.5. On the way back
        // point 299 is -179.5 and point 300 is 180 again, hence the splits 61 and 300.
        double lon = 150 + (i < 180 ? i : 360 - i) * 0.5;
        if (lon > 180)
            lon -= 360;
        orbit.m_track[size_t(i)] = CVec2Temp<double>(lon, 40 - i / 18.0);
    }
    orbit.CalcSplits();
    ASSERT_EQ(orbit.m_splits, (std::vector<int>{61, 300}));
    // Puts the satellite far south of the track, which runs from latitude 40 to about 20, while
    // the scan below reads the top 100 rows.
    orbit.m_vPos = CVec2Temp<double>(0, -60);
    Project(orbit, 200, 200, true);
    Canvas canvas;
    const QImage drawn = canvas.Draw(orbit);
    // The track lies at x 175..190 (150 to 180 degrees) and 10..40 (-180 to
    // -120); a line across the map would ink the columns between.
    int middle = 0, east = 0, west = 0;
    for (int y = 0; y < 100; ++y) {
        for (int x = 0; x < 200; ++x) {
            // Picks out the blue track: the white ground fails on its red, and a yellow marker
            // would fail on its blue. The limits leave room for blended edge pixels.
            if (qBlue(drawn.pixel(x, y)) > 150 && qRed(drawn.pixel(x, y)) < 100) {
                middle += x > 45 && x < 170;
                east += x >= 170;
                west += x <= 45;
            }
        }
    }
    EXPECT_EQ(middle, 0);
    EXPECT_GT(east, 20);
    EXPECT_GT(west, 20);
}

TEST(OrbitItem, WithoutItsPictureAYellowCircleAndATenPixelHitBox)
{
    CDIOrbit orbit = OrbitOf88888("/no/such/sat.png");
    // With width 0 the track adds no ink, so the circle alone makes up the expected picture.
    orbit.m_tle.m_nWidth = 0;
    orbit.LoadLines();
    EXPECT_EQ(orbit.m_pImage, nullptr);
    // LoadLines writes the satellite's position into m_vPos, so the test's own position has to
    // come after it.
    orbit.m_vPos = CVec2Temp<double>(0, 0);
    // With its default arguments Project puts (0, 0) at pixel (100, 100), the centre of the
    // expected pictures in these tests.
    Project(orbit);
    Canvas canvas;
    const QImage drawn = canvas.Draw(orbit);
    QImage expected = WhitePicture();
    {
        // The block ends the painter before the image is compared.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(255, 255, 0), 3));
        p.drawEllipse(QRectF(95, 95, 10, 10));
    }
    EXPECT_TRUE(SamePicture(drawn, expected, "orbit-no-picture", 100, 24));
    // The top of the ellipse is centred on row 95 and the pen is 3 wide, so this pixel lies wholly
    // inside the stroke.
    EXPECT_EQ(drawn.pixel(100, 95), qRgb(255, 255, 0));

    // The box runs from 95 up to but not including 105, so 95 is a hit while 94 and 105 miss. With
    // m_nFlags 0 even the centre is not picked.
    const struct {
        int flags, x, y, hit;
    } rows[] = {{0, 100, 100, 0}, {1, 100, 100, 1}, {1, 95, 95, 1}, {1, 105, 100, 0}, {1, 94, 100, 0}};
    for (const auto& row : rows) {
        orbit.m_nFlags = row.flags;
        CPoint p(row.x, row.y);
        EXPECT_EQ(orbit.IsPicked(p), row.hit) << row.flags << " " << row.x << "," << row.y;
    }
}

TEST(OrbitItem, WithItsPictureA32PixelIconAndHitBoxAndTheTooltip)
{
    FixedClock clock;
    WriteProgramPicture("sat1.png", MarkedPicture(32, 32, QColor(0, 128, 255), -1, -1));
    CDIOrbit orbit = OrbitOf88888((GetProgramFolder() + "images/sat1.png").GetString());
    orbit.LoadLines();
    ASSERT_NE(orbit.m_pImage, nullptr);
    orbit.m_nFlags = 1;
    CPoint corner(0, 0);
    // Picking needs just the screen point, so it is set without a projection. The 32 pixel box
    // then covers 84 to 115: 84 is a hit and 116 a miss.
    orbit.m_ptScreen = Gdiplus::PointF(100, 100);
    corner = CPoint(84, 84);
    EXPECT_TRUE(orbit.IsPicked(corner));
    corner = CPoint(116, 100);
    EXPECT_FALSE(orbit.IsPicked(corner));
    orbit.m_nFlags = 0;
    corner = CPoint(100, 100);
    EXPECT_FALSE(orbit.IsPicked(corner));

    // 11045 seconds, shown as 3:4:5 without leading zeros. The coordinates and altitude are exact
    // in binary, so their six decimals show no rounding.
    orbit.m_nTimeOfDay = 3 * 3600 + 4 * 60 + 5;
    orbit.m_vPos = CVec2Temp<double>(116.5, -39.25);
    orbit.m_fAltitude = 350.5f;
    EXPECT_EQ(orbit.GetTipText(), CString("3:4:5\r\nTEST SAT\r\n116.500000\n-39.250000\n350.500000"));
    EXPECT_TRUE(orbit.IsTipEnable());

    CDIOrbit copy = orbit;
    EXPECT_NE(copy.m_pImage.get(), orbit.m_pImage.get()); // a copy owns its picture
    EXPECT_EQ(copy.m_track, orbit.m_track);
}

TEST(FlightItem, TheIconTurnsClockwiseByTheHeading)
{
    ScopedThumbpins fresh;
    // An arrow picture: its upper half red, lower half white.
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::white);
    // The temporary painter ends with the statement, so the image is finished before it is written
    // to disk.
    QPainter(&icon).fillRect(QRect(0, 0, 32, 16), QColor(255, 0, 0));
    WriteProgramPicture("airports.png", icon);
    CDIFlight flight;
    // The first two components are the position and the third is the heading in degrees.
    CVec3Temp<double> data(0, 0, 90);
    flight.SetFlightData(data);
    EXPECT_EQ(flight.m_vPos, CVec2Temp<double>(0, 0));
    EXPECT_FLOAT_EQ(flight.m_fHeading, 90);
    Project(flight);
    Canvas canvas;
    const QImage drawn = canvas.Draw(flight);
    // Turned a quarter clockwise the red half lies east of the point.
    QImage expected = WhitePicture();
    // Unturned, the red half would fill rows 84 to 99. A quarter turn clockwise takes the top to
    // the right, columns 100 to 115; a turn the other way would swap the colours of the two pixels
    // read below.
    QPainter(&expected).fillRect(QRect(100, 84, 16, 32), QColor(255, 0, 0));
    EXPECT_TRUE(SamePicture(drawn, expected, "flight-heading-90", 8, 70));
    EXPECT_EQ(drawn.pixel(110, 100), qRgb(255, 0, 0));
    EXPECT_EQ(drawn.pixel(90, 100), qRgb(255, 255, 255));
}

TEST(FlightItem, WithoutItsIconARedBox)
{
    ScopedThumbpins fresh;
    RemoveProgramPicture("airports.png");
    CDIFlight flight;
    Project(flight);
    Canvas canvas;
    const QImage drawn = canvas.Draw(flight);
    // The left edge of a 32 pixel box around (100, 100) runs at x 84. Limits instead of an exact
    // colour allow for a blended edge, and the white centre shows that the box is an outline.
    EXPECT_GT(qRed(drawn.pixel(84, 100)), 200);
    EXPECT_LT(qGreen(drawn.pixel(84, 100)), 128);
    EXPECT_EQ(drawn.pixel(100, 100), qRgb(255, 255, 255));
    EXPECT_EQ(flight.m_pImage, nullptr);
}

TEST(ModelItem, ItsIconIs32PixelsCentred)
{
    // The file is 16 by 16 but the expected square is 32 by 32, so the picture has to be scaled up
    // when drawn.
    WriteProgramPicture("3d.png", MarkedPicture(16, 16, QColor(0, 160, 0), -1, -1));
    CDIModel model;
    EXPECT_EQ(model.m_strName, CString("模型"));
    ASSERT_NE(model.GetImage(), nullptr);
    Project(model);
    Canvas canvas;
    QImage expected = WhitePicture();
    QPainter(&expected).fillRect(QRect(84, 84, 32, 32), QColor(0, 160, 0));
    EXPECT_TRUE(SamePicture(canvas.Draw(model), expected, "model-icon"));
    CRect tracker;
    model.GetTrackerRect(tracker);
    EXPECT_EQ(tracker, CRect(84, 84, 116, 116));
}

TEST(ModelItem, BoundEqualityAndWhereAStoredModelComesBack)
{
    CDIModel model;
    CVec2Temp<double> at(116.5, 40.25);
    model.SetCoord(at);
    // At zoom 12 the world is 256 << 12 = 1048576 pixels round, so 16 pixels, half the icon, are
    // about 0.0055 degrees. The left bound is then about 116.4945.
    const double d = 360.0 / double(256 << 12) * 16; // no 2D map: zoom 12
    EXPECT_DOUBLE_EQ(model.lt.x, 116.5 - d);
    EXPECT_DOUBLE_EQ(model.br.y, 40.25 - d);
    CDIModel same = model;
    EXPECT_TRUE(model == &same);
    same.m_vPos.x += 1;
    EXPECT_FALSE(model == &same);

    // The record is the base record alone.
    const std::vector<BYTE> record = Record(model);
    // An item with no coordinate set gives the same bytes, so the position is not in the record.
    // That is why loading from a file below gives (0, 0).
    CDIModel bare;
    bare.m_strName = model.m_strName;
    EXPECT_EQ(Record(bare), record);

    // From an item file: (0, 0).
    const auto file = ts::MakeTempFolder("model-file") / "models.kwi";
    std::vector<CDI_Base*> items = {&model};
    ASSERT_TRUE(CDI_Base::DrawItemsSave(file.c_str(), items));
    std::vector<CDI_Base*> loaded;
    ASSERT_TRUE(CDI_Base::DrawItemsLoad(file.c_str(), loaded));
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(static_cast<CDIModel*>(loaded[0])->m_vPos, CVec2Temp<double>(0, 0));
    // A loaded item belongs to the caller. Saving takes no ownership: model lives on the stack and
    // is used again below.
    delete loaded[0];

    // From the item database: back at its place, from the bound of its row.
    ScopedOption option("model-db");
    CDrawItemDB db;
    ASSERT_TRUE(db.Open());
    model.m_bModified = 1;
    db.SaveItem(&model);
    // GetItem finds the item again by this number, so saving has to have filled it in.
    ASSERT_NE(model.m_nID, 0);
    std::unique_ptr<CDI_Base> back(db.GetItem(model.m_nID));
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(static_cast<CDIModel*>(back.get())->m_vPos.x, 116.5, 1e-9);
    EXPECT_NEAR(static_cast<CDIModel*>(back.get())->m_vPos.y, 40.25, 1e-9);
}

TEST(PointItems, OrbitFlightAndModelRecordsAreTheBaseRecordAlone)
{
    CDIOrbit orbit;
    CDIFlight flight;
    CDIModel model;
    CDI_Base* items[] = {&orbit, &flight, &model};
    for (CDI_Base* item : items) {
        item->m_strName = "名称 & name";
        item->m_strText = "说明";
        // The expected bytes come from a plain CObjBase with the same two texts, so a field added
        // to one of the three records would show as a difference.
        CObjBase base;
        base.m_strName = item->m_strName;
        base.m_strText = item->m_strText;
        const std::vector<BYTE> expected = ts::StoreArchive([&](CArchive& ar) { base.Serialize(ar); });
        const std::vector<BYTE> record = Record(*item);
        EXPECT_EQ(record, expected) << item->Type();
        ASSERT_TRUE(item->SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
        EXPECT_EQ(item->m_strName, CString("名称 & name"));
    }
    ExpectEveryCutFails(Record(model), []() { return new CDIModel; });
    EXPECT_EQ(orbit.Type(), DI_ORBIT);
    // A flight reports the base type, so code that goes by Type() cannot tell it from a plain
    // item.
    EXPECT_EQ(flight.Type(), DI_BASE);
}

// WAV files made at test time by sox; false when it is missing.
bool Sox(const QStringList& arguments)
{
    const QString tool = QStandardPaths::findExecutable("sox");
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, arguments);
    // Also false when sox cannot start, runs longer than 30 seconds or exits with an error.
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Swaps the global engine pointer for one test. With make false the engine member stays empty and
// the global becomes null, which is the case without an engine.
struct ScopedSoundApp {
    explicit ScopedSoundApp(bool make) : previous(theSoundApp)
    {
        if (make) {
            engine = std::make_unique<CSoundApp>();
            engine->Create(nullptr);
        }
        theSoundApp = engine.get();
    }
    // The body runs before the engine member is destroyed, so the global is back on the old engine
    // by the time this one goes.
    ~ScopedSoundApp() { theSoundApp = previous; }
    std::unique_ptr<CSoundApp> engine;
    CSoundApp* previous;
};

TEST(SoundItem, EveryFileAndNoEngineDrawSaveAndLoad)
{
    const auto folder = ts::MakeTempFolder("sounds");
    const std::string mono = (folder / "mono.wav").string(), stereo = (folder / "stereo.wav").string();
    if (!Sox({"-n", "-r", "8000", "-c", "1", "-b", "16", QString::fromStdString(mono), "synth", "0.1", "sine", "440"}) ||
        !Sox({"-n", "-r", "8000", "-c", "2", "-b", "16", QString::fromStdString(stereo), "synth", "0.1", "sine", "440"}))
        GTEST_SKIP() << "sox is missing: scripts/setup installs it";
    // Cut short: the header announces more samples than the file holds.
    std::vector<BYTE> bytes = ts::ReadFileBytes(mono);
    const std::string cut = (folder / "cut.wav").string();
    // mono.wav holds 0.1 s at 8000 samples a second and 2 bytes each, 1600 bytes of sound, so 100
    // bytes keep the header and a small part of it.
    ts::WriteFileBytes(cut, std::vector<BYTE>(bytes.begin(), bytes.begin() + 100));

    WriteProgramPicture("sound.ico", MarkedPicture(32, 32, QColor(200, 0, 200), -1, -1));
    // A sound is expected for a mono file, even a cut one, when an engine exists. Stereo, a
    // missing file or no engine gives none, and the item must still save, load and draw.
    const struct {
        std::string path;
        bool engine;
        bool sound;
    } rows[] = {
        {mono, true, true},         {stereo, true, false},           {(folder / "none.wav").string(), true, false},
        {cut, true, true},          {mono, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path + (row.engine ? "" : " without engine"));
        // Declared before the items, so it is destroyed after them and the engine outlives their
        // sounds.
        ScopedSoundApp app(row.engine);
        C3DSound point;
        EXPECT_EQ(point.m_strName, CString("声音"));
        point.m_strWave = row.path.c_str();
        // Both values are exact in float, so they equal the doubles read back from the record.
        Gdiplus::PointF at(116.25f, 39.5f);
        point.SetCoord(at);
        point.LoadWave();
        EXPECT_EQ(point.GetSound() != nullptr, row.sound);

        point.m_strName = "不存";
        const std::vector<BYTE> record = Record(point);
        C3DSound back;
        ASSERT_TRUE(back.SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
        EXPECT_EQ(Record(back), record);
        EXPECT_EQ(back.m_vPos, CVec2Temp<double>(116.25, 39.5));
        EXPECT_EQ(back.m_strWave, CString(row.path.c_str()));
        EXPECT_EQ(back.m_strName, CString("声音")); // the name is not kept
        // Nothing here calls LoadWave on this item, so SetDIData has to load the sound itself.
        EXPECT_EQ(back.GetSound() != nullptr, row.sound);
        ExpectEveryCutFails(record, []() { return new C3DSound; });

        back.m_vPos = CVec2Temp<double>(0, 0);
        Project(back);
        Canvas canvas;
        QImage expected = WhitePicture();
        // The point sits at column 14 and row 31 of the icon: the square covers columns 86 to 117
        // and rows 69 to 100, so the point lies on its bottom row.
        QPainter(&expected).fillRect(QRect(100 - 14, 100 - 31, 32, 32), QColor(200, 0, 200));
        EXPECT_TRUE(SamePicture(canvas.Draw(back), expected, "sound-icon"));
    }
}

TEST(SoundItem, TheMonoBufferHoldsTheSamplesAndLoops)
{
    const auto folder = ts::MakeTempFolder("sound-buffer");
    const std::string mono = (folder / "声音.wav").string();
    if (!Sox({"-n", "-r", "8000", "-c", "1", "-b", "16", QString::fromStdString(mono), "synth", "0.05", "sine", "300"}))
        GTEST_SKIP() << "sox is missing: scripts/setup installs it";
    ScopedSoundApp app(true);
    C3DSound point;
    point.m_strWave = mono.c_str();
    point.LoadWave();
    ASSERT_NE(point.GetSound(), nullptr);
    // Reads the same file directly, so the buffer is held against bytes that did not pass through
    // the item.
    CWaveFile wave;
    ASSERT_TRUE(wave.Open(mono.c_str()));
    std::vector<BYTE> samples(wave.GetSize());
    DWORD read = 0;
    ASSERT_TRUE(wave.Read(samples.data(), DWORD(samples.size()), &read));
    EXPECT_EQ(point.GetSound()->GetData(), samples);
    EXPECT_EQ(samples.size(), 800u); // 400 samples of 16 bits
    EXPECT_TRUE(point.GetSound()->IsLooping());
    EXPECT_EQ(point.GetSound()->GetFormat().nChannels, 1);

    C3DSound copy = point; // shares its sound
    EXPECT_EQ(copy.GetSound(), point.GetSound());
    // The caller supplies a buffer of kDetailBytes, and the text is the file name without its
    // folder.
    char detail[C3DSound::kDetailBytes];
    point.GetDetailInfo(detail);
    EXPECT_STREQ(detail, "声音.wav");
}

TEST(SoundItem, WithoutAnIconARedCircleAndTheBoundFromItsZoomRange)
{
    C3DSound point;
    point.zmin = 10, point.zmax = 12; // zoom 11
    Gdiplus::PointF at(10, 20);
    point.SetCoord(at);
    point.CalcBound();
    // Ten pixels at zoom 11, where the world is 256 << 11 = 524288 pixels round: about 0.0069
    // degrees. The bound reaches half of that to the left of the point and the whole of it below.
    const double d = 10 * 360.0 / double(256 << 11);
    EXPECT_DOUBLE_EQ(point.lt.x, 10 - d / 2);
    EXPECT_DOUBLE_EQ(point.br.y, 20 - d);
    CRect tracker;
    // The box starts at the screen point with its fraction dropped: 5.5 and 7.5 become 5 and 7,
    // and 32 more pixels give 37 and 39.
    point.m_ptScreen = Gdiplus::PointF(5.5f, 7.5f);
    point.GetTrackerRect(tracker);
    EXPECT_EQ(tracker, CRect(5, 7, 37, 39));
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_3DSOUND));
    EXPECT_NE(dynamic_cast<C3DSound*>(made.get()), nullptr);
    std::unique_ptr<CDI_Base> model(CDI_Base::GetDrawItem(DI_MODEL));
    EXPECT_NE(dynamic_cast<CDIModel*>(model.get()), nullptr);
}

} // namespace
