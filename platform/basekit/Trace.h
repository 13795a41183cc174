#pragma once
// The program's trace: time-stamped lines to stderr and, once LogOpen named
// one, to a log file (the program opens it in the cache folder).

#include "win/String.h"

void AfxTraceTime(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// The log keeps the last lines only: once it passes this size it becomes
// "<path>.1" (replacing the older one) and a new log starts, at the open as
// while the program runs.
constexpr unsigned long long LOG_SIZE_LIMIT = 4ull << 20;

// Opens (appends to) the log file; returns FALSE when it cannot be opened,
// and the trace goes on to stderr alone. limit: see LOG_SIZE_LIMIT.
BOOL LogOpen(const char* path, unsigned long long limit = LOG_SIZE_LIMIT);
void LogClose();

// Silences the stderr copy (tests that expect failures keep their output short).
void LogToStderr(bool on);
