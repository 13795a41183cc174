#pragma once
// The font picker: the sample text drawn in the font value over a grey
// checkerboard (as transparent as the font colour); a click opens the font
// dialog (220, or 221 without alignment and arrangement when the short-dialog
// flag is set) and a confirmed choice is posted to the parent as WM_USER + 4
// with the control id.

#include "gdiplus/Bstr.h"
#include "paintkit/GdiFont.h"
#include "win/Types.h"

#include <QWidget>

class QPainter;

class CStcFont : public QWidget, public CGdiFont {
    Q_OBJECT
public:
    explicit CStcFont(QWidget* parent = nullptr, UINT id = 0);

    // A new face: the font is made again and the sample repainted.
    void SetName(const char* face);
    void SetText(const char* text);
    UINT GetDlgCtrlID() const { return m_nID; }
    void SetDlgCtrlID(UINT id);

    // Opens the font dialog; on OK takes its value and notifies the parent.
    void OnClicked();

    // Draws the text in the value's font, brush and string format into the rectangle.
    static void DrawFontText(QPainter& painter, CGdiFont& font, const QString& text, const QRectF& layout);

    int m_bShortDlg = 0;
    _bstr_t m_strText;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UINT m_nID;
};
