/*
 * Checks CDIPicture, the WMF renderer and the picture preview control against images and files
 * made while the tests run. Most drawing tests load a file, place the picture, project it and
 * compare the canvas with an image computed by hand; the projection used here puts coordinate (0,
 * 0) at pixel (100, 100) with 100 pixels to a degree. Time, randomness, the 2D map, the registry
 * and the file dialog are globals or hooks, so tests swap in their own and put the previous ones
 * back. Frames of a picture are read while its lock is held.
 */
#include "planview/DIPicture.h"
#include "planview/StcDIPictue.h"
#include "planview/WmfImage.h"
#include "planview/tests/ItemTestSupport.h"
#include "planview/tests/TestView.h"

#include "opt/RegFile.h"
#include "win/WindowMessage.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace {

using namespace item_test;
namespace ts = testing_support;

// A clock and a random source the tests set.
uint32_t g_now = 1000;
// Time moves only when a test changes g_now, so animation delays can be checked to the millisecond
// without waiting.
uint32_t FakeTick() { return g_now; }
int ZeroRandom() { return 0; }

// Each setter returns the source it replaces, and the destructor hands those back so later tests
// get the earlier sources. The clock restarts at 1000, which keeps one test's time out of the
// next.
struct FakeSources {
    FakeSources()
    {
        g_now = 1000;
        tick = CDIPicture::SetTickSource(&FakeTick);
        random = CDIPicture::SetRandomSource(&ZeroRandom);
    }
    ~FakeSources()
    {
        CDIPicture::SetTickSource(tick);
        CDIPicture::SetRandomSource(random);
    }
    CDIPicture::TickSource tick;
    CDIPicture::RandomSource random;
};

// The previous map is saved in the initialiser, before the body overwrites the global. Declare the
// view first, so that the global is restored before the view is destroyed.
struct Scoped2dMap {
    explicit Scoped2dMap(CChildView* view) : previous(the2dMap) { the2dMap = view; }
    ~Scoped2dMap() { the2dMap = previous; }
    CChildView* previous;
};

// Pictures made at test time by ImageMagick; false when it is missing.
bool Convert(const QStringList& arguments)
{
    // The tool is looked up on the search path, and callers skip their test when this function
    // returns false.
    const QString tool = QStandardPaths::findExecutable("convert-im6.q16");
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, arguments);
    // A run that takes longer than 30 seconds counts as failed, as does a nonzero exit code.
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

// Returns a path only; the caller has to write the file.
std::string TempFile(const std::string& folder, const std::string& name)
{
    return (ts::MakeTempFolder(folder) / name).string();
}

// A 10 x 6 picture: a warm left half and a cool right half.
QImage TwoHalves()
{
    // The halves differ in every channel, and x = 4 to 5 is the only place where neighbours
    // differ, so relief shows there alone.
    QImage image(10, 6, QImage::Format_ARGB32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x)
            image.setPixel(x, y, x < 5 ? qRgb(200, 100, 50) : qRgb(20, 40, 60));
    return image;
}

// A fixed-size picture of the file drawn 1:1 with its top-left at (50, 40).
QImage DrawAtPixelSize(CDIPicture& picture)
{
    // Load must have run, as the size comes from the image's own width and height. The hot spot
    // (50, 60) sits on pixel (100, 100), which puts the top-left corner at (50, 40).
    picture.m_bFixedSize = 1;
    picture.m_vSize = CVec2Temp<double>(picture.m_fImageWidth, picture.m_fImageHeight);
    picture.m_vHot = CVec2Temp<double>(50, 60);
    CVec2Temp<double> at(0, 0);
    picture.SetCoord(at);
    Project(picture);
    Canvas canvas;
    return canvas.Draw(picture);
}

// One colour channel of the relief, from a pixel and its lower-right neighbour. Equal values give
// 128. Across the seam red gives 200 - 20 + 128 = 308, cut to 255, green gives 188 and blue 50 -
// 60 + 128 = 118.
int Emboss(int a, int b)
{
    return std::clamp(std::abs(a - b + 128), 67, 255);
}

