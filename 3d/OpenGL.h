#pragma once
// COpenGL: the one OpenGL context the model windows share (a context of the
// program's share group on a surface of its own), its default states and
// lights, its capability table and extension entry points, and a bitmap
// font of the codes 0 to 255 for text over a frame. COglApp (theOglApp) is
// the program's owner of it.

#include "win/Types.h"

#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

class QWidget;
class QOffscreenSurface;

// Filled once a process by InitOpenGL.
struct OGL_CAPS {
    float version = 0;
    float lineWidthRange[2] = {0, 0};
    int maxTextureSize = 0, maxModelViewStack = 0, maxLights = 0, maxCubeMapSize = 0;
    float maxAnisotropy = 0, maxLodBias = 0;
    int stencilBits = 0, sampleBuffers = 0, samples = 0;
    float pointSizeMin = 0, pointSizeMax = 0, pointFadeThreshold = 0;
    int maxElementsIndices = 0, maxElementsVertices = 0, maxTextureUnits = 1;
    // Every entry point looked up, null when the driver lacks it.
    std::map<std::string, QFunctionPointer> entries;
};

class COpenGL {
public:
    COpenGL();
    COpenGL(const COpenGL&) = delete;
    COpenGL& operator=(const COpenGL&) = delete;
    virtual ~COpenGL();

    QOpenGLContext* GetRC() const { return m_context.get(); }
    UINT TextEnglish() const { return m_nFontBase; }
    // RGBA, double buffered, a depth buffer of at least 24 bits.
    static QSurfaceFormat SetupPixelFormat();
    // Makes the context (current on its own surface), the capability table
    // and the default states. Nonzero when the context exists.
    int CreateOpenGL();
    // Reads the capability table; once a process.
    static void InitOpenGL();
    static const OGL_CAPS& Caps();
    // The states and lights every model window draws with, in the context
    // that is current.
    static void SetupStates();
    void DestroyOpenGL();
    // 256 display lists with the bitmap glyphs of the codes 0 to 255 in a
    // bold face of that pixel height; the first list.
    UINT CreateEnglish(const char* face, int height);
    // Text at (x, y) from the top left of a view of that size.
    void TextOutA(int x, int y, int viewWidth, int viewHeight, int fontHeight, const char* format, ...)
        __attribute__((format(printf, 7, 8)));
    // Text at the point (x, y, z) of the model-view space.
    void TextOutA(float x, float y, float z, const char* format, ...) __attribute__((format(printf, 5, 6)));
    void PrintSysinfo(FILE* file);

    // Draws the glyphs of the text at the current raster position.
    void CallGlyphs(const std::string& text) const;

protected:
    int SetLogicalPalette() { return TRUE; } // true-colour surfaces have no palette

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    UINT m_nFontBase = 0;
};

class COglApp : public COpenGL {
public:
    COglApp();
    ~COglApp() override;
    // The context, and the font of "Arial" at 16 pixels. Nonzero on success.
    BOOL Create(QWidget* frame);
};

// Made and deleted by the main frame; null before and after.
extern COglApp* theOglApp;

// printf-style text without a length limit.
std::string FormatText(const char* format, va_list args);
