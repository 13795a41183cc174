#pragma once
// Whole-file writes that a crash cannot tear: the options and profile files
// are written through here.

#include "win/String.h"
#include "win/Types.h"

#include <cstddef>

// Writes the bytes into a new file beside path, flushes it to the disk and
// renames it over path, so that at every moment path holds either the old
// content or the new one, complete. On failure path is untouched, the
// temporary file is removed, and the reason is put into *error.
BOOL FileBufferWriteAtomic(const char* path, const void* data, size_t size, CString* error = nullptr);

// Removes the temporary files that writes to path left behind when their
// process died before the rename. Call it only while nothing else writes path
// (when the file is first read).
void RemoveStaleAtomicTemps(const char* path);
