#pragma once
// CCmbFont: the font-face combo box: every installed face, each shown in
// itself, the choice by face name.

#include "win/String.h"
#include "win/Types.h"

#include <QFontComboBox>

class CCmbFont : public QFontComboBox {
    Q_OBJECT
public:
    explicit CCmbFont(QWidget* parent = nullptr);

    // Selects the face (a substituted Windows face selects the face it maps
    // to); FALSE when no installed face matches.
    BOOL SelectFont(const char* face);
    CString GetSelectedFont() const;
};
