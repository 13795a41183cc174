/*
 * Runs a sky window: a timer asks for repaints, and paintGL sets the camera from m_vEye, calls
 * RenderScene and then paints the queued text over it. Create must succeed before the window is
 * shown, since m_bCreated decides in showEvent whether the timer starts and in paintGL whether the
 * scene is drawn. Mouse drags reach TurnEye through OnMouseMove.
 */
#include "starfield/VRWnd.h"

#include "starfield/VRApp.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace OpenGL {

namespace {

qint64 SteadyMs()
{
    static QElapsedTimer clock;
    if (!clock.isValid())
        clock.start();
    return clock.elapsed();
}

} // namespace

CVRWindow::CVRWindow() = default;
CVRWindow::~CVRWindow() = default;

void CVRWindow::RenderScene() {}

void CVRWindow::TextOutA(int x, int y, const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring the text uses up an argument list, so it works on a copy and the real formatting
    // on the original.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // One more for the closing null; a formatting error gives a negative n and ends as an empty
    // text.
    std::vector<char> text(size_t(std::max(n, 0)) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    m_texts.push_back({x, y, QString::fromUtf8(text.data())});
}

void CVRWindow::TurnEye(double yaw, double pitch)
{
    // The eye is taken as longitude, latitude and distance. At the origin it has no direction, so
    // it is left alone.
    const double d = std::sqrt(m_vEye.x * m_vEye.x + m_vEye.y * m_vEye.y + m_vEye.z * m_vEye.z);
    if (d <= 0)
        return;
    double lon = std::atan2(m_vEye.y, m_vEye.x) + yaw;
    // Short of the poles, where the north could no longer be up.
    const double limit = M_PI / 2 - 0.01;
    double lat = std::clamp(std::asin(m_vEye.z / d) + pitch, -limit, limit);
    m_vEye = {d * std::cos(lat) * std::cos(lon), d * std::cos(lat) * std::sin(lon), d * std::sin(lat)};
}

void CVRWindow::CountFrame(qint64 ms)
{
    m_frames.push_back(ms);
    // Keeps the frames in (ms - 1000, ms]; one exactly a second old is dropped.
    while (!m_frames.empty() && m_frames.front() <= ms - 1000)
        m_frames.pop_front();
    m_fFrameRate = double(m_frames.size());
}

CVRWnd::CVRWnd(QWidget* parent) : QOpenGLWidget(parent)
{
    // Moves without a button must arrive too, because they keep m_ptLast current.
    setMouseTracking(true);
    m_timer.setInterval(16);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { update(); });
}

CVRWnd::~CVRWnd() { m_timer.stop(); }

BOOL CVRWnd::Create(const char*, const char* windowName, unsigned long, const RECT& rect, QWidget* parent, UINT id)
{
    setParent(parent);
    if (windowName)
        setObjectName(QString::fromUtf8(windowName));
    m_nID = id;
    setGeometry(rect.left, rect.top, std::max(0, int(rect.right - rect.left)), std::max(0, int(rect.bottom - rect.top)));
    if (OnCreate() == -1)
        return FALSE;
    m_bCreated = true;
    return TRUE;
}

int CVRWnd::OnCreate() { return theVRApp && theVRApp->IsReady() ? 0 : -1; }

void CVRWnd::OnDestroy()
{
    m_timer.stop();
    m_bCreated = false;
}

void CVRWnd::OnMouseMove(UINT flags, CPoint point)
{
    constexpr UINT kLeftButton = 0x0001; // MK_LBUTTON
    if (flags & kLeftButton) {
        constexpr double kRadiansPerPixel = 0.005;
        // Dragging 50 pixels to the right turns the eye by -0.25 radians, so the scene follows the
        // pointer.
        TurnEye(-(point.x - m_ptLast.x) * kRadiansPerPixel, (point.y - m_ptLast.y) * kRadiansPerPixel);
        update();
    }
    m_ptLast = point;
}

void CVRWnd::initializeGL()
{
    glClearColor(0, 0, 0, 1);
}

void CVRWnd::paintGL()
{
    CountFrame(SteadyMs());
    // The texts last one frame; RenderScene queues them afresh through TextOutA.
    m_texts.clear();
    // At least one pixel each way keeps the aspect ratio from dividing by zero.
    const double w = std::max(1, width()), h = std::max(1, height());
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(m_fFov, w / h, 0.1, m_fFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    gluLookAt(m_vEye.x, m_vEye.y, m_vEye.z, 0, 0, 0, 0, 0, 1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    if (m_bCreated)
        RenderScene();
    if (m_texts.empty())
        return;
    // Painting comes after the scene and may change OpenGL state, which is why matrices and depth
    // settings are set anew each frame.
    QPainter painter(this);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int ascent = painter.fontMetrics().ascent();
    // drawText places the baseline, so the ascent is added to make y the top of the text.
    for (const TEXT& t : m_texts)
        painter.drawText(t.x, t.y + ascent, t.text);
}

void CVRWnd::showEvent(QShowEvent* event)
{
    QOpenGLWidget::showEvent(event);
    if (m_bCreated)
        m_timer.start();
}

void CVRWnd::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QOpenGLWidget::hideEvent(event);
}

void CVRWnd::mousePressEvent(QMouseEvent* event)
{
    // The drag is measured from here, so the first move does not jump.
    m_ptLast = CPoint(event->position().toPoint().x(), event->position().toPoint().y());
}

void CVRWnd::mouseMoveEvent(QMouseEvent* event)
{
    const UINT flags = (event->buttons() & Qt::LeftButton) ? 0x0001 : 0;
    OnMouseMove(flags, CPoint(event->position().toPoint().x(), event->position().toPoint().y()));
}

} // namespace OpenGL
