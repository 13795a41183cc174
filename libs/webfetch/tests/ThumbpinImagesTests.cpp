#include "webfetch/ThumbpinImages.h"

#include "basekit/FileUtil.h"
#include "testing/Testing.h"

#include <QDir>
#include <QImage>

#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Pins of the library's sizes in the program folder, each in its own colour.
void WritePins()
{
    const QString images = QString::fromUtf8(GetProgramFolder().GetString()) + "images/";
    QDir().mkpath(images);
    for (int i = 0; i < CThumbpinImages::kFirstLocal; ++i) {
        const int side = i < CThumbpinImages::kSmallPins ? 32 : 64;
        QImage pin(side, side, QImage::Format_ARGB32);
        pin.fill(QColor(10 * i, 100, 200));
        ASSERT_TRUE(pin.save(images + QString("pin%1.png").arg(i)));
    }
}

TEST(ThumbpinImages, EveryPinComesBackFromItsReferenceAtItsSize)
{
    WritePins();
    CThumbpinImages library;
    for (int i = 0; i < CThumbpinImages::kFirstLocal; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(library.GetImageIdx(library.GetImageURL(i)), i);
        Gdiplus::Image* pin = library.GetImage(i);
        ASSERT_NE(pin, nullptr);
        EXPECT_EQ(pin->GetWidth(), i < 6 ? 32u : 64u);
        EXPECT_EQ(library.GetImage(i), pin); // lent, not made anew
    }
}

TEST(ThumbpinImages, ReferencesItDoesNotKnowGiveTheDefaultPin)
{
    CThumbpinImages library;
    const struct {
        const char* reference;
        int index;
    } rows[] = {
        {"", CThumbpinImages::kDefaultPin},
        {"http://example.com/icons/red.png", CThumbpinImages::kDefaultPin},
        {"http://example.com/images/pin7.png", 7},
        {"files/xpin7.png", CThumbpinImages::kDefaultPin},
        {"images/pin13.png", 13},
    };
    for (const auto& row : rows)
        EXPECT_EQ(library.GetImageIdx(row.reference), row.index) << row.reference;
    EXPECT_EQ(library.GetImage(-1), nullptr);
    EXPECT_EQ(library.GetImage(99), nullptr);
    EXPECT_TRUE(library.GetImageURL(99).IsEmpty());
}

TEST(ThumbpinImages, ALocalPictureStaysUsableAfterItsFolderIsDeleted)
{
    const std::filesystem::path folder = testing_support::MakeTempFolder("kmz-unpacked");
    const std::string file = (folder / "house.png").string();
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(QColor(0, 200, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));

    CThumbpinImages library;
    const int index = library.GetLocalImage(file.c_str());
    EXPECT_EQ(index, CThumbpinImages::kFirstLocal);
    EXPECT_EQ(library.GetLocalImage(file.c_str()), index); // found again
    EXPECT_EQ(library.GetImageIdx(file.c_str()), index);
    EXPECT_EQ(library.GetImageURL(index), CString(file.c_str()));
    std::filesystem::remove_all(folder);

    Gdiplus::Image* image = library.GetImage(index);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 20u);
    EXPECT_EQ(image->ToQImage().pixel(5, 5), QColor(0, 200, 0).rgba());
    EXPECT_EQ(library.GetLocalImage((folder / "gone.png").string().c_str()), -1);
    EXPECT_EQ(library.GetImageCount(), CThumbpinImages::kFirstLocal + 1);
}

} // namespace
