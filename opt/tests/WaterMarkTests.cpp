/*
 * Draws water marks onto white images and reads the pixels back, to check how many copies are
 * drawn, where they land and how they blend. A scripted number source stands in for the random
 * one, so places can be computed by hand and the count of its calls tells how many random copies
 * were tried. Canvas pictures must be finished before they are read, because a painter holds the
 * image until then. The fixture creates the shared theGdiplus object, which the drawing of
 * shared-font text also uses.
 */
#include "opt/WaterMark.h"

#include "assetlib/ResMgr.h"
#include "gdiplus/Graphics.h"
#include "paintkit/Gdiplus.h"
#include "testing/Testing.h"

#include <QImage>
#include <gtest/gtest.h>

#include <deque>

namespace {

// Gives the numbers in turn (the last one repeats) and counts the calls.
struct ScriptedRandom {
    // Needs at least one number before the first call, as front() on an empty deque is undefined.
    std::deque<unsigned> numbers;
    int calls = 0;
    WaterMarkRandom Get()
    {
        // The function keeps a pointer to this object, so the object must stay in place for as
        // long as the function is used.
        return [this] {
            ++calls;
            const unsigned n = numbers.front();
            if (numbers.size() > 1)
                numbers.pop_front();
            return n;
        };
    }
};

constexpr QRgb BLUE = 0xFF0000FF;

std::string PutImage(QSize size)
{
    // A new QImage has undefined pixels, hence the fill. PNG is lossless, so tests can compare
    // with BLUE exactly.
    QImage image(size, QImage::Format_ARGB32);
    image.fill(BLUE);
    const auto path = testing_support::MakeTempFolder("mark") / "mark.png";
    EXPECT_TRUE(image.save(QString::fromStdString(path.string())));
    return path.string();
}

COption::WATER_MARK Mark(int mode, const std::string& image, bool withImage, bool withText)
{
    COption::WATER_MARK mark;
    mark.m_nMode = mode;
    mark.m_strImage = image.c_str();
    mark.m_bImage = withImage;
    mark.m_bText = withText;
    mark.m_strText = "Kelvar";
    // Opaque red text can't be mistaken for the blue image; tests of fading replace this colour's
    // alpha.
    mark.m_font = CGdiFont("Arial", 14, Gdiplus::Color(255, 255, 0, 0));
    return mark;
}

// A canvas larger than the picture, so that anything drawn outside the
// picture of tiles shows in the margin.
struct Canvas {
    explicit Canvas(QSize size) : image(size, QImage::Format_ARGB32)
    {
        image.fill(Qt::white);
        painter.begin(&image);
        g = std::make_unique<Gdiplus::Graphics>(&painter);
    }
    QImage Finish()
    {
        // The Graphics refers to the painter and the painter to the image, so they end in that
        // order before the image is read. Usable once per canvas, since g is null afterwards.
        g.reset();
        painter.end();
        return image;
    }
    QImage image;
    QPainter painter;
    std::unique_ptr<Gdiplus::Graphics> g;
};

// The bounding box of the pixels that are not white.
QRect Drawn(const QImage& image)
{
    // Starts as a null rectangle, and uniting with a null one gives the other, so an all-white
    // image returns QRect().
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != 0xFFFFFFFFu)
                box |= QRect(x, y, 1, 1);
    return box;
}

class WaterMark : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Created by the first test that needs it and kept for the later ones.
        if (!theGdiplus) {
            theGdiplus = new CGdiplus;
            theGdiplus->InitGdiplus();
        }
    }
};

} // namespace

