/*
 * Draws one frame of a model window and turns its camera with the mouse. The Qt widgets pass their
 * size, paint and mouse events to the COglWindow half of themselves; OnRender then clears, sets
 * the projection and calls the virtual Render for the content. Text needs the program's shared
 * context and its font lists, and without that context OnRender draws nothing and returns an error
 * code.
 */
#include "3d/OglWindow.h"

#include "3d/OpenGL.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdarg>

namespace {

qint64 SteadyTick()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

// No shared context to draw with.
constexpr int kNoContext = 1282;

} // namespace

COglWindow::COglWindow() : m_tick(SteadyTick)
{
    // Assigned in the body because m_nLastMove is declared before m_tick and so would be
    // initialised before the clock exists.
    m_nLastMove = m_tick();
}

COglWindow::~COglWindow() = default;

void COglWindow::OnSize(int width, int height)
{
    m_nWidth = width;
    m_nHeight = height;
    m_fAspect = height == 0 ? 1.0f : float(width) / float(height);
    m_camera.SetWindowSize(width, height);
}

int COglWindow::OnRender()
{
    if (!theOglApp || !theOglApp->GetRC())
        return kNoContext;
    glViewport(0, 0, m_nWidth, m_nHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Perspective();
    Render();
    return 0;
}

void COglWindow::Perspective()
{
    const double d = m_camera.m_fDistance;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The clip planes scale with the camera's distance: at d = 50 they lie at 5 and 500, so a
    // small model and a large one both fit in the depth range.
    gluPerspective(45, m_fAspect, 0.1 * d, 10 * d);
    // The camera's view is Direct3D's (left-handed, z into the screen): the
    // flip makes it OpenGL's, and the faces turning clockwise on screen are
    // the front ones, as in the Direct3D preview.
    glScalef(1, 1, -1);
    // The view goes into the projection and the modelview matrix starts as identity, so node
    // matrices alone build up there. Lights placed under an identity modelview therefore stay
    // fixed to the scene while the camera turns.
    glMultMatrixf(&m_camera.GetViewMatrix()->m[0][0]);
    glFrontFace(GL_CW);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void COglWindow::Render() {}

void COglWindow::TextOutA(int x, int y, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatText(format, args);
    va_end(args);
    if (text.empty() || !theOglApp)
        return;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, m_nWidth, 0, m_nHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // OpenGL counts y from the bottom, the caller from the top. The 16 is the pixel size
    // COglApp::Create gives the font: in a view 200 high, y = 0 becomes 184.
    glRasterPos2i(x, m_nHeight - y - 16);
    theOglApp->CallGlyphs(text);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void COglWindow::MouseDown(CPoint point)
{
    m_camera.OnBegin(point.x, point.y);
}

bool COglWindow::MouseMove(bool leftDown, CPoint point)
{
    const qint64 now = m_tick();
    // Moves at 100, 140 and 200 ms: the second turns the camera, the third comes 60 ms later and
    // does not. The time is stored for skipped moves too, so a quick move after a pause turns it
    // again.
    const bool turn = leftDown && now - m_nLastMove < 50;
    if (turn)
        m_camera.OnMove(point.x, point.y);
    m_ptLast = point;
    m_nLastMove = now;
    return turn;
}

void COglWindow::MouseUp()
{
    m_camera.OnEnd();
}

COglStatic::COglStatic(QWidget* parent) : QOpenGLWidget(parent)
{
    // Qt takes the format when it makes the widget's context, so it has to be set this early.
    setFormat(COpenGL::SetupPixelFormat());
}

COglStatic::~COglStatic() = default;

void COglStatic::Render()
{
    TextOutA(0, 0, "Orvanta");
}

void COglStatic::initializeGL()
{
    COpenGL::SetupStates();
    OnSize(width(), height());
}

void COglStatic::resizeGL(int w, int h)
{
    // The viewport is in device pixels.
    OnSize(int(w * devicePixelRatioF()), int(h * devicePixelRatioF()));
}

void COglStatic::paintGL()
{
    // The error code is dropped here, while COglWnd::paintGL writes it in the window.
    OnRender();
}

void COglStatic::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MouseDown(CPoint(int(event->position().x()), int(event->position().y())));
    QOpenGLWidget::mousePressEvent(event);
}

void COglStatic::mouseMoveEvent(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // Only a move that turned the camera asks for a new frame.
    if (MouseMove(event->buttons() & Qt::LeftButton, CPoint(int(event->position().x()), int(event->position().y()))))
        update();
    QOpenGLWidget::mouseMoveEvent(event);
}

void COglStatic::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        MouseUp();
    QOpenGLWidget::mouseReleaseEvent(event);
}

COglWnd::COglWnd(QWidget* parent) : QOpenGLWidget(parent)
{
    setFormat(COpenGL::SetupPixelFormat());
}

COglWnd::~COglWnd() = default;

void COglWnd::Render()
{
    TextOutA(0, 0, "Orvanta");
}

void COglWnd::initializeGL()
{
    COpenGL::SetupStates();
    OnSize(width(), height());
}

void COglWnd::resizeGL(int w, int h)
{
    OnSize(int(w * devicePixelRatioF()), int(h * devicePixelRatioF()));
}

void COglWnd::paintGL()
{
    if (const int error = OnRender()) {
        // The model states would hide the painter's quads.
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        QPainter painter(this);
        painter.setPen(Qt::black);
        painter.drawText(0, painter.fontMetrics().ascent(), QString::asprintf("error: %d", error));
    }
}
