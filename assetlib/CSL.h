#pragma once
// GDAL's string lists; used inside assetlib only.

class __attribute__((visibility("hidden"))) CSL {
public:
    // Binds the table, or tells the user "gdal lost" and ends the program.
    static void LoadModule();

    static char** (*SetNameValue)(char** list, const char* name, const char* value);
    static void (*Destroy)(char** list);
    static char** (*Duplicate)(const char* const* list);
};
