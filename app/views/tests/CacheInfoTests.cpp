// The tile-cache information dialog: its level lines, the coverage picture
// (transparency by level, the smallest square, the scheme's own places), the
// globe it wraps the picture on, and a failed globe painted once.

#include "app/views/DlgCacheInfo.h"
#include "app/views/TileCoverageGlobe.h"

#include "geodex/Coordinate_baidu.h"
#include "layerhub/MapServer.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "scenecore/DXApp.h"
#include "spherend/TileScheme.h"
#include "testing/Testing.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>

using namespace DirectX;
namespace fs = std::filesystem;

namespace {

// A program folder with the world image, and a tile cache holding tiles of
// levels 3 and 12 of one source.
class CacheWorld {
public:
    // Both previous globals are saved in the initialiser list, before the body points them at this
    // object's own members.
    CacheWorld() : m_root(testing_support::MakeTempFolder("cacheinfo")), m_prevOption(theOption),
                   m_prevMgr(theImageMgr)
    {
        fs::create_directories(m_root / "program" / "images");
        fs::create_directories(m_root / "cache");
        fs::copy_file(fs::path(KELVAR_SHARE) / "images" / "world.jpg", m_root / "program" / "images" / "world.jpg");
        m_option.m_strExePath = ((m_root / "program").string() + "/").c_str();
        // The globals now point into this object, so every test declares it ahead of the dialog or
        // control. Locals die in reverse order, and the fixture thus outlives what reads its
        // options and tiles.
        theOption = &m_option;
        m_mgr.OnInitialize((m_root / "cache").string().c_str(), 1);
        theImageMgr = &m_mgr;
        auto server = std::make_shared<MAPSERVER>();
        server->name = "测试图层";
        server->id = 31;
        server->index = 9;
        server->coord = 1;
        m_server = server;
        QImage tile(256, 256, QImage::Format_RGB32);
        tile.fill(Qt::white);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        tile.save(&buffer, "PNG");
        CImageFile* file = m_mgr.GetImageFile(m_server.get());
        // Each row is level, x, y, while KeyOfTile takes x, y, level. Two rows are of level 3 and
        // five of level 12, which gives the counts 2, 5 and 7 expected of the dialog.
        const long tiles[][3] = {{3, 6, 3}, {3, 5, 3}, {12, 3370, 1550}, {12, 3371, 1550}, {12, 3372, 1551},
                                 {12, 100, 100}, {12, 4000, 3000}};
        // The last two key arguments repeat the server's coord (1) and index (9); its id (31) has
        // no part in the key.
        for (const auto& t : tiles)
            file->AddImageData(KeyOfTile(t[1], t[2], int(t[0]), 1, 9), bytes.constData(), int(bytes.size()), 1);
    }
    // The body runs before the members are destroyed, so the globals let go of m_option and m_mgr
    // while these still exist.
    ~CacheWorld()
    {
        theImageMgr = m_prevMgr;
        theOption = m_prevOption;
    }
    fs::path m_root;
    COption m_option;
    CImageMgr m_mgr;
    MAPSERVER_PTR m_server;

private:
    COption* m_prevOption;
    CImageMgr* m_prevMgr;
};

// The picture is linear in degrees: column 0 is 180 W and row 0 the north pole, with rows growing
// southwards. 0 E, 0 N is thus 180 and 90 degrees' worth of pixels in.
QColor Pixel(const QImage& image, double lon, double lat)
{
    return image.pixelColor(int((lon + 180) * CTileCoverageGlobe::PIXELS_A_DEGREE),
                            int((90 - lat) * CTileCoverageGlobe::PIXELS_A_DEGREE));
}

// A pixel well inside the square painted for a Web Mercator tile (at least
// 6 image pixels a side in a 512-pixel control).
QColor InsideTile(const QImage& image, long x, long y, int level)
{
    // x * 256 and y * 256 are the tile's north-west corner in pixels of its level. Two image
    // pixels further right and down is clear of a blended edge, yet still inside a square of 6.
    const double left = (CCoordinate::PixelToLongitude(x * 256.0, level) + 180) * CTileCoverageGlobe::PIXELS_A_DEGREE;
    const double top = (90 - CCoordinate::PixelToLatitude(y * 256.0, level)) * CTileCoverageGlobe::PIXELS_A_DEGREE;
    return image.pixelColor(int(left) + 2, int(top) + 2);
}

// This passes opaque red only. A half-transparent square would need a ground with red above 225
// and green and blue below 30 to get through.
bool IsRed(QColor c)
{
    return c.red() > 240 && c.green() < 15 && c.blue() < 15;
}

} // namespace

