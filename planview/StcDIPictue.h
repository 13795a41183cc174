#pragma once
// CStcDIPictue: the picture preview of the picture dialogs, a control that is
// also a CDIPicture. It shows the current frame stretched over itself on a
// checkerboard, plays the animation on its timer, and on a click lets the
// user pick another picture file; a picked file that gives a frame is kept
// in theRegFile's "picture" and announced to the parent with WM_USER+4
// (wParam the control id).

#include "planview/DIPicture.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class CStcDIPictue : public QWidget, public CDIPicture {
    Q_OBJECT
public:
    static constexpr int kAnimationTimer = 2;
    static constexpr const char* kFilter =
        "图像文件 (*.bmp,*.gif,*.ico,*.jpg,*.png,*.tif,*.wmf)|*.bmp;*.gif;*.ico;*.jpg;*.png;*.tif;*.wmf||";

    explicit CStcDIPictue(QWidget* parent = nullptr, UINT id = 0);
    ~CStcDIPictue() override;

    // Loads the picture's path again (as the control is attached to its
    // dialog's window).
    void PreSubclassWindow();
    void OnClicked();
    void OnTimer(int id);

    // The file picker; tests put an answerer in its place (empty restores
    // the dialog). The answerer gets the start file and returns the choice,
    // or an empty text for Cancel.
    using FileAsker = std::function<CString(const CString& start)>;
    static FileAsker SetFileAsker(FileAsker asker);

    UINT m_nID;
    CPoint m_ptMark{0, 0};
    QTimer m_timer;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};
