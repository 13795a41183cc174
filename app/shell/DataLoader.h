#pragma once
// The loader of the program's scrambled data files ("<name>.kwp" in the
// program folder): the file is the plain content with byte i combined by
// exclusive or with byte (i mod 368) of the scramble table. The scrambling
// hides the files from casual reading only; it protects nothing.

#include "win/String.h"

#include <cstddef>
#include <functional>

constexpr size_t SCRAMBLE_TABLE_SIZE = 368;
constexpr const char* DATA_FILE_EXTENSION = ".kwp";

// Scrambles (or, the same operation, unscrambles) size bytes in place that
// start at offset first of a data file.
void ScrambleBytes(BYTE* data, size_t size, size_t first = 0);

// The unscrambled content of "<name>.kwp" in a malloc'd buffer one byte longer
// than the file, that byte 0; null when the file cannot be opened or read
// whole, or is empty. length (when given) receives the content's length, 0
// with a null result. The caller frees it with free(). Installed as
// LoadCryptData.
void* ReadScrambledData(const char* name, size_t* length = nullptr);

// Unscrambles "<name>.kwp" into the file path (created or truncated). 1 when
// the whole content was written (an empty data file gives an empty target), 0
// when a file cannot be opened, read or written; a failed target is removed.
// Installed as LoadCryptFile.
int WriteScrambledFile(const char* name, const char* path);

// The installed data folder the program folder is seeded from (with its
// separator). Once set, a data file of the program folder that differs from
// the installed one of its name fails the loaders' check: it is kept as
// "<name>.kwp.bad", copied again from the installed one and the user told
// (once a session a file). Empty: no check (a missing data file is the
// callers' to handle either way).
void SetInstalledDataFolder(const char* folder);
constexpr const char* DATA_FILE_RESTORED =
    "数据文件 %s 已损坏, 已从安装目录重新复制; 原文件已另存为 %s.";
constexpr const char* DATA_FILE_NOT_RESTORED = "数据文件 %s 已损坏, 无法从安装目录 %s 重新复制: %s";

// Stores the two loaders into basekit's hooks, then claims the single-instance
// lock of that name. 0 when no other process holds it; 1 when one does, after
// refused was called (when given) and the message was shown in an OK message
// box.
int InstallDataLoaders(const char* mutexName, const char* message, const std::function<void()>& refused = {});