TEST_F(WaterMark, CopiesAndPlacesTable)
{
    // The expected counts fit one copy per 1280 x 640 pixels, rounded down but at least 1: 512 x
    // 512 is 0.32 of that area, 2560 x 1280 is 4 times it and 65536 x 65536 is 5242.88 times it.
    EXPECT_EQ(GetWaterMarkCopies(512, 512), 1);
    EXPECT_EQ(GetWaterMarkCopies(1280, 640), 1);
    EXPECT_EQ(GetWaterMarkCopies(2560, 1280), 4);
    EXPECT_EQ(GetWaterMarkCopies(65536, 65536), 5242); // past the 32-bit product

    struct Case {
        // The range is the picture's size less the copy's: a 100 x 50 image in 512 x 512 gives 412
        // and 462. The remainder must be taken unsigned; 0xFFFFFFFF gives (371, 3), but as an int
        // it would be -1.
        int rangeX, rangeY;
        unsigned random;
        std::optional<CPoint> place;
    } cases[] = {
        {412, 462, 1000, CPoint(1000 % 412, 1000 % 462)},
        {412, 462, 0xFFFFFFFFu, CPoint(int(0xFFFFFFFFu % 412), int(0xFFFFFFFFu % 462))},
        {1, 1, 12345, CPoint(0, 0)},
        {0, 100, 7, std::nullopt},  // as wide as the picture
        {100, 0, 7, std::nullopt},  // as high as the picture
        {-88, -88, 7, std::nullopt}, // larger than the picture
    };
    for (const auto& c : cases) {
        ScriptedRandom random{{c.random}};
        EXPECT_EQ(GetWaterMarkPlace(c.rangeX, c.rangeY, random.Get()), c.place) << c.rangeX << "," << c.rangeY;
        // One number for x and one for y, and none at all when there is no place.
        EXPECT_EQ(random.calls, c.place ? 2 : 0);
    }
}

TEST_F(WaterMark, CentredImageAndTextInModeOne)
{
    const std::string image = PutImage(QSize(100, 50));
    Canvas canvas(QSize(512, 512));
    ScriptedRandom random{{0}};
    DrawWaterMark(Mark(1, image, true, true), *canvas.g, CSize(2, 2), random.Get());
    const QImage shown = canvas.Finish();
    EXPECT_EQ(random.calls, 0) << "no random copies";
    // The centred image starts at ((512 - 100) / 2, (512 - 50) / 2) = (206, 231) and ends at (305,
    // 280); these are its corners and the pixels just outside.
    EXPECT_EQ(shown.pixel(206, 231), BLUE);
    EXPECT_EQ(shown.pixel(305, 280), BLUE);
    EXPECT_NE(shown.pixel(205, 231), BLUE);
    EXPECT_NE(shown.pixel(206, 230), BLUE);
    // The text below the image, centred.
    const QRect text = Drawn(shown.copy(0, 281, 512, 231)).translated(0, 281);
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GE(text.top(), 281);
    EXPECT_LT(text.top(), 281 + 8);
    EXPECT_NEAR(text.center().x(), 256, 6);
    EXPECT_EQ(Drawn(shown.copy(0, 0, 512, 231)), QRect()) << "nothing above the image";
}

TEST_F(WaterMark, RandomCopiesStayInsideThePicture)
{
    struct Case {
        QSize image;
        int imageCalls; // 2 per copy that fits
    } cases[] = {{QSize(100, 50), 2}, {QSize(512, 300), 0}, {QSize(600, 50), 0}};
    for (const auto& c : cases) {
        const std::string image = PutImage(c.image);
        // With a range of 412, 411 is the last x allowed: the copy then covers 411 to 510.
        for (unsigned number : {0u, 411u, 0xFFFFFFFFu, 0x7FFFFFFFu}) {
            Canvas canvas(QSize(1024, 1024));
            ScriptedRandom random{{number}};
            DrawWaterMark(Mark(2, image, true, false), *canvas.g, CSize(2, 2), random.Get());
            EXPECT_EQ(random.calls, c.imageCalls) << c.image.width();
            const QImage shown = canvas.Finish();
            // An image 600 wide can't lie inside 512, so for the large ones only the number of
            // calls is checked.
            if (c.image.width() < 512) {
                EXPECT_TRUE(QRect(0, 0, 512, 512).contains(Drawn(shown))) << number;
            }
        }
    }

    // Text copies: two for a picture of 512 x 512, none when the text is wider.
    for (int size : {14, 400}) {
        Canvas canvas(QSize(1024, 1024));
        ScriptedRandom random{{0xFFFFFFFFu}};
        COption::WATER_MARK mark = Mark(2, "", false, true);
        mark.m_font.m_nSize = size;
        DrawWaterMark(mark, *canvas.g, CSize(2, 2), random.Get());
        EXPECT_EQ(random.calls, size == 14 ? 4 : 0) << size;
        if (size == 14) {
            EXPECT_TRUE(QRect(0, 0, 512, 512).contains(Drawn(canvas.Finish())));
        }
    }
}

