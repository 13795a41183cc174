#pragma once
// The program's own settings that are not part of its stored formats (the
// dock layout, the last picture picked, ...): the Windows profile key
// "Kestsoft" of the application, here one INI file in the user's
// configuration folder, ~/.config/Kestsoft/<application name>.ini. Every such
// setting of the program goes through here, so that there is one file.

#include <QSettings>

#include <memory>

std::unique_ptr<QSettings> OpenAppProfile();

// A number of a section of that file; def when it holds none.
double GetProfileDouble(const char* section, const char* key, double def);
// Non-zero when written.
int WriteProfileDouble(const char* section, const char* key, double value);
