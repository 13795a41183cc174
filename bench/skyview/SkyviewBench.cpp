// Frames per second of the sky view beside plain OpenGL drawing the same
// scene from buffers uploaded once.

#define GL_GLEXT_PROTOTYPES
#include "app/views/OglView.h"

#include "d3d/SharedContexts.h"
#include "starfield/VRApp.h"

#include <QApplication>
#include <QImage>
#include <QWindow>
#include <QOpenGLWidget>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Both windows get this same size, so the two frame rates cover the same number of pixels.
constexpr int WIDTH = 1280, HEIGHT = 720;
constexpr int MIN_LIT = 500; // a frame with fewer shows no sky

// The camera of frame k: once round the origin at 100 units, rising and falling.
OpenGL::VRVEC3 Eye(int k, int frames)
{
    // The angle a makes one full turn over the run and lat swings between -0.4 and 0.4 radians. At
    // a quarter of the run a is pi/2 and lat is 0.4, which puts the eye near (0, 92.1, 38.9).
    // frames must not be zero; main keeps it at 1 or more.
    const double a = 2 * M_PI * k / frames, lat = 0.4 * std::sin(a);
    // The distance stays 100 for any angle. Since lat never comes near a pole, the view direction
    // is never parallel to the z axis that PlainWnd gives gluLookAt as its up vector.
    return {100 * std::cos(lat) * std::cos(a), 100 * std::cos(lat) * std::sin(a), 100 * std::sin(lat)};
}

// Draws a frame at once by calling paintGL itself, rather than leaving it to Qt's repaint events.
// DrawFrame has the same form as in PlainWnd, so FramesPerSecond can time either window.
class BenchView : public COglView {
public:
    void DrawFrame(OpenGL::VRVEC3 eye)
    {
        m_vEye = eye;
        // paintGL is called outside Qt's own painting here, so the context and the widget's
        // framebuffer must be bound by hand.
        makeCurrent();
        paintGL();
        // Waits until the drawing is done; without it the clock would measure only how fast
        // commands are queued.
        glFinish();
        doneCurrent();
    }
};

// Six packed floats, 24 bytes: the position at byte 0 and the colour at byte 12. The pointer calls
// in paintGL depend on this order.
struct VERTEX {
    float x, y, z, r, g, b;
};

