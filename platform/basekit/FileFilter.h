#pragma once
// File names and the filters of the file dialogs.

#include "win/String.h"

// "dir/name.ext" -> stem "dir/name" and ext "ext" (no dot, case kept); a
// name without an extension gives the whole path and an empty ext. Dots in
// folder names and a leading dot do not count.
void SplitFileExt(const char* path, CString& stem, CString& ext);
// A file-dialog filter ("text|*.a;*.b|text|*.c||") with the rows whose
// patterns take the path's extension (any case) first, the others after them
// in their order.
CString GetSortFilter(const char* path, const char* filter);
