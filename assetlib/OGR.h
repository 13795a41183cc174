#pragma once
// GDAL's vector drivers, bound at run time.

class OGR {
public:
    using DriverH = void*;

    // Binds the table, or tells the user "gdal lost" and ends the program.
    static void LoadModule();

    static void (*RegisterAll)();
    static int (*GetDriverCount)();
    static DriverH (*GetDriver)(int index);
    static const char* (*GetDriverName)(DriverH driver);
};