TEST(PictureItem, EachEffectMatchesItsReference)
{
    const std::string path = TempFile("effects", "halves.png");
    ASSERT_TRUE(TwoHalves().save(QString::fromStdString(path)));
    // Bit flags, so one row can combine effects, as relief-inverse does.
    enum { GREY = 1, ALPHA = 2, RELIEF = 4, INVERSE = 8 };
    const struct {
        const char* name;
        int effects;
    } rows[] = {{"plain", 0},     {"grey", GREY},       {"alpha128", ALPHA},
                {"relief", RELIEF}, {"inverse", INVERSE}, {"relief-inverse", RELIEF | INVERSE}};
    const QImage source = TwoHalves();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        CDIPicture picture;
        // The flags are set before Load, so they are in place whether an effect is applied on
        // loading or on drawing.
        picture.m_bGrey = (row.effects & GREY) != 0;
        picture.m_bTransparent = (row.effects & ALPHA) != 0;
        picture.m_nAlpha = 128;
        picture.m_bRelief = (row.effects & RELIEF) != 0;
        picture.m_bInverse = (row.effects & INVERSE) != 0;
        ASSERT_TRUE(picture.Load(path.c_str()));
        const QImage rendered = DrawAtPixelSize(picture);

        QImage expected = WhitePicture();
        // Black marks pixels left out of the comparison; the rest stay white.
        QImage mask = WhitePicture();
        for (int y = 0; y < 6; ++y) {
            for (int x = 0; x < 10; ++x) {
                const QRgb s = source.pixel(x, y);
                int r = qRed(s), g = qGreen(s), b = qBlue(s);
                if (row.effects & RELIEF) {
                    // The last column and row have no lower-right neighbour, and reading one would
                    // leave the source image.
                    if (x == 9 || y == 5) {
                        mask.setPixel(50 + x, 40 + y, qRgb(0, 0, 0)); // edge rule: repeated neighbours
                        continue;
                    }
                    const QRgb n = source.pixel(x + 1, y + 1);
                    r = Emboss(r, qRed(n)), g = Emboss(g, qGreen(n)), b = Emboss(b, qBlue(n));
                }
                // The order matters: inversion works on the relief result, so a flat area turns
                // from 128 to 127, and blending with the background comes last.
                if (row.effects & INVERSE)
                    r = 255 - r, g = 255 - g, b = 255 - b;
                // Grey takes the largest channel: the warm half becomes 200 and the cool half 60.
                if (row.effects & GREY)
                    r = g = b = std::max({r, g, b}); // 255 - K
                if (row.effects & ALPHA) {
                    // Blending is over the white canvas. With alpha 128 white contributes 127, so
                    // the warm colour 200, 100, 50 becomes 227, 177, 152.
                    const double a = 128 / 255.0;
                    r = int(std::lround(r * a + 255 * (1 - a)));
                    g = int(std::lround(g * a + 255 * (1 - a)));
                    b = int(std::lround(b * a + 255 * (1 - a)));
                }
                expected.setPixel(50 + x, 40 + y, qRgb(r, g, b));
            }
        }
        EXPECT_TRUE(SamePicture(rendered, expected, std::string("picture-") + row.name, 3, 0, &mask));
    }
}

TEST(PictureItem, WithoutFramesAGreyBoxSaysNoPicture)
{
    ScopedGdiplus gdiplus;
    CDIPicture picture;
    EXPECT_FALSE(picture.Load("/no/such/picture.png"));
    picture.m_vSize = CVec2Temp<double>(80, 40);
    picture.m_vHot = CVec2Temp<double>(0, 0);
    // Half a degree west and north of the origin is 50 pixels left and up, so the box starts at
    // (50, 50).
    CVec2Temp<double> at(-0.5, 0.5);
    picture.SetCoord(at);
    Project(picture);
    Canvas canvas;
    const QImage rendered = canvas.Draw(picture);
    // Grey over the box but where the text goes; the text is there.
    QImage expected = WhitePicture();
    QPainter(&expected).fillRect(QRect(50, 50, 80, 40), QColor(0x7d, 0x7d, 0x7d));
    QImage mask = WhitePicture();
    // The glyphs depend on the font, so the text area is left out here and only checked for ink
    // below.
    QPainter(&mask).fillRect(QRect(50, 50, 60, 20), Qt::black);
    EXPECT_TRUE(SamePicture(rendered, expected, "picture-none", 2, 0, &mask));
    // Counts the pixels in the text area that are not the box's grey; a plain box would give 0.
    int text = 0;
    for (int y = 50; y < 70; ++y)
        for (int x = 50; x < 110; ++x)
            text += rendered.pixel(x, y) != qRgb(0x7d, 0x7d, 0x7d);
    EXPECT_GT(text, 20);
    EXPECT_EQ(picture.GetImage(), nullptr);
}

