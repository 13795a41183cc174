/*
 * Exercises the pin library in both directions, from a reference to an index and from an index to
 * a picture. Built-in pins hold the indexes below kFirstLocal and come from the images directory
 * of the program folder; local files are added from kFirstLocal on by GetLocalImage. The pictures
 * GetImage returns stay the library's property, so the tests compare the pointers but delete none.
 * Files are written first, since the results depend on what is on disk.
 */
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
    // The files stay in the program folder after the test, where another test may replace or
    // remove them, so a test that reads the pins writes them anew.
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
        // GetImageURL and GetImageIdx have to stay inverse to each other: a reference made from an
        // index must lead back to that index.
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
    // The host plays no part: an http address and a bare path are both recognised by their
    // images/pinN.png ending, with one digit or two. files/xpin7.png contains pin7.png but lacks
    // that ending, so it gives the default pin.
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
    // An index outside the library has no fallback, unlike an unknown reference: the picture is
    // null and the reference empty.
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

    // This is the first GetImage for the index, and the file is already gone. The library must
    // have taken what it needs from the file before the folder was deleted.
    Gdiplus::Image* image = library.GetImage(index);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetWidth(), 20u);
    EXPECT_EQ(image->ToQImage().pixel(5, 5), QColor(0, 200, 0).rgba());
    EXPECT_EQ(library.GetLocalImage((folder / "gone.png").string().c_str()), -1);
    // Asking twice for the same file and once for a missing one has added a single entry.
    EXPECT_EQ(library.GetImageCount(), CThumbpinImages::kFirstLocal + 1);
}

TEST(ThumbpinImages, ALocalFileIsTakenByItsHeaderAndDecodedAtItsFirstUse)
{
    const std::filesystem::path folder = testing_support::MakeTempFolder("thumb-local");
    QImage picture(24, 12, QImage::Format_ARGB32);
    picture.fill(QColor(200, 0, 0));
    ASSERT_TRUE(picture.save(QString::fromStdString((folder / "good.png").string())));
    // Read before the loop, because the rows below build their contents from these bytes.
    const std::vector<unsigned char> pngBytes = testing_support::ReadFileBytes(folder / "good.png");
    const std::string png(pngBytes.begin(), pngBytes.end());
    const struct {
        const char* name;
        std::string bytes;
        bool indexed; // GetLocalImage gives it an index
        int width;    // of GetImage; 0: none
    } rows[] = {
        {"good.png", png, true, 24},
        {"text.png", "not a picture at all", false, 0},
        {"empty.png", "", false, 0},
        // A PNG's header over broken data: found out only when decoded.
        {"broken.png", png.substr(0, 16) + std::string(200, 'x'), true, 0},
    };
    CThumbpinImages library;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = (folder / row.name).string();
        testing_support::WriteFileBytes(folder / row.name, std::vector<unsigned char>(row.bytes.begin(), row.bytes.end()));
        const int index = library.GetLocalImage(file.c_str());
        ASSERT_EQ(index >= CThumbpinImages::kFirstLocal, row.indexed) << index;
        if (!row.indexed) {
            EXPECT_EQ(index, -1);
            continue;
        }
        EXPECT_EQ(library.GetImageIdx(file.c_str()), index);
        // The second use shows that a failed decoding gives null again and a good picture is still
        // there.
        for (int use = 0; use < 2; ++use) {
            Gdiplus::Image* image = library.GetImage(index);
            EXPECT_EQ(image ? int(image->GetWidth()) : 0, row.width);
        }
    }
    // good.png and broken.png hold one index each: a file that turns out undecodable keeps its
    // index, while the two refused at the header never got one.
    EXPECT_EQ(library.GetImageCount(), CThumbpinImages::kFirstLocal + 2);
}

} // namespace
