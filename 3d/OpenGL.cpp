/*
 * Creates the program's own OpenGL context on an offscreen surface, records what the driver
 * offers, sets the drawing states and builds the bitmap font the windows write with. CreateOpenGL
 * must succeed before CreateEnglish can make glyphs, and CallGlyphs draws nothing until it has.
 * The capability table is one for the whole process and is filled once, from the first context
 * that reports a version. Display lists are shared within a share group but states are not, so
 * each window runs SetupStates in its own context.
 */
#include "3d/OpenGL.h"

#include "basekit/Trace.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QOffscreenSurface>
#include <QPainter>

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdarg>
#include <cstdlib>
#include <vector>

#ifndef GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT
// A gl.h that stops at an early OpenGL version lacks these names; the guards leave the header's
// own definitions alone.
#define GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT 0x84FF
#define GL_TEXTURE_MAX_ANISOTROPY_EXT 0x84FE
#endif
#ifndef GL_MAX_TEXTURE_LOD_BIAS
#define GL_MAX_TEXTURE_LOD_BIAS 0x84FD
#endif
#ifndef GL_POINT_FADE_THRESHOLD_SIZE
#define GL_POINT_FADE_THRESHOLD_SIZE 0x8128
#endif
#ifndef GL_MAX_CUBE_MAP_TEXTURE_SIZE
#define GL_MAX_CUBE_MAP_TEXTURE_SIZE 0x851C
#endif
#ifndef GL_MAX_TEXTURE_UNITS
#define GL_MAX_TEXTURE_UNITS 0x84E2
#endif
#ifndef GL_MULTISAMPLE
#define GL_MULTISAMPLE 0x809D
#endif

COglApp* theOglApp = nullptr;

namespace {

OGL_CAPS& CapsTable()
{
    static OGL_CAPS caps;
    return caps;
}

} // namespace

