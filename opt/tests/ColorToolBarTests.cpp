/*
 * Checks the colour tool bar with small one-colour pictures, which are saved to the images folder
 * of the test home and then loaded by bare file name. Buttons are added, inserted or replaced, and
 * the results are read back from the button table, the normal and disabled image lists and the Qt
 * actions. These are matched by index, so the tests mostly look at positions. One colour per
 * picture lets a single pixel tell which image sits at an index.
 */
#include "opt/ColorToolBar.h"

#include "testing/Testing.h"

#include <QAction>
#include <QImage>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr UINT BAR_ID = 0xE801;

// A plain picture "images/<name>" of the program folder.
void PutImage(const char* name, QColor colour, QSize size = QSize(48, 48))
{
    const auto folder = testing_support::HomeFolder() / "images";
    // QImage::save does not create missing folders.
    std::filesystem::create_directories(folder);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string())));
}

QRgb ImagePixel(const CImageList& list, int index)
{
    // ARGB32 holds colours not multiplied by alpha, so the pixel compares exactly with a qRgba
    // value.
    return list.GetPixmap(index).toImage().convertToFormat(QImage::Format_ARGB32).pixel(12, 12);
}

// x goes into the low word and y into the high word; the int16_t step keeps the bit pattern of
// negative coordinates. The point (199, 39) becomes 39 * 65536 + 199 = 2556103.
LPARAM PointParam(QPoint p) { return LPARAM(MAKELONG(WORD(int16_t(p.x())), WORD(int16_t(p.y())))); }

std::vector<int> Commands(const CColorToolBar& bar)
{
    std::vector<int> cmds;
    for (int i = 0; i < bar.GetCount(); ++i)
        cmds.push_back(bar.GetButton(i).idCommand);
    return cmds;
}

} // namespace

