/*
 * Gives the Direct3D tests an offscreen OpenGL target, a device and colour checks with a
 * tolerance. A GLTestSurface makes its context current and leaves its frame buffer bound, so later
 * drawing lands there until Image() reads it back. The device is one static object, so its state
 * carries over from surface to surface.
 */
#include "GLTestSurface.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>

#include <cstdlib>

GLTestSurface::GLTestSurface(int width, int height)
    : m_width(width), m_height(height), m_surface(std::make_unique<QOffscreenSurface>()),
      m_context(std::make_unique<QOpenGLContext>())
{
    m_surface->setFormat(QSurfaceFormat::defaultFormat());
    m_surface->create();
    m_context->setFormat(QSurfaceFormat::defaultFormat());
    // Sharing lets textures and buffers made under one context be used in another, as the device
    // outlives a single surface.
    m_context->setShareContext(QOpenGLContext::globalShareContext());
    // On failure m_fbo stays null, and Image() then returns a null image.
    if (!m_context->create() || !m_context->makeCurrent(m_surface.get()))
        return;
    QOpenGLFramebufferObjectFormat format;
    format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
    m_fbo = std::make_unique<QOpenGLFramebufferObject>(width, height, format);
    m_fbo->bind();
    m_context->functions()->glViewport(0, 0, width, height);
}

// The frame buffer object is deleted while its context is current, as OpenGL needs.
GLTestSurface::~GLTestSurface()
{
    if (m_context->makeCurrent(m_surface.get()))
        m_fbo.reset();
    m_context->doneCurrent();
}

QImage GLTestSurface::Image()
{
    if (!m_fbo)
        return {};
    if (TestDevice())
        TestDevice()->LeaveOpenGLDefaults();
    m_context->functions()->glFinish();
    // The flip puts row 0 at the top, as the tests' pixel positions expect.
    return m_fbo->toImage(true).convertToFormat(QImage::Format_RGB32);
}

// Created on the first call; a null result is kept too, and creation is not tried again.
IDirect3DDevice9* TestDevice()
{
    static IDirect3DDevice9* device = IDirect3DDevice9::Create();
    return device;
}

// Compares red, green and blue each on its own; alpha is ignored.
bool SameColour(QColor a, QColor b, int tolerance)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

::testing::AssertionResult PixelIs(const QImage& image, int x, int y, QColor expected, int tolerance)
{
    const QColor got = image.pixelColor(x, y);
    if (SameColour(got, expected, tolerance))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is (" << got.red() << ", "
                                         << got.green() << ", " << got.blue() << "), expected (" << expected.red()
                                         << ", " << expected.green() << ", " << expected.blue() << ") within "
                                         << tolerance;
}
