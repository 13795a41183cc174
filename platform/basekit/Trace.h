#pragma once
// The program's trace: time-stamped lines to stderr and, once LogOpen named
// one, to a log file (the program opens it in the cache folder).

#include "win/String.h"

void AfxTraceTime(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Opens (appends to) the log file; returns FALSE when it cannot be opened,
// and the trace goes on to stderr alone.
BOOL LogOpen(const char* path);
void LogClose();

// Silences the stderr copy (tests that expect failures keep their output short).
void LogToStderr(bool on);
