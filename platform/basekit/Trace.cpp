/*
 * Builds one stamped line per call and writes it to stderr and to the open log file, each of which
 * can be turned off while the program runs. All threads share one state under one lock; a line is
 * formatted before the lock is taken, so waiting threads are held up by the writing alone. The
 * size is counted along with the writes, so the limit is checked without asking the file system
 * for each line.
 */
#include "basekit/Trace.h"

#include "basekit/Handles.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <string>
#include <sys/stat.h>

namespace {

struct TraceState {
    std::mutex lock;
    FilePtr file;
    std::string path;
    unsigned long long limit = LOG_SIZE_LIMIT;
    unsigned long long size = 0;
    bool toStderr = true;
};

TraceState& State()
{
    // Built at first use, so a trace from another static object's constructor already finds it.
    static TraceState s;
    return s;
}

std::string Stamp()
{
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    const int ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char name[16] = "?";
    pthread_getname_np(pthread_self(), name, sizeof name);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%03d [%s] ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms, name);
    return buf;
}

// Under the state's lock: the log past its limit becomes "<path>.1", and a
// new one starts.
void OpenLog(TraceState& s)
{
    struct stat st {};
    if (s.limit && ::stat(s.path.c_str(), &st) == 0 && (unsigned long long)st.st_size >= s.limit)
        std::rename(s.path.c_str(), (s.path + ".1").c_str());
    // Append mode keeps the earlier lines of a log that was not moved away; the e flag keeps
    // programs started from this one from inheriting the file.
    s.file.reset(std::fopen(s.path.c_str(), "ae"));
    s.size = s.file && ::stat(s.path.c_str(), &st) == 0 ? (unsigned long long)st.st_size : 0;
}

} // namespace

void AfxTraceTime(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string line = Stamp() + FormatCLocale(fmt, args);
    va_end(args);
    if (line.empty() || line.back() != '\n')
        line += '\n';
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    if (s.toStderr)
        std::fputs(line.c_str(), stderr);
    if (s.file) {
        std::fputs(line.c_str(), s.file.get());
        // Flushed line by line, so the log holds everything up to the last call if the program
        // crashes.
        std::fflush(s.file.get());
        s.size += line.size();
        if (s.limit && s.size >= s.limit) {
            s.file.reset();
            OpenLog(s);
        }
    }
}

BOOL LogOpen(const char* path, unsigned long long limit)
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    s.file.reset();
    s.path = path ? path : "";
    s.limit = limit;
    OpenLog(s);
    return s.file != nullptr;
}

void LogClose()
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    // The path and the limit stay as they were, and tracing to stderr is not affected.
    s.file.reset();
}

void LogToStderr(bool on)
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    s.toStderr = on;
}