std::string FormatText(const char* format, va_list args)
{
    if (!format)
        return {};
    // The measuring pass uses up the argument list it is given, so it gets a copy and the original
    // is left for the writing pass.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Zero is an empty text and a negative count a formatting error; both give an empty string.
    if (n <= 0)
        return {};
    // One character more for the terminator vsnprintf writes, cut off again below: "%d" with 42
    // gives n = 2, a buffer of 3 and a text of 2.
    std::string text(size_t(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(size_t(n));
    return text;
}

COpenGL::COpenGL() = default;

COpenGL::~COpenGL() = default;

QSurfaceFormat COpenGL::SetupPixelFormat()
{
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    // Raises the depth to at least 24 bits and keeps a deeper default: 16 becomes 24, 32 stays.
    format.setDepthBufferSize(std::max(24, format.depthBufferSize()));
    return format;
}

int COpenGL::CreateOpenGL()
{
    // A second call keeps the existing context and counts as success.
    if (m_context)
        return TRUE;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(SetupPixelFormat());
    surface->create();
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(SetupPixelFormat());
    // The windows' own contexts share this one's display lists.
    context->setShareContext(QOpenGLContext::globalShareContext());
    // The format and the share context take effect in create(), so both are set before it. On
    // failure the local pointers free everything and the members stay null, so a later call can
    // try again.
    if (!surface->isValid() || !context->create() || !context->makeCurrent(surface.get()))
        return FALSE;
    m_surface = std::move(surface);
    m_context = std::move(context);
    // Runs before SetupStates, which reads the anisotropy limit from the table.
    InitOpenGL();
    SetupStates();
    return TRUE;
}

void COpenGL::InitOpenGL()
{
    OGL_CAPS& c = CapsTable();
    QOpenGLContext* context = QOpenGLContext::currentContext();
    // A version above zero marks the table as filled; without a current context there is nothing
    // to ask.
    if (c.version > 0 || !context)
        return;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // GL_VERSION begins "major.minor", read in the C locale.
    if (version) {
        int major = 0, minor = 0;
        std::sscanf(version, "%d.%d", &major, &minor);
        // The divisor follows the number of digits in the minor version: "4.6" gives 4.6 and
        // "2.12" gives 2.12, where dividing by 10 would give 3.2.
        c.version = float(major) + float(minor) / (minor >= 10 ? 100.0f : 10.0f);
    }
    // Clears errors left by earlier calls. The loop after the queries drops those of names this
    // context does not know; such a query leaves its destination unchanged.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGetFloatv(GL_LINE_WIDTH_RANGE, c.lineWidthRange);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &c.maxTextureSize);
    glGetIntegerv(GL_MAX_MODELVIEW_STACK_DEPTH, &c.maxModelViewStack);
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &c.maxAnisotropy);
    glGetFloatv(GL_MAX_TEXTURE_LOD_BIAS, &c.maxLodBias);
    glGetIntegerv(GL_STENCIL_BITS, &c.stencilBits);
    glGetIntegerv(GL_SAMPLE_BUFFERS, &c.sampleBuffers);
    glGetIntegerv(GL_SAMPLES, &c.samples);
    float pointRange[2] = {0, 0};
    glGetFloatv(GL_POINT_SIZE_RANGE, pointRange);
    c.pointSizeMin = pointRange[0];
    c.pointSizeMax = pointRange[1];
    glGetFloatv(GL_POINT_FADE_THRESHOLD_SIZE, &c.pointFadeThreshold);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &c.maxCubeMapSize);
    glGetIntegerv(GL_MAX_LIGHTS, &c.maxLights);
    while (glGetError() != GL_NO_ERROR) {
    }
    // Keeps what the lookup returns under the function's name, a null result included.
    auto entry = [&](const char* name) { c.entries[name] = context->getProcAddress(name); };
    if (c.version >= 1.2f) {
        entry("glDrawRangeElements");
        // These two limits belong to glDrawRangeElements, so they are asked for only when it was
        // found.
        if (c.entries["glDrawRangeElements"]) {
            glGetIntegerv(GL_MAX_ELEMENTS_INDICES, &c.maxElementsIndices);
            glGetIntegerv(GL_MAX_ELEMENTS_VERTICES, &c.maxElementsVertices);
        }
    }
    for (const char* n : {"glPointParameterfEXT", "glPointParameterfvEXT"})
        entry(n);
    if (c.version >= 1.3f) {
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &c.maxTextureUnits);
        if (c.maxTextureUnits > 0) {
            for (const char* n : {"glActiveTexture", "glActiveTextureARB", "glClientActiveTexture",
                                  "glClientActiveTextureARB", "glMultiTexCoord2f"})
                entry(n);
            // Builds sixteen names, from glMultiTexCoord1sv to glMultiTexCoord4fv.
            for (const char* type : {"sv", "iv", "dv", "fv"})
                for (int k = 1; k <= 4; ++k)
                    entry(("glMultiTexCoord" + std::to_string(k) + type).c_str());
        } else
            c.maxTextureUnits = 1;
    }
    for (const char* n : {"glCompressedTexImage1DARB", "glCompressedTexImage2DARB", "glCompressedTexImage3DARB",
                          "glCompressedTexSubImage3DARB", "glCompressedTexSubImage2DARB",
                          "glCompressedTexSubImage1DARB", "glGetCompressedTexImageARB", "glCompressedTexImage2D"})
        entry(n);
    // Buffer objects became core in OpenGL 1.5. Below that the ARB function is looked up but
    // stored under the plain name, so "glBindBuffer" finds glBindBufferARB there.
    const std::string suffix = c.version >= 1.5f ? "" : "ARB";
    for (const char* n : {"glBindBuffer", "glDeleteBuffers", "glGenBuffers", "glIsBuffer", "glBufferData",
                          "glBufferSubData", "glGetBufferSubData", "glMapBuffer", "glUnmapBuffer",
                          "glGetBufferParameteriv", "glGetBufferPointerv"})
        c.entries[n] = context->getProcAddress((n + suffix).c_str());
    for (const char* n :
         {"glGenQueries", "glDeleteQueries", "glIsQuery", "glBeginQuery", "glEndQuery", "glGetQueryiv",
          "glGetQueryObjectiv", "glGetQueryObjectuiv", "glGenProgramsARB", "glDeleteProgramsARB",
          "glBindProgramARB", "glProgramStringARB", "glProgramLocalParameter4fvARB", "glGetUniformLocationARB",
          "glUniform1fvARB", "glUniform2fvARB", "glUniform3fvARB", "glUniform4fvARB", "glUniform1ivARB",
          "glUniform2ivARB", "glUniform3ivARB", "glUniform4ivARB", "glUniform1iARB", "glCreateShaderObjectARB",
          "glShaderSourceARB", "glCompileShaderARB", "glGetObjectParameterfvARB", "glGetObjectParameterivARB",
          "glGetInfoLogARB", "glCreateProgramObjectARB", "glAttachObjectARB", "glLinkProgramARB",
          "glUseProgramObjectARB", "glDeleteObjectARB", "glValidateProgramARB", "glLockArraysEXT",
          "glUnlockArraysEXT", "glBlendColor", "glBlendEquation", "glBlendFuncSeparate"})
        entry(n);
}

