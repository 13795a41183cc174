#pragma once
// COglWindow: the drawing base of the model windows: viewport, perspective
// from an arcball camera, text over the frame. COglStatic is a dialog's
// control showing it (the left mouse button turns the camera), COglWnd a
// plain child window with it. Both draw with contexts of the program's
// share group, so theOglApp's font lists serve them.

#include "scenecore/3DArcBall.h"
#include "win/Rect.h"
#include "win/Types.h"

#include <QOpenGLWidget>

#include <functional>

class COglWindow {
public:
    COglWindow();
    COglWindow(const COglWindow&) = delete;
    COglWindow& operator=(const COglWindow&) = delete;
    virtual ~COglWindow();

    // Text at pixel (x, y) from the top left.
    void TextOutA(int x, int y, const char* format, ...) __attribute__((format(printf, 4, 5)));
    // The clock of the mouse moves, in milliseconds (a steady tick by default).
    void SetTickSource(std::function<qint64()> tick) { m_tick = std::move(tick); }

    int m_nWidth = 0, m_nHeight = 0;
    float m_fAspect = 1;
    C3DArcBall m_camera;
    CPoint m_ptLast;
    qint64 m_nLastMove = 0;

protected:
    virtual void Perspective();
    virtual void Render();
    void OnSize(int width, int height);
    // One frame in the current context: 0, or an error code when there is
    // no shared context to draw with.
    int OnRender();
    // The arcball's drag: a move counts when the one before came less than
    // 50 ms earlier.
    void MouseDown(CPoint point);
    bool MouseMove(bool leftDown, CPoint point);
    void MouseUp();

    std::function<qint64()> m_tick;
};

class COglStatic : public QOpenGLWidget, public COglWindow {
public:
    explicit COglStatic(QWidget* parent = nullptr);
    ~COglStatic() override;

protected:
    void Render() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class COglWnd : public QOpenGLWidget, public COglWindow {
public:
    explicit COglWnd(QWidget* parent = nullptr);
    ~COglWnd() override;

protected:
    void Render() override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
};
