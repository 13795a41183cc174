#pragma once
// GDAL's common portability functions, bound at run time from the GDAL library
// the program was built against (gdal.h and its friends are for .cpp files).

#include <cstddef>

class CPL {
public:
    // Binds the table, or tells the user "gdal lost" and ends the program.
    static void LoadModule();

    static void (*Free)(void* p);
    static void* (*Malloc)(size_t size);
    static void (*ErrorReset)();
    static int (*GetLastErrorType)();              // CPLErr
    static const char* (*GetLastErrorMsg)();
    static void (*SetConfigOption)(const char* key, const char* value);
};