// Pure red pins the plain mean: 255 / 3 = 85, where a grey weighted by brightness would differ.
// The last two cases show that alpha neither enters the mean nor changes.
TEST(ColorToolBar, GreyIsTheMeanOfTheColoursWithAlphaKept)
{
    struct Case {
        QRgb in;
        QRgb out;
    } cases[] = {
        {qRgba(255, 0, 0, 255), qRgba(85, 85, 85, 255)},
        {qRgba(255, 255, 255, 255), qRgba(255, 255, 255, 255)},
        {qRgba(10, 20, 32, 128), qRgba(20, 20, 20, 128)}, // 62 / 3 rounds down
        {qRgba(0, 0, 0, 0), qRgba(0, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        QImage image(1, 1, QImage::Format_ARGB32);
        image.setPixel(0, 0, c.in);
        CColorToolBar::MakeGrey(image);
        EXPECT_EQ(image.pixel(0, 0), c.out) << std::hex << c.in;
    }
}

TEST(ColorToolBar, FileImagesAndTheirGreyCopy)
{
    PutImage("red.png", QColor(255, 0, 0));
    CColorToolBar bar(nullptr, BAR_ID);
    bar.AddButton(40020, nullptr);
    EXPECT_EQ(bar.m_pDisabledImages, nullptr) << "no disabled list before a replacement needs one";

    bar.AddButton(40021, "red.png");
    ASSERT_NE(bar.m_pDisabledImages, nullptr);
    const CImageList* disabled = bar.m_pDisabledImages.get();
    const int image = bar.GetButton(1).iBitmap;
    // The first button came without a file and took no place in the list, so the second button's
    // picture gets index 0.
    EXPECT_EQ(image, 0) << "the first grown image";
    EXPECT_EQ(bar.GetImageList().GetImageCount(), 1);
    EXPECT_EQ(disabled->GetImageCount(), 1);
    EXPECT_EQ(ImagePixel(bar.GetImageList(), image), qRgba(255, 0, 0, 255));
    // The grey copy has the same index as its original; the two lists must grow together for one
    // iBitmap to serve both.
    EXPECT_EQ(ImagePixel(*disabled, image), qRgba(85, 85, 85, 255));
    EXPECT_EQ(bar.GetButtonAction(1)->data().toInt(), 40021);

    PutImage("blue.png", QColor(0, 0, 255));
    bar.AddButton(40022, "blue.png");
    EXPECT_EQ(bar.m_pDisabledImages.get(), disabled) << "later replacements reuse the list";
    EXPECT_EQ(disabled->GetImageCount(), 2);
    EXPECT_EQ(ImagePixel(bar.GetImageList(), 1), qRgba(0, 0, 255, 255));
}

TEST(ColorToolBar, MissingFileOrCommandChangesNothing)
{
    PutImage("green.png", QColor(0, 255, 0));
    CColorToolBar bar(nullptr, BAR_ID);
    bar.AddButton(40021, "green.png");
    bar.ReplaceToolbar(40021, "nosuchfile.png");
    EXPECT_EQ(ImagePixel(bar.GetImageList(), 0), qRgba(0, 255, 0, 255));
    // An unknown command is tried with all three kinds of replacement: file, icons and image
    // index.
    bar.ReplaceToolbar(39999, "green.png");
    bar.ReplaceToolbar(39999, QIcon(), QIcon());
    bar.ReplaceToolbar(39999, 1, 0);
    EXPECT_EQ(bar.GetCount(), 1);

    QWidget window;
    const QIcon before = QIcon(QPixmap(16, 16));
    window.setWindowIcon(before);
    SetWindowIcon(&window, "nosuchfile.png");
    // QIcon has no comparison; an equal cacheKey shows that the icon was not replaced.
    EXPECT_EQ(window.windowIcon().cacheKey(), before.cacheKey());
    SetWindowIcon(&window, "green.png");
    EXPECT_NE(window.windowIcon().cacheKey(), before.cacheKey());
    EXPECT_EQ(window.windowIcon().pixmap(24, 24).toImage().pixel(12, 12), qRgba(0, 255, 0, 255));
}

TEST(ColorToolBar, InsertAfterPlacesButtonsAndSeparators)
{
    PutImage("red.png", QColor(255, 0, 0));
    CColorToolBar bar(nullptr, BAR_ID);
    bar.AddButton(40020, "red.png");
    bar.AddButton(40021, "red.png");
    bar.InsertAfter(40020, 40030, "red.png");
    bar.InsertAfter(12345, 40031, "red.png"); // not on the bar: at the front
    bar.InsertAfter(40030, CColorToolBar::CMD_SEPARATOR, nullptr);
    // 40030 goes behind 40020, 40031 to the front, and the separator behind 40030, which pushes
    // 40021 to the end. The separator is stored under ID_SEPARATOR.
    EXPECT_EQ(Commands(bar), (std::vector<int>{40031, 40020, 40030, int(ID_SEPARATOR), 40021}));
    EXPECT_EQ(bar.GetButton(3).fsStyle, TBSTYLE_SEP);
    EXPECT_TRUE(bar.GetButtonAction(3)->isSeparator());
    // The separator counts as an action too, so actions and buttons keep the same indexes.
    EXPECT_EQ(bar.actions().size(), 5);
    EXPECT_EQ(bar.actions().at(0), bar.GetButtonAction(0));

    // Without a file the button takes image 0 and the lists do not grow.
    const int images = bar.GetImageList().GetImageCount();
    bar.InsertAfter(40021, 40032, nullptr);
    EXPECT_EQ(bar.GetButton(bar.CommandToIndex(40032)).iBitmap, 0);
    EXPECT_EQ(bar.GetImageList().GetImageCount(), images);
}

TEST(ColorToolBar, HelpHitTestGivesTheCommandOrTheBarTopic)
{
    PutImage("red.png", QColor(255, 0, 0));
    CColorToolBar bar(nullptr, BAR_ID);
    bar.AddButton(32779, "red.png");
    bar.AddButton(CColorToolBar::CMD_SEPARATOR, nullptr);
    bar.AddButton(40021, "red.png");
    bar.resize(200, 40);
    // The button rectangles read below come from the layout, so the bar gets its size and is shown
    // first.
    bar.show();

    const QPoint help = bar.actionGeometry(bar.GetButtonAction(0)).center();
    const QPoint other = bar.actionGeometry(bar.GetButtonAction(2)).center();
    // 98315 is 32779 + 0x10000, the command's own topic. The other button, 40021, has none and
    // gives the bar's topic, as does a point at the far corner.
    EXPECT_EQ(bar.OnHelpHitTest(0, PointParam(help)), 98315);
    EXPECT_EQ(bar.OnHelpHitTest(0, PointParam(other)), LRESULT(BAR_ID + 0x10000));
    EXPECT_EQ(bar.OnHelpHitTest(0, PointParam(QPoint(199, 39))), LRESULT(BAR_ID + 0x10000));
}
