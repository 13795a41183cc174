#pragma once
// The program folder: where the options and profile files live. It is a
// per-user, writable folder: KELVAR_HOME when set, else
// $XDG_DATA_HOME/KelvarHomeEx/ (~/.local/share/KelvarHomeEx/ by default).

#include "win/String.h"

// The folder with a trailing "/"; read from the environment at each call.
CString GetProgramFolder();
