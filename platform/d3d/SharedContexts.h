#pragma once
// Called before the application object is made: every OpenGL window of the
// program shares one context group (so one Direct3D-like device and its
// buffers and textures serve them all), with a compatibility-profile format
// and a depth buffer for the fixed-function pipeline.

#include <QCoreApplication>
#include <QSurfaceFormat>

inline void PrepareSharedOpenGLContexts()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setVersion(2, 1);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
}
