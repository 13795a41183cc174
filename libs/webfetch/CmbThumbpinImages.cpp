/*
 * Rebuilds the rows from the library in index order, one row for each picture, so a row number can
 * be handed straight to the library as a pin index.
 */
#include "webfetch/CmbThumbpinImages.h"

#include "webfetch/ThumbpinImages.h"

#include <QIcon>
#include <QPixmap>

CCmbThumbpinImages::CCmbThumbpinImages(QWidget* parent, UINT id) : QComboBox(parent)
{
    if (id)
        setObjectName(QString::number(id));
    setIconSize(QSize(ICON_SIZE, ICON_SIZE));
    Fill();
}

void CCmbThumbpinImages::Fill()
{
    const int selected = currentIndex();
    clear();
    if (!theThumbpinImages)
        return;
    const int count = theThumbpinImages->GetImageCount();
    for (int i = 0; i < count; ++i) {
        QIcon icon;
        if (Gdiplus::Image* image = theThumbpinImages->GetImage(i))
            icon = QIcon(QPixmap::fromImage(
                image->ToQImage().scaled(ICON_SIZE, ICON_SIZE, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        addItem(icon, QString::number(i));
    }
    // Qt selects row 0 when a row enters an empty combo box; this puts back the row saved above,
    // or none on the first fill.
    SetCurSel(selected);
}

void CCmbThumbpinImages::SetCurSel(int index) { setCurrentIndex(index >= 0 && index < count() ? index : -1); }