TEST(PictureItem, AnAnimationAdvancesOnlyAfterEachFramesDelay)
{
    // ImageMagick counts delays in hundredths of a second, so the frames last 100, 200 and 100 ms.
    const std::string gif = TempFile("anim", "three.gif");
    if (!Convert({"-size", "8x8", "-delay", "10", "xc:red", "-delay", "20", "xc:lime", "-delay", "10", "xc:blue",
                  QString::fromStdString(gif)}))
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is missing: scripts/setup installs it";
    FakeSources fake;
    CDIPicture picture;
    ASSERT_TRUE(picture.Load(gif.c_str()));
    ASSERT_EQ(picture.GetFrameCount(), 3);
    EXPECT_TRUE(picture.IsDynamic());
    EXPECT_EQ(picture.GetCurrentFrame(), 0);
    // A frame stays for its full delay and changes one millisecond later: 100 ms is not enough for
    // frame 0, 101 is. The last row wraps from frame 2 to frame 0.
    const struct {
        uint32_t after; // ms since the last change
        int advanced, frame;
    } steps[] = {{100, 0, 0}, {101, 1, 1}, {200, 0, 1}, {201, 1, 2}, {100, 0, 2}, {101, 1, 0}};
    uint32_t last = g_now;
    // The start of the delay moves only when the frame changes. From 1000 the first change is at
    // 1101, so frame 1 is still shown at 1301 and gives way at 1302.
    for (const auto& step : steps) {
        g_now = last + step.after;
        EXPECT_EQ(picture.Run(), step.advanced) << "after " << step.after;
        EXPECT_EQ(picture.GetCurrentFrame(), step.frame);
        if (step.advanced)
            last = g_now;
    }
    // The lock is held until the test ends, because the image pointer belongs to the picture and
    // is read below.
    std::lock_guard<CCriticalSection> hold(picture.m_lock);
    Gdiplus::Color c;
    static_cast<Gdiplus::Bitmap*>(picture.GetImage())->GetPixel(2, 2, &c);
    EXPECT_EQ(c.GetValue(), 0xffff0000u); // frame 0 is the red one
}

TEST(PictureItem, PagesWithoutDelaysNeverAdvance)
{
    const std::string tif = TempFile("pages", "two.tif");
    if (!Convert({"-size", "8x8", "xc:red", "xc:lime", "xc:blue", QString::fromStdString(tif)}))
        GTEST_SKIP() << "ImageMagick (convert-im6.q16) is missing: scripts/setup installs it";
    FakeSources fake;
    CDIPicture picture;
    ASSERT_TRUE(picture.Load(tif.c_str()));
    EXPECT_EQ(picture.GetFrameCount(), 3);
    // The steps add up, so the last call comes more than 100 seconds after loading, and the first
    // page must still be current.
    for (uint32_t t : {1u, 1000u, 100000u}) {
        g_now += t;
        EXPECT_EQ(picture.Run(), 0);
    }
    EXPECT_EQ(picture.GetCurrentFrame(), 0);
}

TEST(PictureItem, ASizeOfZeroTakesThePixelSize)
{
    const std::string path = TempFile("zero-size", "halves.png");
    ASSERT_TRUE(TwoHalves().save(QString::fromStdString(path)));
    CDIPicture picture;
    // Zero asks for the image's own size, so it has to be set before Load, which replaces it with
    // 10 x 6.
    picture.m_vSize = CVec2Temp<double>(0, 0);
    ASSERT_TRUE(picture.Load(path.c_str()));
    EXPECT_EQ(picture.m_vSize, CVec2Temp<double>(10, 6));
    EXPECT_EQ(picture.m_rcScreen.Width, 10);
    picture.m_vSize = CVec2Temp<double>(3, 3);
    // Reading the file again must not bring back 10 x 6, since the size is no longer zero.
    picture.Reload();
    EXPECT_EQ(picture.m_vSize, CVec2Temp<double>(3, 3)); // a size set stays
}

