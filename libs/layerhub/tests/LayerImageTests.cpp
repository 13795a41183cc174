/*
 * Checks CLayerImage from the outside: pictures are added with their corner coordinates, rendered
 * by LoadLayerImage for a view, and fetched with GetDispImage as a bitmap the test deletes.
 * Pictures and layer files are made in temporary folders, apart from one fixture read from the
 * source tree. The pictures are solid red, so the colour of a single pixel tells whether a picture
 * covers that place.
 */
#include "layerhub/LayerImage.h"

#include "gdiplus/Gdiplus.h"
#include "testing/Testing.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(LayerImageTest, PicturesRenderWhereTheirCornersAreAndSurviveAFileRoundTrip)
{
    const auto dir = testing_support::MakeTempFolder("imagelayer");
    const std::string picture = (dir / "red.png").string();
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));

    CLayerImage layer;
    // A missing file must add nothing: the picture added next is expected at index 0.
    EXPECT_FALSE(layer.AddImage((dir / "missing.png").string().c_str(), {0, 0}, {0, 0}));
    // A picture east of the centre: from the centre to 10 degrees east.
    ASSERT_TRUE(layer.AddImage(picture.c_str(), {0, 10}, {10, 0}));
    EXPECT_STREQ(layer.GetAt(0)->name, "red.png");

    const CSize size(200, 200);
    // The centre (0, 0) falls on pixel (100, 100) of this view. So x = 120 lies 20 pixels east of
    // the picture's left edge, well inside its 113.8, and x = 80 lies outside it.
    layer.LoadLayerImage(size, CVec3Temp<double>(0, 0, 4));
    Gdiplus::Bitmap* image = nullptr;
    ASSERT_EQ(layer.GetDispImage(image), 1);
    ASSERT_NE(image, nullptr);
    Gdiplus::Color c;
    image->GetPixel(120, 90, &c); // inside: 10 degrees is 113.8 pixels at level 4
    EXPECT_EQ(c.GetR(), 255);
    EXPECT_EQ(c.GetA(), 255);
    image->GetPixel(80, 90, &c); // west of the centre: nothing
    EXPECT_EQ(c.GetA(), 0);
    // Nothing new: no copy.
    layer.LoadLayerImage(size, CVec3Temp<double>(0, 0, 4));
    EXPECT_EQ(layer.GetDispImage(image), 0);

    const std::string file = (dir / "kelvar.iml").string();
    ASSERT_TRUE(layer.Save(file.c_str()));
    CLayerImage again;
    ASSERT_TRUE(again.Open(file.c_str()));
    ASSERT_EQ(again.GetCount(), 1);
    EXPECT_EQ(again.GetAt(0)->br.x, 10);
    EXPECT_STREQ(again.GetPathName(), file.c_str());
    // Rendering the reopened layer shows that the file leads back to a picture that loads, which
    // the corner and the path name alone would not.
    again.LoadLayerImage(size, CVec3Temp<double>(0, 0, 4));
    Gdiplus::Bitmap* second = nullptr;
    ASSERT_EQ(again.GetDispImage(second), 1);
    second->GetPixel(120, 90, &c);
    EXPECT_EQ(c.GetR(), 255);
    delete image;
    delete second;

    // A damaged file leaves the layer as it was.
    testing_support::WriteFileBytes(dir / "bad.iml", {1, 0, 0, 0});
    EXPECT_FALSE(again.Open((dir / "bad.iml").string().c_str()));
    EXPECT_EQ(again.GetCount(), 1);
}

TEST(LayerImageTest, ASaveOntoAFullDiskFailsAndKeepsTheSavedFile)
{
    const auto dir = testing_support::MakeTempFolder("imagelayer-full");
    const std::string picture = (dir / "red.png").string();
    QImage red(4, 4, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));
    CLayerImage layer;
    ASSERT_TRUE(layer.AddImage(picture.c_str(), {0, 10}, {10, 0}));
    const std::string file = (dir / "kelvar.iml").string();
    ASSERT_TRUE(layer.Save(file.c_str()));
    const auto saved = testing_support::ReadFileBytes(file);

    // Forty more entries make the next save too long for the 100 bytes of slack that the limit
    // below leaves over the saved size.
    for (int i = 0; i < 40; ++i)
        ASSERT_TRUE(layer.AddImage(picture.c_str(), {0, 10}, {10, 0}));
    {
        // The limit ends with this block, before the file is read back and opened again.
        testing_support::ScopedFileSizeLimit full(saved.size() + 100);
        EXPECT_FALSE(layer.Save(file.c_str()));
    }
    EXPECT_EQ(testing_support::ReadFileBytes(file), saved);
    CLayerImage again;
    ASSERT_TRUE(again.Open(file.c_str()));
    EXPECT_EQ(again.GetCount(), 1);
}

} // namespace

// A corner far outside any longitude once wrapped it by a loop that rounding
// kept from ending: the map's worker hung on the file. The fixture names its
// picture "pic.png"; the test puts one in place.
TEST(LayerImageTest, AHugeCornerLongitudeRendersAndEnds)
{
    const auto dir = testing_support::MakeTempFolder("imagelayer-huge");
    const std::string picture = (dir / "pic.png").string();
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    ASSERT_TRUE(red.save(QString::fromStdString(picture)));

    CLayerImage layer;
    ASSERT_TRUE(layer.Open(
        (testing_support::SourceFolder() / "tests/data/iml/huge-longitude-hangs-render.iml").string().c_str()));
    ASSERT_EQ(layer.GetCount(), 1);
    // Neighbouring doubles near 1e141 lie about 1e125 apart, so adding or subtracting 360 leaves
    // the value as it was. The check makes sure the fixture still holds such a number.
    EXPECT_GT(layer.GetAt(0)->lt.x, 1e141);
    layer.GetAt(0)->path = picture.c_str();
    // The path was written straight into the entry, so the layer has to be told of the change
    // before it renders.
    layer.SetModified();
    layer.LoadLayerImage(CSize(64, 48), CVec3Temp<double>(116.4, 39.9, 10));
    Gdiplus::Bitmap* image = nullptr;
    EXPECT_EQ(layer.GetDispImage(image), 1);
    delete image;
}