TEST(CacheInfo, TheLevelLinesAndTheInformation)
{
    CacheWorld world;
    CDlgCacheInfo dialog;
    dialog.m_pServer = world.m_server;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* list = dialog.findChild<QListWidget*>(ControlName(CDlgCacheInfo::IDC_LEVELS));
    ASSERT_NE(list, nullptr);
    // One row for each level from 0 to 22, so a row number is also its level.
    ASSERT_EQ(list->count(), 23);
    for (int i = 0; i < 23; ++i) {
        const int count = i == 3 ? 2 : i == 12 ? 5 : 0;
        // The level is padded to two places: " 3 : 2" and "12 : 5".
        EXPECT_EQ(list->item(i)->text(), QString::asprintf("%2d : %d", i, count));
    }
    EXPECT_EQ(list->currentRow(), 4);
    EXPECT_EQ(dialog.findChild<QLabel*>(ControlName(CDlgCacheInfo::IDC_INFO))->text(),
              QString::fromUtf8("测试图层: 7"));
    // Level 4 has no tiles: the plain world image.
    const QImage plain(QString::fromStdString((world.m_root / "program" / "images" / "world.jpg").string()));
    // QImage compares unequal when the formats differ, so both sides are brought to RGB32 first.
    EXPECT_EQ(dialog.m_pCoverage->m_image.convertToFormat(QImage::Format_RGB32), plain.convertToFormat(QImage::Format_RGB32));
    // No events are processed before the next check, so the picture has to be repainted within
    // this call.
    list->setCurrentRow(12);
    EXPECT_TRUE(IsRed(InsideTile(dialog.m_pCoverage->m_image, 3370, 1550, 12)));
    // The list and the check box keep to the right edge.
    dialog.resize(900, 500);
    // The layout follows the resize through the event loop. QRect's right() is the last column
    // inside, hence 899 for a width of 900.
    QTest::qWait(20);
    EXPECT_EQ(list->geometry().right(), 899);
    EXPECT_EQ(list->height(), 500);
    EXPECT_EQ(dialog.m_pCoverage->width(), 900 - list->width());
}

TEST(CacheInfo, CoverageByLevelSizeAndScheme)
{
    CacheWorld world;
    CTileCoverageGlobe control;
    control.resize(512, 256);
    const QImage plain(QString::fromStdString((world.m_root / "program" / "images" / "world.jpg").string()));

    // Level 12 opaque, level 9 half transparent over the image.
    const long x12 = 3370, y12 = 1550;
    control.ShowLevel({KeyOfTile(x12, y12, 12, 1, 9)});
    EXPECT_TRUE(IsRed(InsideTile(control.m_image, x12, y12, 12)));
    const long x9 = 420, y9 = 193;
    control.ShowLevel({KeyOfTile(x9, y9, 9, 1, 9)});
    const QColor under = InsideTile(plain.convertToFormat(QImage::Format_ARGB32), x9, y9, 9);
    const QColor got = InsideTile(control.m_image, x9, y9, 9);
    // Half of 255 red and half of the ground: red becomes (255 + r) / 2, while green and blue are
    // halved. The margin of 3 takes up rounding.
    EXPECT_NEAR(got.red(), (255 + under.red()) / 2, 3);
    EXPECT_NEAR(got.green(), under.green() / 2, 3);
    EXPECT_NEAR(got.blue(), under.blue() / 2, 3);

    // A tiny tile is painted 6 x 6 image pixels in a control 512 pixels wide.
    EXPECT_DOUBLE_EQ(CTileCoverageGlobe::MinimumSize(512), 6);
    // Both values fit 3072 divided by the width, with a width of 0 counted as 1.
    EXPECT_DOUBLE_EQ(CTileCoverageGlobe::MinimumSize(0), 3072);
    // A level 18 tile is 360 / 262144, about 0.0014 degrees wide, so the size painted is the
    // minimum and not the tile's own.
    const long xs = 200000, ys = 100000;
    control.ShowLevel({KeyOfTile(xs, ys, 18, 1, 9)});
    const int left = int((CCoordinate::PixelToLongitude(xs * 256.0, 18) + 180) * CTileCoverageGlobe::PIXELS_A_DEGREE);
    const int top = int((90 - CCoordinate::PixelToLatitude(ys * 256.0, 18)) * CTileCoverageGlobe::PIXELS_A_DEGREE);
    int red = 0;
    // The window of 13 x 13 pixels starts 3 before the corner, so a square that is too large or
    // shifted a little is still counted whole. 36 pixels are expected; 25 to 49 allows sides of 5
    // to 7.
    for (int y = top - 3; y < top + 10; ++y)
        for (int x = left - 3; x < left + 10; ++x)
            red += IsRed(control.m_image.pixelColor(x, y)) ? 1 : 0;
    EXPECT_GE(red, 25);
    EXPECT_LE(red, 49);

    // A Baidu tile lies where Baidu's functions put it, not where Web
    // Mercator's would (its columns are compared: its latitudes need the
    // Baidu tables, which the test does not load).
    control.m_nScheme = 4;
    const long xb = 1, yb = 3; // level 5, east of Baidu's origin
    control.ShowLevel({KeyOfTile(xb, yb, 5, 4, 9)});
    // The whole column is searched because the latitude is unknown here. Half-transparent red over
    // grey leads green and blue by about 127, well over the 80 asked for.
    auto redInColumn = [&](double lon) {
        const int x = int((lon + 180) * CTileCoverageGlobe::PIXELS_A_DEGREE);
        for (int y = 0; y < control.m_image.height(); ++y)
            if (const QColor c = control.m_image.pixelColor(x, y); c.red() > std::max(c.green(), c.blue()) + 80)
                return true; // half-transparent red at level 5
        return false;
    };
    // The middle of tile 1 is pixel 384 of 8192 at level 5. Web Mercator puts that near 163 W, far
    // from the place east of Baidu's origin, so the two columns can't be confused.
    EXPECT_TRUE(redInColumn(CCoordinate_baidu::PixelToLongitude((xb + 0.5) * 256, 5)));
    EXPECT_FALSE(redInColumn(CCoordinate::PixelToLongitude((xb + 0.5) * 256, 5)));
}

