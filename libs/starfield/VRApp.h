#pragma once
// OpenGL::CVRApp (theVRApp): the sky library's application object. It holds a
// context of the program's OpenGL share group on a surface of its own, so the
// group lives as long as the program, whichever sky window exists.

#include "win/Types.h"

#include <memory>

class QWidget;
class QOpenGLContext;
class QOffscreenSurface;

namespace OpenGL {

class CVRApp {
public:
    CVRApp();
    CVRApp(const CVRApp&) = delete;
    CVRApp& operator=(const CVRApp&) = delete;
    virtual ~CVRApp();

    // Non-zero when the context of the group could be made.
    BOOL Create(QWidget* frame);
    BOOL IsReady() const { return m_context != nullptr; }

private:
    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
};

// Made and deleted by the main frame; null before and after.
extern CVRApp* theVRApp;

} // namespace OpenGL