class PlainWnd : public QOpenGLWidget {
public:
    // Fills one buffer in the order paintGL expects: three star groups, the orbit rings, then the
    // Sun and planets. It needs the widget's context, so main shows the window first.
    void Build(const OpenGL::CStar& stars, const OpenGL::CSolarSystem& system)
    {
        makeCurrent();
        std::vector<VERTEX> v;
        // Stars by size group, on the unit sphere (scaled when drawn).
        const float limits[4] = {-100, 1.5f, 3.5f, 100};
        // The ranges are half open, so a star of magnitude 3.5 goes into the third group only. One
        // pass for each group keeps its stars side by side, and one draw call can then cover them.
        for (int k = 0; k < 3; ++k) {
            m_first[k] = int(v.size());
            for (const auto& s : stars.m_stars)
                if (s.magnitude >= limits[k] && s.magnitude < limits[k + 1]) {
                    // Smaller magnitudes are brighter: -1.5 gives 1.0, 1.0 gives 0.75, and from 6
                    // on the grey stays at 0.25 so that faint stars remain visible.
                    const float g = std::clamp(1.0f - (s.magnitude + 1.5f) / 10.0f, 0.25f, 1.0f);
                    v.push_back({s.x, s.y, s.z, g, g, g});
                }
            m_count[k] = int(v.size()) - m_first[k];
        }
        m_starEnd = int(v.size());
        // Orbits as rings of 180 points, then the Sun and the planets.
        const double eps = 23.43928 * M_PI / 180, u = OpenGL::CSolarSystem::kUnitsPerAU;
        // Turns a point of the ecliptic about the x axis by the obliquity and scales it from
        // astronomical units. The point (0, 1, 0) becomes about (0, 0.917, 0.398) times u.
        auto scene = [&](double x, double y, double z, const float* c) {
            v.push_back({float(u * x), float(u * (std::cos(eps) * y - std::sin(eps) * z)),
                         float(u * (std::sin(eps) * y + std::cos(eps) * z)), c[0], c[1], c[2]});
        };
        for (const auto& p : system.m_planets) {
            // Rings get 40 percent of the planet's colour, so the planet stands out against its
            // own orbit.
            const float c[3] = {p.colour[0] * 0.4f, p.colour[1] * 0.4f, p.colour[2] * 0.4f};
            for (int k = 0; k < 180; ++k)
                scene(p.elements[0] * std::cos(2 * M_PI * k / 180), p.elements[0] * std::sin(2 * M_PI * k / 180), 0, c);
        }
        // paintGL counts on eight planets: eight rings of 180 points before this index, and nine
        // points from it on.
        m_planetFirst = int(v.size());
        const float sun[3] = {1, 0.9f, 0.3f};
        scene(0, 0, 0, sun);
        for (const auto& p : system.m_planets)
            scene(p.x, p.y, p.z, p.colour);
        glGenBuffers(1, &m_buffer);
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        // OpenGL takes its own copy here, so the vector may go when Build returns.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(v.size() * sizeof(VERTEX)), v.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        doneCurrent();
    }
    void DrawFrame(OpenGL::VRVEC3 eye)
    {
        m_eye = eye;
        makeCurrent();
        paintGL();
        glFinish();
        doneCurrent();
    }
    OpenGL::VRVEC3 m_eye{0, -100, 0};

protected:
    void paintGL() override
    {
        const OpenGL::VRVEC3 eye = m_eye;
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45, double(width()) / height(), 0.1, 20000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        gluLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 0, 1);
        const double d = 100, h = 1.5 * d;
        // With the depth test off nothing is written to the depth buffer either, so the sky box
        // and the stars can't hide the orbits and planets drawn later.
        glDisable(GL_DEPTH_TEST);
        sky.Render(float(2 * h));
        // While this buffer is bound, the pointers given below are byte offsets into it, not
        // addresses.
        glBindBuffer(GL_ARRAY_BUFFER, m_buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(VERTEX), nullptr);
        glColorPointer(3, GL_FLOAT, sizeof(VERTEX), reinterpret_cast<void*>(3 * sizeof(float)));
        GLfloat view[16];
        glGetFloatv(GL_MODELVIEW_MATRIX, view);
        glPushMatrix();
        // Elements 12 to 14 of the column-major matrix are the translation. Clearing them leaves
        // only the rotation, so the stars stay centred on the eye and don't shift as it moves.
        view[12] = view[13] = view[14] = 0;
        glLoadMatrixf(view);
        // Brings the unit sphere to a radius of 6378.137, well inside the far plane at 20000;
        // beyond that plane the stars would be clipped.
        glScalef(6378.137f, 6378.137f, 6378.137f);
        const float sizes[3] = {3, 2, 1};
        for (int k = 0; k < 3; ++k) {
            glPointSize(sizes[k]);
            glDrawArrays(GL_POINTS, m_first[k], m_count[k]);
        }
        // Orbits and planets need the full view again, with the eye's translation.
        glPopMatrix();
        glEnable(GL_DEPTH_TEST);
        for (int p = 0; p < 8; ++p)
            glDrawArrays(GL_LINE_LOOP, m_starEnd + 180 * p, 180);
        glPointSize(6);
        glDrawArrays(GL_POINTS, m_planetFirst, 9);
        // The arrays are switched off and the buffer unbound so that the next sky.Render doesn't
        // inherit them.
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }

public:
    OpenGL::CSkyBox sky;
    GLuint m_buffer = 0;
    int m_first[3] = {}, m_count[3] = {}, m_starEnd = 0, m_planetFirst = 0;
};

