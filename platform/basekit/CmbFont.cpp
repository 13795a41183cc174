/*
 * A font list without free typing, where a face is selected by its listed name or, failing that,
 * by the family Qt substitutes for it.
 */
#include "basekit/CmbFont.h"

#include <QFontDatabase>
#include <QFontInfo>

CCmbFont::CCmbFont(QWidget* parent) : QFontComboBox(parent)
{
    setEditable(false);
}

BOOL CCmbFont::SelectFont(const char* face)
{
    const QString name = QString::fromUtf8(face ? face : "");
    // MatchFixedString ignores case: "arial" finds "Arial".
    int i = findText(name, Qt::MatchFixedString);
    if (i < 0) {
        // A Windows face ("宋体", "Arial") resolves to an installed family.
        const QString resolved = QFontInfo(QFont(name)).family();
        i = findText(resolved, Qt::MatchFixedString);
    }
    if (i < 0)
        return FALSE;
    setCurrentIndex(i);
    return TRUE;
}

CString CCmbFont::GetSelectedFont() const
{
    return CString(currentFont().family().toUtf8().toStdString());
}