TEST(PictureItem, AGeographicBoundIsItsGeometryBeforeAnyProjection)
{
    CDIPicture picture;
    picture.m_bFixedSize = 0;
    picture.m_vSize = CVec2Temp<double>(0.5, 0.25);
    picture.m_vHot = CVec2Temp<double>(0.125, 0.0625);
    CVec2Temp<double> at(116, 40);
    picture.SetCoord(at);
    // The hot spot lies on the position, and y grows to the north. Left is 116 - 0.125 = 115.875
    // and top 40 + 0.0625 = 40.0625; the size then gives right 116.375 and bottom 39.8125.
    picture.CalcBound();
    EXPECT_DOUBLE_EQ(picture.lt.x, 115.875);
    EXPECT_DOUBLE_EQ(picture.lt.y, 40.0625);
    EXPECT_DOUBLE_EQ(picture.br.x, 116.375);
    EXPECT_DOUBLE_EQ(picture.br.y, 39.8125);
    // The projection covers the same corners.
    CDIPicture near;
    near.m_bFixedSize = 0;
    near.m_vSize = CVec2Temp<double>(0.5, 0.25);
    near.m_vHot = CVec2Temp<double>(0.125, 0.0625);
    CVec2Temp<double> origin(0, 0);
    near.SetCoord(origin);
    Project(near);
    // The same geometry in pixels: a hot spot of 0.125 x 0.0625 degrees is 12.5 x 6.25 pixels, and
    // the size 50 x 25.
    EXPECT_NEAR(near.m_rcScreen.X, 100 - 12.5, 1e-3);
    EXPECT_NEAR(near.m_rcScreen.Y, 100 - 6.25, 1e-3);
    EXPECT_NEAR(near.m_rcScreen.Width, 50, 1e-3);
    EXPECT_NEAR(near.m_rcScreen.Height, 25, 1e-3);

    // SetBound stretches the picture over the new rectangle.
    CVec2Temp<double> lt(10, 20), br(11, 19.5);
    CSize size(0, 0);
    // CalcBound runs again after SetBound, so the corners must follow from what SetBound stored
    // and not merely be the values passed in.
    picture.SetBound(lt, br, size);
    picture.CalcBound();
    EXPECT_DOUBLE_EQ(picture.lt.x, 10);
    EXPECT_DOUBLE_EQ(picture.lt.y, 20);
    EXPECT_DOUBLE_EQ(picture.br.x, 11);
    EXPECT_DOUBLE_EQ(picture.br.y, 19.5);
}

TEST(PictureItem, AFixedSizeBoundFollowsTheView)
{
    CTestView view;
    Scoped2dMap scope(&view);
    CDIPicture picture; // fixed size 155 x 65 pixels
    CVec2Temp<double> at(116.4, 39.9);
    picture.SetCoord(at);
    double widths[2];
    for (int i = 0; i < 2; ++i) {
        // A fixed size is in pixels, so its width in degrees depends on the view's zoom. Going
        // from 10 to 12 makes a pixel cover a quarter of the degrees, hence the ratio of 4.
        view.m_vCenter.z = 10 + 2 * i;
        picture.CalcBound();
        widths[i] = picture.br.x - picture.lt.x;
    }
    EXPECT_NEAR(widths[0] / widths[1], 4, 0.05);
    // At zoom 10 the world is 256 << 10 = 262144 pixels wide, so 155 pixels are about 0.213
    // degrees. The tolerance is just over one pixel.
    EXPECT_NEAR(widths[0], 155 * 360.0 / (256 << 10), 360.0 / (256 << 10) * 1.01);
    EXPECT_GT(picture.lt.y, picture.br.y);
}

