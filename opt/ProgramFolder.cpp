/*
 * Builds the program folder's path from the environment, taking the first variable that is usable;
 * it does not create the folder.
 */
#include "opt/ProgramFolder.h"

#include <cstdlib>

namespace {

CString WithSeparator(CString folder)
{
    // "/opt/k" becomes "/opt/k/", and an empty folder becomes "/".
    if (folder.IsEmpty() || folder[folder.GetLength() - 1] != '/')
        folder += '/';
    return folder;
}

const char* NonEmptyEnv(const char* name)
{
    // A variable that is set but empty counts as unset.
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

CString GetProgramFolder()
{
    if (const char* home = NonEmptyEnv("KELVAR_HOME"))
        return WithSeparator(home);
    // XDG: a relative XDG_DATA_HOME is invalid and ignored.
    const char* data = NonEmptyEnv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return WithSeparator(data) + "KelvarHomeEx/";
    const char* user = NonEmptyEnv("HOME");
    return WithSeparator(user ? user : "/tmp") + ".local/share/KelvarHomeEx/";
}
