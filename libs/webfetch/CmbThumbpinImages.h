#pragma once
// CCmbThumbpinImages: a combo box of the marker icon library's pins with
// their pictures; its selection is the pin index.

#include "win/Types.h"

#include <QComboBox>

class CCmbThumbpinImages : public QComboBox {
    Q_OBJECT
public:
    static constexpr int ICON_SIZE = 32;
    explicit CCmbThumbpinImages(QWidget* parent = nullptr, UINT id = 0);

    // Lists every picture the library holds now (pins that cannot be read
    // are listed without a picture, so the indexes stay the pin numbers).
    void Fill();
    int GetCurSel() const { return currentIndex(); }
    // An index outside the list selects nothing.
    void SetCurSel(int index);
};
