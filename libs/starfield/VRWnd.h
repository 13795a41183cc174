#pragma once
// The sky window base. CVRWindow is the drawing part: the eye (the camera
// looks from it at the origin, the celestial north up), the frame rate over
// the last second and text over the frame. CVRWnd is a window of the
// program's OpenGL share group with that part; its frames come from a timer
// while it is shown, none while hidden.

#include "win/Rect.h"
#include "win/Types.h"

#include <QOpenGLWidget>
#include <QString>
#include <QTimer>

#include <deque>
#include <vector>

namespace OpenGL {

struct VRVEC3 {
    double x, y, z;
};

class CVRWindow {
public:
    CVRWindow();
    CVRWindow(const CVRWindow&) = delete;
    CVRWindow& operator=(const CVRWindow&) = delete;
    // The slot order is the library's: keep it.
    virtual ~CVRWindow();
    // The scene of one frame, with the context current and the camera set.
    virtual void RenderScene();

    // Text at pixel (x, y) from the top left, drawn over the frame.
    void TextOutA(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    double GetFrameRate() const { return m_fFrameRate; }
    // Turns the eye around the origin: yaw about the north axis, pitch
    // towards it (radians), the distance kept.
    void TurnEye(double yaw, double pitch);

    VRVEC3 m_vEye{0, -100, 30};
    double m_fFov = 45;    // vertical, degrees
    double m_fFar = 20000; // far plane: the star sphere lies inside

protected:
    // Counts a frame drawn at ms (a steady clock) into the rate of the last second.
    void CountFrame(qint64 ms);

    struct TEXT {
        int x, y;
        QString text;
    };
    std::vector<TEXT> m_texts;
    std::deque<qint64> m_frames;
    double m_fFrameRate = 0;
};

class CVRWnd : public QOpenGLWidget, public CVRWindow {
public:
    explicit CVRWnd(QWidget* parent = nullptr);
    ~CVRWnd() override;

    // The window's creation: becomes a child of parent named windowName with
    // the rectangle, then OnCreate decides. Non-zero on success.
    virtual BOOL Create(const char* className, const char* windowName, unsigned long style, const RECT& rect,
                        QWidget* parent, UINT id);
    // -1 ends the creation: there is no sky application to draw with.
    virtual int OnCreate();
    virtual void OnDestroy();
    // With the left button down, moving turns the camera.
    virtual void OnMouseMove(UINT flags, CPoint point);

    bool IsFrameTimerActive() const { return m_timer.isActive(); }
    UINT GetDlgCtrlID() const { return m_nID; }

protected:
    void initializeGL() override;
    void paintGL() override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QTimer m_timer;
    CPoint m_ptLast;
    UINT m_nID = 0;
    bool m_bCreated = false;
};

} // namespace OpenGL
