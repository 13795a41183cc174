#pragma once
// File, path, number, text and clipboard helpers, and the two hooks through
// which every library reads the program's scrambled data files.
//
// Paths use '/'; the name helpers also take '\' as a separator, for names that
// come from Windows files (archive entries, stored paths).

#include "win/String.h"
#include "win/Types.h"

#include <cstddef>

class QWidget;

// Writes the buffer as the whole file through FileBufferWriteAtomic: the old
// file stays whole when the write fails. Non-zero on success.
BOOL FileBufferWrite(const void* buffer, size_t length, const char* path);

// The program folder, with a trailing '/': a per-user, writable folder,
// KELVAR_HOME when set, else $XDG_DATA_HOME/KelvarHomeEx/
// (~/.local/share/KelvarHomeEx/ by default). Read from the environment at
// each call, so the data loader can ask before anything else is set up.
CString GetProgramFolder();
// Makes every missing folder of the path up to its last '/': a folder is
// given with its trailing '/' (as the program keeps its folders), and the
// name after the last '/' of a file path is left alone ("a/b/x.png" makes
// a/b). Non-zero when that folder exists afterwards.
BOOL CreatePath(const char* path);
// Removes a folder with everything in it (or a file). Non-zero on success,
// also when there was nothing to remove.
BOOL DeletePath(const char* path);
// Moves a file, replacing the target. Non-zero on success.
BOOL RenameFile(const char* from, const char* to);

// "dir/name.ext" -> "ext" (no dot, case kept), "name.ext", "name".
CString GetFileExt(const char* path);
CString GetFileName(const char* path);
CString GetFileTitle(const char* path);

// Modal folder picker starting at folder; on a choice writes it back with a
// trailing '/' (as the program keeps its folders) and returns non-zero;
// Cancel leaves folder as it was.
BOOL BrowseFolder(CString& folder, const char* title, QWidget* owner);

// Free bytes for this user on the volume of path; 0 when path cannot be read.
// (Not the Win32 function of that name: one path in, the byte count out.)
ULONGLONG GetDiskFreeSpaceA(const char* path);

// Decimal text that atof (in the C locale) and PROJ read back: the shortest
// text that reads back the same value, never an exponent, always a '.'.
CString FloatToString(double value);
CString FloatToString(float value);
// Six decimals at most, trailing zeros and a trailing '.' dropped
// (1.25 -> "1.25", 2 -> "2", 0.1f -> "0.1").
CString FloatToString_Zero(double value);

// Code page 936 bytes <-> UTF-8. Text in memory is already UTF-8: these are
// for the edges only, where bytes in GBK come in or must go out.
CString ConvertGBKToUtf8(const char* gbk);
CString ConvertUtf8ToGBK(const char* utf8);
// The text as a query value of a URL: its UTF-8 bytes, every byte other
// than letters, digits and "-._~" written as %XX.
CString ConvertGBKToUtf8URL(const char* text);

// The system clipboard's text. Non-zero on success; empty text when there is none.
BOOL CopyTextToClipboard(const char* text);
CString GetTextFromClipboard();

// The one argument a restarted instance gets (the program waits for its old
// instance to end when it sees it).
constexpr const char* KELVAR_RESTART_TOKEN = "5E0A1C7D93B24F6E8A1D0C35B7F29E41";
// Starts the program again with the restart token and asks the running one to
// quit (its ordinary shut-down runs). Non-zero when the new process started.
BOOL RebootMyself();

// Filled by the main program's loader before anything else runs.
// LoadCryptData: the unscrambled content of a data file, malloc'ed, followed
// by one zero byte, or null when the file is missing or empty; length (may be
// null) receives the content's length. The caller frees it with free().
// LoadCryptFile: unscrambles the data file into path; 1 on success, 0 otherwise.
// Until the loader fills them, they report every file missing.
using LOADCRYPTDATA = void* (*)(const char* name, size_t* length);
using LOADCRYPTFILE = int (*)(const char* name, const char* path);
extern LOADCRYPTDATA LoadCryptData;
extern LOADCRYPTFILE LoadCryptFile;