TEST(PictureItem, RecordWithEveryFlagRoundTripsAndReloads)
{
    // The Chinese file name checks that the path survives both the record and the reload.
    const std::string path = TempFile("record", "图片.png");
    ASSERT_TRUE(TwoHalves().save(QString::fromStdString(path)));
    CDIPicture picture;
    picture.m_strName = "照片";
    picture.Load(path.c_str());
    picture.m_vPos = CVec2Temp<double>(116.5, 39.75);
    // Set after Load with values unlike the 10 x 6 pixel size, so a reload that reset them would
    // show in the record.
    picture.m_vSize = CVec2Temp<double>(0.5, 0.25);
    picture.m_vHot = CVec2Temp<double>(0.125, 0.0625);
    picture.m_bFixedSize = 0;
    picture.m_nAlpha = 77;
    picture.m_bTransparent = 1;
    picture.m_bGrey = 1;
    picture.m_bRelief = 1;
    picture.m_bInverse = 1;
    const std::vector<BYTE> record = Record(picture);

    CDIPicture back;
    // The file must still exist here, because reading the record also loads the picture from its
    // path.
    ASSERT_TRUE(back.SetDIData(const_cast<BYTE*>(record.data()), int(record.size())));
    EXPECT_EQ(Record(back), record);
    EXPECT_EQ(back.m_strPath, CString(path.c_str()));
    EXPECT_EQ(back.m_nAlpha, 77);
    // The fixed size flag is 0 and the four effect flags are 1, which makes 4.
    EXPECT_EQ(back.m_bFixedSize + back.m_bTransparent + back.m_bGrey + back.m_bRelief + back.m_bInverse, 4);
    EXPECT_EQ(back.GetFrameCount(), 1); // read again from the path
    ExpectEveryCutFails(record, []() { return new CDIPicture; });

    std::unique_ptr<CDI_Base> clone(picture.Clone());
    // The clone carries a suffix on its name and holds a frame of its own; a shared image pointer
    // would tie the two lifetimes together.
    EXPECT_EQ(clone->m_strName, CString("照片-复制"));
    EXPECT_EQ(static_cast<CDIPicture*>(clone.get())->GetFrameCount(), 1);
    EXPECT_NE(static_cast<CDIPicture*>(clone.get())->GetImage(), picture.GetImage());
    std::unique_ptr<CDI_Base> made(CDI_Base::GetDrawItem(DI_PICTURE));
    EXPECT_NE(dynamic_cast<CDIPicture*>(made.get()), nullptr);
}

// A placeable WMF of a few records: a blue brush and a filled rectangle.
// 100 x 100 units, unitsPerInch of them an inch.
std::vector<unsigned char> RectangleWmf(int unitsPerInch = 96)
{
    // Builds the bytes by hand, low byte first. The sizes in the standard header are known only
    // once the records are written, so they start as 0 and are patched at the end.
    std::vector<unsigned char> out;
    auto u16 = [&](int v) {
        out.push_back(static_cast<unsigned char>(v & 0xff));
        out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
    };
    auto u32 = [&](unsigned v) {
        u16(int(v & 0xffff));
        u16(int(v >> 16));
    };
    // Placeable header: key, handle, bounds 0,0 - 100,100, 96 units an inch.
    u32(0x9AC6CDD7u);
    u16(0);
    u16(0), u16(0), u16(100), u16(100);
    u16(unitsPerInch);
    u32(0);
    // The checksum is the exclusive or of the ten 16-bit words before it. It must be computed
    // after the units per inch are written, since they are among those words.
    int checksum = 0;
    for (size_t i = 0; i < 20; i += 2)
        checksum ^= out[i] | out[i + 1] << 8;
    u16(checksum);
    const size_t header = out.size();
    // Standard header (sizes in 16-bit words), filled in at the end.
    u16(1), u16(9), u16(0x0300), u32(0), u16(1), u32(0), u16(0);
    // A record's size counts its own three words, two for the size and one for the function, plus
    // its parameters: the rectangle has 3 + 4 = 7.
    const auto record = [&](int function, const std::vector<int>& params) {
        u32(unsigned(3 + params.size()));
        u16(function);
        for (int p : params)
            u16(p);
    };
    record(0x020B, {0, 0});       // SETWINDOWORG y, x
    record(0x020C, {100, 100});   // SETWINDOWEXT y, x
    record(0x02FC, {0, 0x0000, 0x00ff, 0}); // CREATEBRUSHINDIRECT solid, COLORREF 0x00ff0000 (blue)
    record(0x012D, {0});          // SELECTOBJECT 0
    record(0x041B, {80, 90, 20, 10}); // RECTANGLE bottom, right, top, left
    record(0x0000, {});           // EOF
    // The count covers the standard header but not the placeable one: 9 words of header and 31 of
    // records make 40.
    const size_t words = (out.size() - header) / 2;
    out[header + 6] = static_cast<unsigned char>(words & 0xff);
    out[header + 7] = static_cast<unsigned char>((words >> 8) & 0xff);
    out[header + 8] = static_cast<unsigned char>((words >> 16) & 0xff);
    out[header + 12] = 7; // largest record in words
    return out;
}