TEST(CacheInfo, TheThreeDSwitchWrapsThePictureOnTheGlobe)
{
    CacheWorld world;
    CDlgCacheInfo dialog;
    dialog.m_pServer = world.m_server;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    auto* check = dialog.findChild<QCheckBox*>(ControlName(CDlgCacheInfo::IDC_3D));
    ASSERT_NE(check, nullptr);
    // Grabbed before the switch, to show at the end that the black corner comes with the globe
    // alone.
    const QImage flat = dialog.m_pCoverage->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    check->click();
    EXPECT_EQ(dialog.m_pCoverage->m_b3D, 1);
    QTest::qWait(50);
    const QImage globe = dialog.m_pCoverage->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // Black space around a globe whose middle shows the picture at 0 E, 0 N.
    EXPECT_EQ(globe.pixelColor(2, 2), QColor(0, 0, 0));
    const QPoint centre(globe.width() / 2, globe.height() / 2);
    const QColor expected = Pixel(dialog.m_pCoverage->m_image, 0, 0);
    const QColor got = globe.pixelColor(centre);
    // The margin is wide because the picture is resampled when it is wrapped on the sphere.
    EXPECT_NEAR(got.red(), expected.red(), 40);
    EXPECT_NEAR(got.green(), expected.green(), 40);
    EXPECT_NEAR(got.blue(), expected.blue(), 40);
    EXPECT_NE(flat.pixelColor(2, 2), QColor(0, 0, 0)) << "the flat map fills the control";
}

TEST(CacheInfo, AFailedGlobeIsPaintedOnce)
{
    CacheWorld world;
    CTileCoverageGlobe control;
    control.m_b3D = 1;
    control.resize(200, 100);
    IDirect3DDevice9* device = p3dDevice;
    // Without a device the globe can't be made. It is taken away before show(), so the first paint
    // already fails.
    p3dDevice = nullptr;
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    // Long enough for a control that asks for a new paint after every failure to run far past the
    // limit of 3.
    QTest::qWait(300);
    const QImage frame = control.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    // Restored only after the grab, which paints too, so that every paint counted ran without a
    // device.
    p3dDevice = device;
    EXPECT_LE(control.m_nFailedPaints, 3) << "no repaint loop";
    EXPECT_GE(control.m_nFailedPaints, 1);
    // A point near the lower right corner of the 200 x 100 control: a failed paint still fills it
    // with plain grey.
    EXPECT_EQ(frame.pixelColor(190, 90), QColor(200, 200, 200));
}

TEST(CacheInfo, OpensFromItsFunction)
{
    CacheWorld world;
    QString title;
    // Set before the call because ShowCacheInfo blocks in the dialog's own event loop, where the
    // timer then fires. Rejecting the dialog ends that loop and gives IDCANCEL; without it the
    // test would wait for a user.
    QTimer::singleShot(200, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            title = modal->windowTitle();
            static_cast<QDialog*>(modal)->reject();
        }
    });
    EXPECT_EQ(ShowCacheInfo(nullptr, world.m_server), IDCANCEL);
    EXPECT_EQ(title, QString::fromUtf8("图层离线缓存信息"));
}
