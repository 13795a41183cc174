#pragma once
// Whole-file writes that a crash cannot tear: every save of a user's file
// goes through here. The new content goes into a temporary file with a
// unique name beside the target, is flushed to the disk and renamed over the
// target, so that at every moment the target holds either the old content or
// the new one, complete. On failure the target is untouched and the temporary
// file is removed.

#include "win/String.h"
#include "win/Types.h"

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

// Writes the bytes as the whole file at path. FALSE on failure, with the
// reason in *error.
BOOL FileBufferWriteAtomic(const char* path, const void* data, size_t size, CString* error = nullptr);

// Several whole files, each written as FileBufferWriteAtomic writes it but
// with one sync of their file system for all of them instead of one sync
// each: a few thousand small files (the pictures of one import) take the
// time of a few. The number of files written; a file that failed is left as
// it was, its reason in *error.
struct ATOMIC_FILE_WRITE {
    std::string path;
    std::string data;
};
size_t FileBuffersWriteAtomic(const std::vector<ATOMIC_FILE_WRITE>& files, CString* error = nullptr);

// The same for writers that stream through a FILE*: AtomicFileOpen gives a
// new temporary file beside path (null on failure); AtomicFileCommit checks
// that every write reached it, syncs, closes and renames it over path;
// AtomicFileAbandon closes and removes it. Each file handed out is ended by
// exactly one of the two.
std::FILE* AtomicFileOpen(const char* path, CString* error = nullptr);
BOOL AtomicFileCommit(std::FILE* file, CString* error = nullptr);
void AtomicFileAbandon(std::FILE* file);

// Every write also removes the temporary files of its own target that an
// earlier write left when its process died: those nobody holds open (a
// writer keeps a lock on its file) and that have not changed for minutes.

// Removes the temporary files that writes to path left behind when their
// process died before the rename, whatever their age (a file still held by
// a writer stays). Call it only while nothing else writes path (when the
// file is first read).
void RemoveStaleAtomicTemps(const char* path);
