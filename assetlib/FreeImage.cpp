/*
 * Binds FreeImage at run time and loads image files as bitmaps sized for OpenGL textures. The
 * short GetBitmap reads the limits of the current context and passes them to the long one, which
 * binds the table, loads the file, asks FitTextureSize for the target size and rescales only if
 * that differs.
 */
#include "assetlib/FreeImage.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"
#include "basekit/Trace.h"

#include <FreeImage.h>

#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>

int (*FreeImage::GetFileType)(const char*, int) = nullptr;
int (*FreeImage::GetFIFFromFilename)(const char*) = nullptr;
int (*FreeImage::FIFSupportsReading)(int) = nullptr;
FIBITMAP* (*FreeImage::Load)(int, const char*, int) = nullptr;
void (*FreeImage::Unload)(FIBITMAP*) = nullptr;
unsigned (*FreeImage::GetWidth)(FIBITMAP*) = nullptr;
unsigned (*FreeImage::GetHeight)(FIBITMAP*) = nullptr;
unsigned (*FreeImage::GetBPP)(FIBITMAP*) = nullptr;
FIBITMAP* (*FreeImage::Rescale)(FIBITMAP*, int, int, int) = nullptr;
unsigned char* (*FreeImage::GetBits)(FIBITMAP*) = nullptr;

namespace {

const auto forEachFreeImageEntry = [](auto fn) {
    KELVAR_BIND_ENTRY(fn, FreeImage::GetFileType, FreeImage_GetFileType);
    KELVAR_BIND_ENTRY(fn, FreeImage::GetFIFFromFilename, FreeImage_GetFIFFromFilename);
    KELVAR_BIND_ENTRY(fn, FreeImage::FIFSupportsReading, FreeImage_FIFSupportsReading);
    KELVAR_BIND_ENTRY(fn, FreeImage::Load, FreeImage_Load);
    KELVAR_BIND_ENTRY(fn, FreeImage::Unload, FreeImage_Unload);
    KELVAR_BIND_ENTRY(fn, FreeImage::GetWidth, FreeImage_GetWidth);
    KELVAR_BIND_ENTRY(fn, FreeImage::GetHeight, FreeImage_GetHeight);
    KELVAR_BIND_ENTRY(fn, FreeImage::GetBPP, FreeImage_GetBPP);
    KELVAR_BIND_ENTRY(fn, FreeImage::Rescale, FreeImage_Rescale);
    KELVAR_BIND_ENTRY(fn, FreeImage::GetBits, FreeImage_GetBits);
};

} // namespace

void FreeImage::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // GetFileType is the mark of a bound table. The lock's block ends before LibraryLost is
        // called.
        if (GetFileType || assetlib_binding::BindLibrary(KELVAR_FREEIMAGE_LIBRARY, forEachFreeImageEntry))
            return;
    }
    assetlib_binding::LibraryLost("FreeImage losted");
}

// Clamps first, then rounds to powers of two, each side on its own, so the proportions can change:
// 5000 x 300 with a limit of 4096 becomes 4096 x 300, then 4096 x 256. Both sides must be at least
// 1, as the logarithm of 0 has no usable value; GetBitmap turns away empty images before it calls
// this.
void FreeImage::FitTextureSize(int& width, int& height, int maxTextureSize, bool anySizeTextures)
{
    if (maxTextureSize > 0) {
        if (width > maxTextureSize)
            width = maxTextureSize;
        if (height > maxTextureSize)
            height = maxTextureSize;
    }
    if (!anySizeTextures) {
        // The power of two nearest in logarithm: 300 gives 256, 384 gives 512.
        width = 1 << int(std::log2(double(width)) + 0.5);
        height = 1 << int(std::log2(double(height)) + 0.5);
    }
}

FIBITMAP* FreeImage::GetBitmap(const char* path, int& width, int& height, int& bpp)
{
    // The limits of the caller's current OpenGL context. Without one there is
    // nothing to fit to (GL would report a limit of 0), and the image stays
    // as loaded.
    int maxTextureSize = 0;
    bool anySize = true;
    if (QOpenGLContext* context = QOpenGLContext::currentContext()) {
        context->functions()->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
        anySize = context->hasExtension("GL_ARB_texture_non_power_of_two");
    } else {
        AfxTraceTime("GetBitmap %s: no current OpenGL context, image kept as loaded", path);
    }
    return GetBitmap(path, width, height, bpp, maxTextureSize, anySize);
}

// Returns null when the format is unknown or unreadable, the load fails, the image is empty or the
// rescaling fails. The output sizes may already have been written by then, so they count only with
// a non-null result.
FIBITMAP* FreeImage::GetBitmap(const char* path, int& width, int& height, int& bpp, int maxTextureSize,
                               bool anySizeTextures)
{
    LoadModule();
    // The file's leading bytes decide the format; the extension is asked only when they are not
    // recognised.
    int format = GetFileType(path, 0);
    if (format == FIF_UNKNOWN)
        format = GetFIFFromFilename(path);
    if (format == FIF_UNKNOWN || !FIFSupportsReading(format))
        return nullptr;
    FIBITMAP* loaded = Load(format, path, 0);
    if (!loaded)
        return nullptr;
    width = int(GetWidth(loaded));
    height = int(GetHeight(loaded));
    if (width == 0 || height == 0) {
        Unload(loaded);
        return nullptr;
    }
    bpp = int(GetBPP(loaded));

    const int loadedWidth = width, loadedHeight = height;
    FitTextureSize(width, height, maxTextureSize, anySizeTextures);
    if (width == loadedWidth && height == loadedHeight)
        return loaded;
    FIBITMAP* rescaled = Rescale(loaded, width, height, FILTER_BICUBIC);
    // Rescale makes a new bitmap and leaves its input alone, so the loaded one is released here
    // whether or not rescaling worked.
    Unload(loaded);
    // Rescaling can change the depth, for instance of palette images, so it is read again.
    if (rescaled)
        bpp = int(GetBPP(rescaled));
    return rescaled;
}
