/*
 * Makes one OpenGL context on an offscreen surface, sharing with Qt's global context. Sky windows
 * check it through IsReady before they are created.
 */
#include "starfield/VRApp.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace OpenGL {

CVRApp* theVRApp = nullptr;

CVRApp::CVRApp() = default;
CVRApp::~CVRApp() = default;

BOOL CVRApp::Create(QWidget*)
{
    // A second call keeps the existing context and succeeds.
    if (m_context)
        return TRUE;
    // Without Qt's global context the sky windows would not share with it.
    QOpenGLContext* group = QOpenGLContext::globalShareContext();
    if (!group)
        return FALSE;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(QSurfaceFormat::defaultFormat());
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->setShareContext(group);
    if (!surface->isValid() || !context->create())
        return FALSE;
    // Stored only once both work, so a failed Create leaves IsReady false.
    m_surface = std::move(surface);
    m_context = std::move(context);
    return TRUE;
}

} // namespace OpenGL
