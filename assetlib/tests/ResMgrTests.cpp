/*
 * Checks the shared resource object behind theRes: its image lists, cursors, UI font, window icons
 * and lock. The fixture makes a new CResMgr before each of its cases and deletes it afterwards, so
 * what a case changes in the object's members is gone before the next one. Pictures are judged by
 * their pixels or their cache keys, and cursors by their address inside theRes. Two cases run
 * without the fixture: the mask colour test works on lists of its own, and the last one needs the
 * global to be null.
 */
#include "assetlib/ResMgr.h"

#include "basekit/Resource.h"
#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <atomic>
#include <filesystem>
#include <thread>

namespace {

// The application creates theRes; the tests do the same around each case.
class ResMgrTest : public ::testing::Test {
protected:
    void SetUp() override { theRes = new CResMgr; }
    void TearDown() override
    {
        delete theRes;
        // The null test at the end runs in the same process and fails if a deleted object's
        // address stays behind here.
        theRes = nullptr;
    }
};

// Counts the pixels with any alpha above zero, so half-transparent ones count too. Converting to
// ARGB32 first gives each pixmap format the same alpha reading; a pixmap without an alpha channel
// counts in full.
int OpaquePixels(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += qAlpha(image.pixel(x, y)) > 0;
    return n;
}

} // namespace

TEST_F(ResMgrTest, ImageListsHoldTheirCountsOfSixteenPixelImages)
{
    // The rows point at members of the live object, so the table has to be built inside the case,
    // after SetUp has run.
    const struct {
        const CImageList* list;
        int count;
        int growth;
    } rows[] = {
        {&theRes->m_imgList102, 7, 0},
        {&theRes->m_imgList101, 16, 1},
        {&theRes->m_imgList231, 5, 0},
        {&theRes->m_imgList330, 4, 0},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(r.list->IsCreated());
        EXPECT_EQ(r.list->GetImageCount(), r.count);
        EXPECT_EQ(r.list->GetImageSize(), QSize(16, 16));
        EXPECT_EQ(r.list->GetGrowth(), r.growth);
        // More than 10 opaque pixels tells a drawn icon from one that is blank or wholly masked
        // away, without tying the test to an exact picture.
        for (int i = 0; i < r.count; ++i)
            EXPECT_GT(OpaquePixels(r.list->GetPixmap(i)), 10) << "image " << i << " is drawn";
    }
}

TEST_F(ResMgrTest, ItemKindIconsAreIndexedByKindAndDiffer)
{
    constexpr int kEllipse = 40020;
    // An index of 3 fixes the base at 40017. The loop below then covers indexes 3 to 15, and 15 is
    // the last of the sixteen images in this list.
    const int index = kEllipse - DI_TYPE_IMAGE_BASE;
    EXPECT_EQ(index, 3);
    const QImage ellipse = theRes->m_imgList101.GetPixmap(index).toImage();
    for (int kind = 40020; kind <= 40032; ++kind) {
        // The ellipse would be compared with itself and found equal.
        if (kind == kEllipse)
            continue;
        EXPECT_NE(theRes->m_imgList101.GetPixmap(kind - DI_TYPE_IMAGE_BASE).toImage(), ellipse) << kind;
    }
    // Corners are outside every icon: the white ground is masked away.
    const QImage first = theRes->m_imgList101.GetPixmap(0).toImage();
    EXPECT_EQ(qAlpha(first.pixel(15, 0)), 0);
}