TEST(PictureItem, AWmfDrawsItsRectangleAndAnEmfShowsNoPicture)
{
    const std::string wmf = TempFile("metafiles", "rect.wmf");
    ts::WriteFileBytes(wmf, RectangleWmf());
    CDIPicture picture;
    ASSERT_TRUE(picture.Load(wmf.c_str()));
    // Keeps the frame valid while its pixels are read through the pointer.
    std::lock_guard<CCriticalSection> hold(picture.m_lock);
    auto* frame = static_cast<Gdiplus::Bitmap*>(picture.GetImage());
    const int w = int(frame->GetWidth()), h = int(frame->GetHeight());
    ASSERT_GT(w, 10);
    Gdiplus::Color inside, outside;
    // The rectangle covers 10 to 90 across and 20 to 80 down, so the centre lies in the blue fill
    // and (1, 1) outside it.
    frame->GetPixel(w / 2, h / 2, &inside);
    frame->GetPixel(1, 1, &outside);
    EXPECT_EQ(inside.GetValue() & 0xffffff, 0x0000ffu);
    EXPECT_NE(outside.GetValue() & 0xffffff, 0x0000ffu);

    // Just enough to be recognised as an EMF: a header record of 88 bytes, type 1, with the
    // signature at offset 40.
    std::vector<unsigned char> emf(88, 0);
    emf[0] = 1;
    std::memcpy(emf.data() + 40, " EMF", 4);
    const std::string emfPath = TempFile("metafiles-emf", "a.emf");
    ts::WriteFileBytes(emfPath, emf);
    CDIPicture enhanced;
    EXPECT_FALSE(enhanced.Load(emfPath.c_str()));
    EXPECT_EQ(enhanced.GetImage(), nullptr);
}

TEST(PictureItem, AWmfWhoseLargestRecordExceedsTheFileIsRefused)
{
    std::vector<unsigned char> wmf = RectangleWmf();
    // The unchanged bytes must render first, so that the refusal below can only come from the
    // altered field.
    ASSERT_FALSE(RenderWmf(wmf.data(), wmf.size()).isNull());
    // 1.4 G words: the player would reserve 2.9 GB for its record buffer.
    const size_t largest = 22 + 12;
    // The field follows the 22-byte placeable header at offset 12. Changing its upper two bytes
    // turns 7 into 0x57710007.
    wmf[largest + 2] = 0x71;
    wmf[largest + 3] = 0x57;
    EXPECT_TRUE(RenderWmf(wmf.data(), wmf.size()).isNull());
}

// A header of a few bytes may claim a picture of any size up to the side
// limit: past the pixel limit it is drawn smaller, in its proportions.
TEST(PictureItem, AWmfOfMorePixelsThanTheLimitIsDrawnSmaller)
{
    // The side is 100 units / units per inch * 96 pixels: 96 gives 100, 3 gives 3200, 2 would give
    // 4800 and is scaled down, and 1 gives 9600 and is refused.
    const struct {
        int unitsPerInch;
        int side; // -1: drawn smaller; 0: refused
    } rows[] = {{96, 100}, {3, 3200}, {2, -1}, {1, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.unitsPerInch);
        const std::vector<unsigned char> wmf = RectangleWmf(row.unitsPerInch);
        const QImage image = RenderWmf(wmf.data(), wmf.size());
        if (row.side == 0) {
            EXPECT_TRUE(image.isNull()) << "9600 pixels a side";
            continue;
        }
        ASSERT_FALSE(image.isNull());
        if (row.side > 0) {
            EXPECT_EQ(image.width(), row.side);
        } else {
            // The product is taken in 64 bits. The result must stay within the limit yet use more
            // than 99 percent of it, so shrinking too far fails as well.
            EXPECT_LE(qint64(image.width()) * image.height(), kMaxWmfPixels);
            EXPECT_GT(qint64(image.width()) * image.height(), kMaxWmfPixels * 99 / 100);
        }
        EXPECT_EQ(image.width(), image.height());
        // The filled rectangle with its outline, as at its own size.
        EXPECT_EQ(image.pixel(image.width() / 2, image.height() / 2) & 0xffffff, 0x0000ffu);
        EXPECT_EQ(image.pixel(image.width() * 9 / 10, image.height() / 10) & 0xffffff, 0x0000ffu);
        EXPECT_NE(image.pixel(0, 0) & 0xffffff, 0x0000ffu);
    }
}

