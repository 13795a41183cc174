#pragma once
// A frame buffer of a fixed size in a context of the program's shared group,
// the one device of the test program, and pixel helpers.

#include "d3d/D3D9.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <memory>

class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

class GLTestSurface {
public:
    GLTestSurface(int width, int height);
    ~GLTestSurface();
    // The picture as Direct3D's screen shows it: row 0 at the top.
    QImage Image();
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    int m_width, m_height;
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
};

// Made at the first call, with a surface current; kept for the program.
IDirect3DDevice9* TestDevice();

// Each channel within tolerance.
bool SameColour(QColor a, QColor b, int tolerance);
::testing::AssertionResult PixelIs(const QImage& image, int x, int y, QColor expected, int tolerance);