// Until the window is on the screen (at most five seconds): before, a frame
// draws nothing and costs nothing.
bool WaitExposed(QWidget& window)
{
    // Exposure arrives as an event, so the loop has to keep processing events; sleeping alone
    // would never see it.
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < until && !(window.windowHandle() && window.windowHandle()->isExposed()))
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    return window.windowHandle() && window.windowHandle()->isExposed();
}

// Lit pixels of the window's last frame: stars, planets and the sky box.
int LitPixels(QOpenGLWidget& window)
{
    // Qt renders the widget again for this grab, with the eye of the last DrawFrame, and reads the
    // pixels back. That is slow, so it stays outside the timed loop.
    const QImage image = window.grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += qGray(image.pixel(x, y)) > 40;
    return lit;
}

template <class W>
double FramesPerSecond(const char* what, W& window, int frames)
{
    if (!WaitExposed(window)) {
        std::fprintf(stderr, "skyview-bench: %s never shown\n", what);
        std::exit(1);
    }
    window.DrawFrame(Eye(0, frames)); // the first frame builds what it needs
    // Run on both sides of the timing, so a window that draws nothing can't pass as a fast one. A
    // failure ends the program before a ratio is printed.
    auto check = [&](const char* when) {
        const int lit = LitPixels(window);
        std::printf("%s: %d lit pixels %s timing\n", what, lit, when);
        if (lit < MIN_LIT) {
            std::fprintf(stderr, "skyview-bench: %s draws no sky %s timing\n", what, when);
            std::exit(1);
        }
    };
    check("before");
    const auto start = Clock::now();
    for (int k = 0; k < frames; ++k)
        window.DrawFrame(Eye(k, frames));
    // Each DrawFrame ends in glFinish, so the last frame is complete when the clock is read. 600
    // frames in 2 seconds give 300.
    const double fps = frames / std::chrono::duration<double>(Clock::now() - start).count();
    check("after");
    return fps;
}

} // namespace

int main(int argc, char** argv)
{
    PrepareSharedOpenGLContexts();
    QApplication app(argc, argv);
    // QApplication takes the locale from the environment, so this must follow it to keep a decimal
    // point in the printed figures.
    std::setlocale(LC_NUMERIC, "C");
    // Text that isn't a number gives 0 from atoi, which becomes 1 frame.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    OpenGL::theVRApp = new OpenGL::CVRApp;
    if (!OpenGL::theVRApp->Create(nullptr)) {
        std::fprintf(stderr, "skyview-bench: no OpenGL context\n");
        return 1;
    }
    double viewFps = 0, plainFps = 0;
    size_t stars = 0;
    {
        BenchView view;
        view.CreateWnd(0, nullptr, 0);
        view.resize(WIDTH, HEIGHT);
        view.show();
        QApplication::processEvents();
        stars = view.m_pStar->m_stars.size();
        viewFps = FramesPerSecond("sky view", view, frames);
        PlainWnd plain;
        plain.resize(WIDTH, HEIGHT);
        plain.show();
        QApplication::processEvents();
        // Copies the stars and planets out of the first view, which must still be alive here. Both
        // windows are destroyed at the end of this block, before theVRApp is deleted.
        plain.Build(*view.m_pStar, *view.m_pSolarSystem);
        plainFps = FramesPerSecond("plain OpenGL", plain, frames);
    }
    delete OpenGL::theVRApp;
    OpenGL::theVRApp = nullptr;
    std::printf("scene: %zu stars, sky box, 8 planets with orbits; %d x %d, %d frames\n", stars, WIDTH, HEIGHT, frames);
    std::printf("sky view:     %8.1f frames/s\n", viewFps);
    std::printf("plain OpenGL: %8.1f frames/s (buffers uploaded once: the limit)\n", plainFps);
    std::printf("ratio:        %8.2f (goal at least 0.80)\n", viewFps / plainFps);
    return 0;
}
