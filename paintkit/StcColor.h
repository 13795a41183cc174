#pragma once
// The colour picker: a swatch of the colour over a checkerboard (so a
// transparent colour shows it through); a click opens the colour dialog and a
// confirmed choice is posted to the parent as WM_USER + 4 with the control id.

#include "gdiplus/GdiplusTypes.h"
#include "win/Types.h"

#include <QWidget>

class QPainter;

// The pickers' notice to their parent after a confirmed choice: wParam the
// control id, lParam 0.
constexpr UINT WM_PICKER_CHANGED = WM_USER + 4;
// GDI+'s large checkerboard hatch, the pickers' background.
constexpr int PICKER_HATCH_STYLE = 50;

// Posts WM_USER + 4 with the control id to the control's parent.
void NotifyPickerParent(QWidget* control, UINT id);
// Fills the area with the large checkerboard in the two colours.
void FillCheckerboard(QPainter& painter, const QRect& area, Gdiplus::Color fore, Gdiplus::Color back);

class CStcColor : public QWidget {
    Q_OBJECT
public:
    explicit CStcColor(QWidget* parent = nullptr, UINT id = 0);

    void SetColor(Gdiplus::Color color);
    UINT GetDlgCtrlID() const { return m_nID; }
    void SetDlgCtrlID(UINT id);
    // A bordered preview that does not react to clicks (the colour dialog's).
    void SetClickable(bool clickable) { m_bClickable = clickable; }

    // Opens the colour dialog; on OK takes its colour and notifies the parent.
    void OnClicked();

    Gdiplus::Color m_color;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    UINT m_nID;
    bool m_bClickable = true;
};
