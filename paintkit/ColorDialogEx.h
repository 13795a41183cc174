#pragma once
// The colour dialog with an alpha value: the full colour chooser, the red,
// green and blue fields (706, 707, 708), the alpha field 1000 "透明度" and a
// preview "透明效果" that shows the colour over a checkerboard. Colours come
// and go in the dialog's form: red in the low byte, then green, blue, and
// alpha in the top byte.

#include "win/MessageBox.h"
#include "win/Types.h"

#include <QDialog>

class QColorDialog;
class QSpinBox;
class CStcColor;

class CColorDialogEx : public QDialog {
    Q_OBJECT
public:
    static constexpr UINT IDC_ALPHA = 1000;
    static constexpr UINT IDC_RED = 706;
    static constexpr UINT IDC_GREEN = 707;
    static constexpr UINT IDC_BLUE = 708;
    static constexpr DWORD CC_RGBINIT = 0x0001;
    static constexpr DWORD CC_FULLOPEN = 0x0002;

    CColorDialogEx(COLORREF initial = 0, DWORD flags = 0, QWidget* parent = nullptr);

    int DoModal();
    // The chosen colour in the dialog's form, alpha in the top byte.
    DWORD GetColor() const;

    // GDI+ ARGB <-> the dialog's form: red and blue swap, alpha stays on top.
    static DWORD FromArgb(ARGB argb);
    static ARGB ToArgb(DWORD color);

    BYTE m_nAlpha;
    BYTE m_nRed;
    BYTE m_nGreen;
    BYTE m_nBlue;
    DWORD m_dwFlags;

protected:
    void accept() override;

private:
    void OnFieldChanged();
    void OnPaletteChanged(const QColor& color);
    QSpinBox* AddField(UINT id, BYTE value);

    QColorDialog* m_pPalette;
    QSpinBox* m_pRed;
    QSpinBox* m_pGreen;
    QSpinBox* m_pBlue;
    QSpinBox* m_pAlpha;
    CStcColor* m_pPreview;
    bool m_bSyncing = false;
};