const OGL_CAPS& COpenGL::Caps()
{
    return CapsTable();
}

// Needs a current context. It is run on a fresh one, whose modelview matrix is identity: the light
// directions are transformed by that matrix at the moment they are set.
void COpenGL::SetupStates()
{
    glClearColor(0, 0, 0, 1);
    glShadeModel(GL_SMOOTH);
    glLineWidth(1);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_COLOR_MATERIAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    // A node's scale would change the length of the normals and with it the brightness, so they
    // are brought back to unit length after the transform.
    glEnable(GL_NORMALIZE);
    if (CapsTable().maxAnisotropy > 0)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, CapsTable().maxAnisotropy);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_CULL_FACE);
    // Pushes filled faces slightly back in depth, so that lines lying on a surface are not broken
    // up by it.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.1f, 1.1f);
    const GLfloat modelAmbient[] = {0.2f, 0.2f, 0.2f, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, modelAmbient);
    const GLfloat ambient0[] = {0.1f, 0.1f, 0.1f, 1}, diffuse0[] = {0.7f, 0.7f, 0.7f, 1},
                  direction0[] = {-100.4f, 100.8f, 100.8f, 0};
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    // The fourth component 0 makes this a direction and not a place, so the light comes from
    // infinitely far and the vector's length does not matter.
    glLightfv(GL_LIGHT0, GL_POSITION, direction0);
    const GLfloat ambient1[] = {0.2f, 0.2f, 0.2f, 1}, diffuse1[] = {0.9f, 0.9f, 0.9f, 1},
                  direction1[] = {100.4f, -100.2f, 100.8f, 0};
    glLightfv(GL_LIGHT1, GL_AMBIENT, ambient1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
    glLightfv(GL_LIGHT1, GL_POSITION, direction1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    glEnable(GL_LIGHTING);
    // An enable the context does not know changes nothing but leaves an error flag; it is cleared
    // so that later checks do not meet it.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void COpenGL::DestroyOpenGL()
{
    // The lists can be deleted only while a context that holds them is current.
    if (m_context && m_surface && m_context->makeCurrent(m_surface.get())) {
        if (m_nFontBase)
            glDeleteLists(m_nFontBase, 256);
        m_context->doneCurrent();
    }
    // With the base at 0 CallGlyphs draws nothing, and with the context gone CreateOpenGL can
    // build everything again.
    m_nFontBase = 0;
    m_context.reset();
    m_surface.reset();
}

// Compiles one display list for each of the 256 Latin-1 codes, so that a string can be drawn by
// using its bytes as list numbers. Returns the first list's number, or 0 when there is no context
// or no lists are to be had.
UINT COpenGL::CreateEnglish(const char* face, int height)
{
    if (!m_context || !m_context->makeCurrent(m_surface.get()))
        return 0;
    const GLuint base = glGenLists(256);
    if (!base)
        return 0;
    QFont font(QString::fromLatin1(face ? face : ""));
    font.setPixelSize(std::max(height, 1));
    font.setBold(true);
    font.setStyleStrategy(QFont::PreferAntialias);
    const QFontMetrics metrics(font);
    // The rows below are packed to whole bytes. A glyph 10 wide takes 2 bytes a row, while
    // OpenGL's default alignment of 4 would step 4 bytes and shear the picture.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int code = 0; code < 256; ++code) {
        const QString ch = QString::fromLatin1(QByteArray(1, char(code)));
        // Control codes get an empty bitmap and no advance, so a line break in a text neither
        // shows nor moves the position.
        const int advance = code < 32 ? 0 : metrics.horizontalAdvance(ch);
        // The bitmap is at least one pixel wide even for a character without an advance, as a
        // QImage of zero width is null and cannot be painted on.
        const int w = std::max(advance, 1), h = metrics.height();
        std::vector<GLubyte> bits(size_t((w + 7) / 8 * h), 0);
        if (code >= 32) {
            QImage glyph(w, h, QImage::Format_Grayscale8);
            glyph.fill(0);
            QPainter painter(&glyph);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(0, metrics.ascent(), ch);
            painter.end();
            // Bitmap rows run from the bottom up.
            for (int y = 0; y < h; ++y) {
                const uchar* row = glyph.constScanLine(h - 1 - y);
                // Grey above 110 becomes a set bit, with the leftmost pixel in the highest bit: x
                // = 10 sets 0x20 in the row's second byte.
                for (int x = 0; x < w; ++x)
                    if (row[x] > 110)
                        bits[size_t(y * ((w + 7) / 8) + x / 8)] |= GLubyte(0x80 >> (x % 8));
            }
        }
        glNewList(base + GLuint(code), GL_COMPILE);
        // The origin lies the descent above the bitmap's bottom row, so the raster position is the
        // baseline. The advance then moves it to where the next character starts. The bits are
        // copied into the list at once, so the vector may go.
        glBitmap(w, h, 0, float(metrics.descent()), float(advance), 0, bits.data());
        glEndList();
    }
    m_nFontBase = base;
    return base;
}

// Draws from the current raster position, which the caller sets first, in a context that shares
// the font's lists.
void COpenGL::CallGlyphs(const std::string& text) const
{
    if (!m_nFontBase || text.empty())
        return;
    // The list bit saves the list base as well, so the caller's own lists are not disturbed.
    glPushAttrib(GL_ENABLE_BIT | GL_LIST_BIT);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glListBase(m_nFontBase);
    // Each byte is added to the list base: 'A', code 65, calls list base + 65. Read as unsigned,
    // codes from 128 up reach the upper half of the font.
    glCallLists(GLsizei(text.size()), GL_UNSIGNED_BYTE, text.data());
    glPopAttrib();
}

void COpenGL::TextOutA(int x, int y, int viewWidth, int viewHeight, int fontHeight, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatText(format, args);
    va_end(args);
    if (text.empty())
        return;
    // Both matrices are replaced for the text and put back after it, but the matrix mode is left
    // at modelview whatever it was before.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, viewWidth, 0, viewHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    // Turns a distance from the top into OpenGL's from the bottom: in a view 200 high with a 16
    // pixel font, y = 10 becomes 174.
    glRasterPos2i(x, viewHeight - y - fontHeight);
    CallGlyphs(text);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

// The point goes through the current matrices, so the text moves with the scene while its glyphs
// keep their pixel size.
void COpenGL::TextOutA(float x, float y, float z, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = FormatText(format, args);
    va_end(args);
    if (text.empty())
        return;
    // The glyphs start at the point itself.
    glRasterPos3f(x, y, z);
    CallGlyphs(text);
}

void COpenGL::PrintSysinfo(FILE* file)
{
    if (!file || !m_context || !m_context->makeCurrent(m_surface.get()))
        return;
    auto text = [](GLenum name) {
        const GLubyte* s = glGetString(name);
        // glGetString may return null, which must not reach the %s below.
        return s ? reinterpret_cast<const char*>(s) : "";
    };
    std::fprintf(file, "*** OpenGL ***");
    std::fprintf(file, "\nVersion: %s", text(GL_VERSION));
    std::fprintf(file, "\nVender : %s", text(GL_VENDOR));
    std::fprintf(file, "\nRenderer : %s", text(GL_RENDERER));
    // Leaves no context current, so OpenGL calls after this need one made current again.
    m_context->doneCurrent();
}

COglApp::COglApp() = default;

COglApp::~COglApp()
{
    AfxTraceTime("oglapp exit");
}

BOOL COglApp::Create(QWidget*)
{
    if (!CreateOpenGL())
        return FALSE;
    // The result is not checked: without the font the context still serves and texts are left out.
    // The size must match the 16 that COglWindow::TextOutA subtracts.
    CreateEnglish("Arial", 16);
    return TRUE;
}
