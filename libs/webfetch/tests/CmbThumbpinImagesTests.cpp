/*
 * Fills the pin combo box from a library the test owns and reads its entries, icons and selection
 * back, with picture files written to the program folder beforehand.
 */
#include "webfetch/CmbThumbpinImages.h"
#include "webfetch/ThumbpinImages.h"

#include "basekit/FileUtil.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(CmbThumbpinImages, ListsEveryPinWithItsPictureAndSelectsByIndex)
{
    const QString images = QString::fromUtf8(GetProgramFolder().GetString()) + "images/";
    QDir().mkpath(images);
    // Pin 3 is missing: it is listed without a picture and the later pins keep their numbers.
    for (int i = 0; i < CThumbpinImages::kFirstLocal; ++i) {
        QFile::remove(images + QString("pin%1.png").arg(i));
        if (i == 3)
            continue;
        QImage pin(i < 6 ? 32 : 64, i < 6 ? 32 : 64, QImage::Format_ARGB32);
        pin.fill(QColor(10 * i, 100, 200));
        ASSERT_TRUE(pin.save(images + QString("pin%1.png").arg(i)));
    }
    CThumbpinImages library;
    // The combo gets its pictures through this global, so it has to be set before the combo is
    // built and put back only after the inner block has destroyed the combo.
    CThumbpinImages* previous = theThumbpinImages;
    theThumbpinImages = &library;
    {
        CCmbThumbpinImages combo(nullptr, 1216);
        EXPECT_EQ(combo.objectName(), "1216");
        ASSERT_EQ(combo.count(), CThumbpinImages::kFirstLocal);
        EXPECT_TRUE(combo.itemIcon(3).isNull());
        // Pin 9 was filled with red 10 * 9 = 90, so this colour proves that the gap at 3 shifted
        // nothing.
        const QImage shown = combo.itemIcon(9).pixmap(32, 32).toImage();
        EXPECT_EQ(shown.pixelColor(16, 16), QColor(90, 100, 200));
        combo.SetCurSel(9);
        EXPECT_EQ(combo.GetCurSel(), 9);
        // An index past the end clears the selection instead of keeping 9.
        combo.SetCurSel(99);
        EXPECT_EQ(combo.GetCurSel(), -1);
    }
    theThumbpinImages = previous;
}

} // namespace
