#pragma once
// The program's named mutex: a lock file in the user's runtime folder, locked
// with flock for as long as the process lives. The system frees the lock when
// the process ends, also after a crash.

#include "win/String.h"

// The instance name of one user's data: base and a digest of the data folder
// (symbolic links resolved), so that another HOME or KELVAR_HOME is another
// user's program and runs beside it.
CString GetInstanceName(const char* base, const char* dataFolder);

// The lock file of that name (in $XDG_RUNTIME_DIR, else in a folder of the
// user's own under the temporary folder).
CString GetInstanceLockPath(const char* name);
// The local socket beside it on which the holder listens for a second start.
CString GetInstanceSocketPath(const char* name);

// Claims the lock for the rest of the process. TRUE when it was free, FALSE
// when it is held already (as a named mutex, also by an earlier claim of this
// process). A lock file that cannot be made at all counts as free: a broken
// runtime folder must not keep the program from starting.
BOOL ClaimSingleInstance(const char* name);
