#include "basekit/Trace.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>

namespace {

struct TraceState {
    std::mutex lock;
    std::FILE* file = nullptr;
    bool toStderr = true;
};

TraceState& State()
{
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
        std::fputs(line.c_str(), s.file);
        std::fflush(s.file);
    }
}

BOOL LogOpen(const char* path)
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    if (s.file)
        std::fclose(s.file);
    s.file = std::fopen(path, "ae");
    return s.file != nullptr;
}

void LogClose()
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    if (s.file)
        std::fclose(s.file);
    s.file = nullptr;
}

void LogToStderr(bool on)
{
    TraceState& s = State();
    std::lock_guard guard(s.lock);
    s.toStderr = on;
}