TEST(ImageListTest, WhiteIsTheMaskColour)
{
    // Cut at a width of 16, the 32-pixel strip gives two images. RGB32 carries no alpha, so
    // transparency in the result can come only from the mask colour.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(Qt::white);
    strip.setPixel(3, 4, qRgb(255, 0, 0));
    strip.setPixel(20, 5, qRgb(254, 255, 255)); // not quite white: kept
    CImageList list;
    ASSERT_TRUE(list.Create(strip, 16, 0, RGB(255, 255, 255)));
    ASSERT_EQ(list.GetImageCount(), 2);
    const QImage a = list.GetPixmap(0).toImage(), b = list.GetPixmap(1).toImage();
    EXPECT_EQ(qAlpha(a.pixel(0, 0)), 0);
    EXPECT_EQ(a.pixel(3, 4), qRgb(255, 0, 0));
    EXPECT_EQ(OpaquePixels(list.GetPixmap(0)), 1);
    EXPECT_EQ(OpaquePixels(list.GetPixmap(1)), 1);
    // Column 20 of the strip is column 20 - 16 = 4 of the second image. Its red is one below
    // white, so this pixel shows that the mask matches the colour exactly, with no tolerance.
    EXPECT_EQ(qAlpha(b.pixel(4, 5)), 255);

    CImageList copy;
    ASSERT_TRUE(copy.Create(&list));
    EXPECT_EQ(copy.GetImageCount(), 2);
    EXPECT_TRUE(copy.SetImageCount(5));
    EXPECT_EQ(copy.GetImageCount(), 5);
    // Growing the copy to five leaves the source at two, so the two lists don't share their
    // images.
    EXPECT_EQ(list.GetImageCount(), 2);
    EXPECT_TRUE(copy.DeleteImageList());
    EXPECT_EQ(copy.GetSafeHandle(), nullptr);
}

TEST_F(ResMgrTest, CursorsHaveTheirHotSpotsAndPictures)
{
    const struct {
        const HCURSOR* cursor;
        QPoint hotSpot;
    } rows[] = {
        {&theRes->m_hCursor111, {10, 8}}, {&theRes->m_hCursor113, {0, 0}}, {&theRes->m_hCursor112, {0, 0}},
        {&theRes->m_hCursor114, {0, 0}},  {&theRes->m_hCursor110, {1, 0}}, {&theRes->m_hCursor115, {16, 15}},
    };
    for (const auto& r : rows) {
        // A bitmap shape means the cursor was built from a picture; the hand below is the
        // platform's own pointing hand instead.
        EXPECT_EQ(r.cursor->shape(), Qt::BitmapCursor);
        EXPECT_EQ(r.cursor->hotSpot(), r.hotSpot);
        EXPECT_EQ(r.cursor->pixmap().size(), QSize(32, 32));
    }
    EXPECT_EQ(theRes->m_hCursorHand.shape(), Qt::PointingHandCursor);
}

TEST_F(ResMgrTest, EachMouseModeHasItsCursor)
{
    const HCURSOR* c111 = &theRes->m_hCursor111;
    const HCURSOR* c113 = &theRes->m_hCursor113;
    const HCURSOR* c114 = &theRes->m_hCursor114;
    const HCURSOR* c112 = &theRes->m_hCursor112;
    const HCURSOR* c110 = &theRes->m_hCursor110;
    const HCURSOR* hand = &theRes->m_hCursorHand;
    // A null row means that GetModeCursor names no cursor for that mode, which the test treats as
    // a proper answer.
    const struct {
        int mode;
        const HCURSOR* cursor;
    } rows[] = {
        {0, nullptr}, {1, c111}, {2, c113}, {3, c114}, {4, c112}, {5, nullptr}, {6, nullptr}, {7, c113},
        {8, c113},    {9, c113}, {10, c113}, {11, c113}, {12, nullptr}, {13, nullptr}, {14, c110}, {15, c110},
        {16, nullptr}, {17, hand}, {18, nullptr},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(theRes->GetModeCursor(r.mode), r.cursor) << "mode " << r.mode;
        // The second argument outranks the mode: mode 0 gives null without it and the hand with
        // it.
        EXPECT_EQ(theRes->GetModeCursor(r.mode, true), hand) << "weather symbol, mode " << r.mode;
    }
}