TEST_F(WaterMark, AlphaOfTheFontColourFadesTheImage)
{
    const std::string image = PutImage(QSize(100, 50));
    struct Case {
        int mode;
        BYTE alpha;
        bool faded;
    } cases[] = {{1, 255, false}, {1, 128, true}, {2, 128, false}}; // mode 2 draws the centred copy plain
    for (const auto& c : cases) {
        Canvas canvas(QSize(512, 512));
        ScriptedRandom random{{0}};
        COption::WATER_MARK mark = Mark(c.mode, image, true, false);
        mark.m_font.m_color = Gdiplus::Color(c.alpha, 255, 0, 0);
        DrawWaterMark(mark, *canvas.g, CSize(2, 2), random.Get());
        // The random copy of mode 2 lands at (0, 0) and ends at (99, 49), so this pixel shows the
        // centred copy alone. Red tells the fading: 0 in BLUE, 255 in white, about 127 at alpha
        // 128.
        const QRgb centre = canvas.Finish().pixel(256, 256);
        if (c.faded)
            EXPECT_NEAR(qRed(centre), 127, 3) << "half blue over white";
        else
            EXPECT_EQ(centre, BLUE);
    }
}

TEST_F(WaterMark, NothingOnAndTheSharedStyleStays)
{
    auto sharedText = [] {
        QImage image(120, 40, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        Gdiplus::Graphics g(&p);
        theGdiplus->DrawTextA(&g, 2, 2, "%s", "Label");
        return image;
    };
    // Taken before any water mark is drawn, as the reference for the comparison at the end.
    const QImage before = sharedText();

    Canvas canvas(QSize(512, 512));
    ScriptedRandom random{{0}};
    DrawWaterMark(Mark(2, "", false, false), *canvas.g, CSize(2, 2), random.Get());
    EXPECT_EQ(Drawn(canvas.Finish()), QRect()) << "both parts off: nothing drawn";
    EXPECT_EQ(random.calls, 0);

    Canvas again(QSize(512, 512));
    DrawWaterMark(Mark(2, "", false, true), *again.g, CSize(2, 2), random.Get());
    EXPECT_EQ(sharedText(), before) << "later shared-font text is not italic";
}

TEST_F(WaterMark, WriteWaterMarkDrawsOnARealBitmap)
{
    COption option;
    option.m_WaterMark = Mark(2, PutImage(QSize(64, 32)), true, true);
    Gdiplus::Bitmap picture(512, 256);
    // The image's one random copy at (400, 200), the text's two in the corner.
    ScriptedRandom random{{400, 200, 0}};
    {
        Gdiplus::Graphics g(&picture);
        g.Clear(Gdiplus::Color(255, 255, 255, 255));
        option.WriteWaterMark(g, CSize(2, 1), random.Get());
    }
    const QImage drawn = picture.ToQImage();
    EXPECT_EQ(drawn.pixel(256, 128), BLUE) << "the centred copy";
    EXPECT_EQ(drawn.pixel(432, 216), BLUE) << "the random copy";
    EXPECT_EQ(drawn.pixel(390, 190), 0xFFFFFFFFu) << "nothing beside it";
    EXPECT_EQ(random.calls, 2 + 2 * 2);
}

TEST_F(WaterMark, MissingImageDrawsTheLogo)
{
    // Owns a resource manager only if the program has none; theRes is reset at the end so that it
    // doesn't outlive this owner.
    std::unique_ptr<CResMgr> ownRes;
    if (!theRes) {
        ownRes = std::make_unique<CResMgr>();
        theRes = ownRes.get();
    }
    const HICON previous = theRes->m_hLogoIcon;
    QPixmap logo(32, 32);
    logo.fill(Qt::green);
    theRes->m_hLogoIcon = QIcon(logo);

    Canvas canvas(QSize(512, 512));
    ScriptedRandom random{{0}};
    DrawWaterMark(Mark(1, "/nonexistent/mark.png", true, false), *canvas.g, CSize(2, 2), random.Get());
    const QImage shown = canvas.Finish();
    EXPECT_EQ(shown.pixel(256 - 16, 256 - 16), qRgb(0, 255, 0));
    EXPECT_EQ(Drawn(shown), QRect(240, 240, 32, 32));

    // Put back while theRes still points to a live object, so that later tests find the icon
    // unchanged.
    theRes->m_hLogoIcon = previous;
    if (ownRes)
        theRes = nullptr;
}