// Stands in for the dialog: it stores the message number and wParam of each window message and
// passes other events on to QWidget.
class Parent : public QWidget {
public:
    bool event(QEvent* e) override
    {
        if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
            messages.push_back({m->m_message, m->m_wParam});
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::pair<UINT, WPARAM>> messages;
};

TEST(PicturePreview, AClickAnsweredWithAFileLoadsItAndTellsTheParent)
{
    // The control reads and writes its last path through theRegFile, so a local registry keeps the
    // test's paths out of the real one. It is declared outside the inner block and so outlives the
    // control.
    CRegFile reg;
    CRegFile* previousReg = theRegFile;
    theRegFile = &reg;
    reg.SetString("picture", "/start/here.png");
    const std::string good = TempFile("preview", "pick.png");
    ASSERT_TRUE(TwoHalves().save(QString::fromStdString(good)));
    const std::string bad = TempFile("preview-bad", "not-a-picture.png");
    ts::WriteFileBytes(bad, {'n', 'o'});

    CString answer, asked;
    // Both strings are captured by reference: changing answer decides what the next click returns,
    // and asked shows which path the control offered as the start.
    CStcDIPictue::FileAsker previous = CStcDIPictue::SetFileAsker([&](const CString& start) {
        asked = start;
        return answer;
    });
    {
        Parent parent;
        // The parent owns the control and deletes it at the end of the block, before the asker and
        // registry are put back.
        auto* control = new CStcDIPictue(&parent, 1234);
        control->resize(40, 30);
        const int framesBefore = control->GetFrameCount();
        const CString pathBefore = control->m_strPath;

        // A file that does not load must leave everything as it was: frames, path, stored path,
        // and no message to the parent.
        answer = bad.c_str();
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(control, &click);
        // Lets queued messages arrive; without it the check for no message could pass just because
        // one was still waiting.
        QCoreApplication::processEvents();
        EXPECT_EQ(asked, CString("/start/here.png"));
        EXPECT_TRUE(parent.messages.empty());
        EXPECT_EQ(control->GetFrameCount(), framesBefore);
        EXPECT_EQ(control->m_strPath, pathBefore);
        EXPECT_EQ(reg.GetString("picture", ""), CString("/start/here.png"));

        answer = good.c_str();
        QCoreApplication::sendEvent(control, &click);
        QCoreApplication::processEvents();
        EXPECT_EQ(control->GetFrameCount(), 1);
        EXPECT_EQ(control->m_strPath, CString(good.c_str()));
        EXPECT_EQ(reg.GetString("picture", ""), CString(good.c_str()));
        ASSERT_EQ(parent.messages.size(), 1u);
        // The parent learns which control changed from wParam, which carries the id 1234 given to
        // the constructor.
        EXPECT_EQ(parent.messages[0].first, WM_USER + 4);
        EXPECT_EQ(parent.messages[0].second, WPARAM(1234));

        // The frame stretched over the control on the checkerboard, the mark at (0, 0).
        const QImage shown = control->grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The 10 x 6 frame fills 40 x 30, so each image pixel covers 4 x 5. Column 4 shows image
        // column 1, in the warm half, and column 35 shows column 8, in the cool half.
        EXPECT_EQ(shown.pixel(4, 15), qRgb(200, 100, 50));
        EXPECT_EQ(shown.pixel(35, 15), qRgb(20, 40, 60));
        // The warm half has red 200 and green 100, so red above 220 with green below 60 can only
        // come from the mark drawn on top.
        EXPECT_GT(qRed(shown.pixel(2, 1)), 220);
        EXPECT_LT(qGreen(shown.pixel(2, 1)), 60);
    }
    CStcDIPictue::SetFileAsker(previous);
    theRegFile = previousReg;
}

} // namespace