TEST_F(ResMgrTest, UiFontIsElevenPixelsNormalWeight)
{
    EXPECT_EQ(theRes->m_fontUI.family(), QStringLiteral("Microsoft Sans Serif"));
    // QFont reports -1 here when its size was set in points, so this also pins the unit.
    EXPECT_EQ(theRes->m_fontUI.pixelSize(), 11);
    EXPECT_EQ(theRes->m_fontUI.weight(), QFont::Normal);
    EXPECT_FALSE(theRes->m_fontUI.italic());
    EXPECT_FALSE(theRes->m_fontUI.underline());
}

TEST_F(ResMgrTest, LogoIconStartsNullAndSetLogoIconGivesTheWindowIt)
{
    EXPECT_TRUE(theRes->m_hLogoIcon.isNull());
    QPixmap logo(32, 32);
    logo.fill(Qt::red);
    theRes->m_hLogoIcon = QIcon(logo);
    QWidget window;
    theRes->SetLogoIcon(&window);
    // Copies of a QIcon keep its cache key, so equal keys mean the window got this very icon and
    // not one that looks like it.
    EXPECT_EQ(window.windowIcon().cacheKey(), theRes->m_hLogoIcon.cacheKey());

    QPixmap other(16, 16);
    other.fill(Qt::blue);
    const HICON icon(other);
    SetWindowIcon(&window, icon);
    EXPECT_EQ(window.windowIcon().cacheKey(), icon.cacheKey());
}

TEST_F(ResMgrTest, WindowIconByIdUsesTheLowSixteenBitsAlongTheChain)
{
    // A module of the chain that holds icon 123, as the program does.
    const auto folder = testing_support::MakeTempFolder("res-module");
    // The lookup finds icon 123 of a module as icon/123.png below the module's folder.
    std::filesystem::create_directories(folder / "icon");
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(QColor(0, 128, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "icon" / "123.png").string())));
    AfxRegisterResourceModule(folder.string().c_str());

    QWidget window;
    SetWindowIcon(&window, 0x1007Bu); // 65659: its low word is 123
    ASSERT_FALSE(window.windowIcon().isNull());
    // The green pixel proves that the picture came from the file written above and not from
    // another icon along the chain.
    EXPECT_EQ(window.windowIcon().pixmap(32, 32).toImage().pixelColor(5, 5), QColor(0, 128, 0));

    // The window still has icon 123 at this point, so a failed lookup must clear the old icon
    // rather than keep it.
    SetWindowIcon(&window, 124u); // no module holds it: a null icon
    EXPECT_TRUE(window.windowIcon().isNull());
}

TEST_F(ResMgrTest, TheLockReentersAndExcludesOtherThreads)
{
    ASSERT_TRUE(theRes->Lock());
    ASSERT_TRUE(theRes->Lock()); // the same thread again
    // A thread that waits for the lock, and another thread's attempt, whose
    // answer is in before the next step.
    std::atomic<bool> gotIt{false};
    // From here to the join use EXPECT, not ASSERT: a return from the test with this thread still
    // joinable would end the whole process.
    std::thread waiter([&] {
        CSingleLock lock(theRes, TRUE);
        gotIt = true;
    });
    // The attempt needs a thread of its own, because the lock re-enters and would let this thread
    // in. The join also makes the answer readable without an atomic.
    auto otherGetsIt = [] {
        bool got = false;
        std::thread([&] {
            got = theRes->TryLock();
            if (got)
                theRes->Unlock();
        }).join();
        return got;
    };
    EXPECT_FALSE(otherGetsIt()) << "held by this thread";
    // Two locks need two unlocks; this one only lowers the count from two to one.
    theRes->Unlock();
    EXPECT_FALSE(otherGetsIt()) << "still held once";
    EXPECT_FALSE(gotIt);
    theRes->Unlock();
    // The join ensures that the waiter has both taken the lock and let it go, so the last attempt
    // below can't collide with it.
    waiter.join();
    EXPECT_TRUE(gotIt);
    EXPECT_TRUE(otherGetsIt());
}

TEST(ResMgrGlobalTest, TheGlobalIsNullUntilTheApplicationMakesIt)
{
    EXPECT_EQ(theRes, nullptr);
}
