#pragma once
// FreeImage, bound at run time; GetBitmap loads an image ready for an OpenGL
// texture. FreeImage.h gives callers the format codes (FIF_PNG, ...).

struct FIBITMAP;

class FreeImage {
public:
    // Binds the table, or tells the user "FreeImage losted" and ends the program.
    static void LoadModule();

    // Loads an image and fits it to the current OpenGL context's textures: no
    // side above GL_MAX_TEXTURE_SIZE, and powers of two when the context lacks
    // GL_ARB_texture_non_power_of_two. Width, height and bits per pixel are
    // those of the returned image; the caller frees it with Unload. Without a
    // current context the image is returned as loaded.
    static FIBITMAP* GetBitmap(const char* path, int& width, int& height, int& bpp);
    // The same with the texture limits given (maxTextureSize <= 0: no limit).
    static FIBITMAP* GetBitmap(const char* path, int& width, int& height, int& bpp, int maxTextureSize,
                               bool anySizeTextures);
    // The texture size for an image of w x h under those limits.
    static void FitTextureSize(int& width, int& height, int maxTextureSize, bool anySizeTextures);

    static int (*GetFileType)(const char* path, int size);          // FREE_IMAGE_FORMAT, -1 unknown
    static int (*GetFIFFromFilename)(const char* path);             // -1 when no format claims the name
    static int (*FIFSupportsReading)(int format);
    static FIBITMAP* (*Load)(int format, const char* path, int flags);
    static void (*Unload)(FIBITMAP* bitmap);
    static unsigned (*GetWidth)(FIBITMAP* bitmap);
    static unsigned (*GetHeight)(FIBITMAP* bitmap);
    static unsigned (*GetBPP)(FIBITMAP* bitmap);
    static FIBITMAP* (*Rescale)(FIBITMAP* bitmap, int width, int height, int filter);
    static unsigned char* (*GetBits)(FIBITMAP* bitmap);
};
