#pragma once
// VTFLib (Valve texture files), bound at run time. No library of it ships
// with the system: the binder then tells the user and ends the program.

class VTF {
public:
    // Binds the table, or tells the user "VTFLib losted" and ends the program.
    static void LoadModule();

    static unsigned char (*Initialize)();
    static void (*Shutdown)();
    static const char* (*GetVersionString)();
    static const char* (*GetLastError)();
    static unsigned char (*CreateImage)(unsigned int* image);
    static void (*DeleteImage)(unsigned int image);
    static unsigned char (*BindImage)(unsigned int image);
    static unsigned char (*ImageLoad)(const char* path, unsigned char headerOnly);
    static unsigned int (*ImageGetWidth)();
    static unsigned int (*ImageGetHeight)();
    static unsigned int (*ImageGetDepth)();
    static unsigned int (*ImageGetSize)();
    static int (*ImageGetFormat)();
    static unsigned char (*ImageConvertToRGBA8888)(unsigned char* source, unsigned char* dest, unsigned int width,
                                                   unsigned int height, int sourceFormat);
    static unsigned char* (*ImageGetData)(unsigned int frame, unsigned int face, unsigned int slice,
                                          unsigned int mipmapLevel);
};
