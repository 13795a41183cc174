/*
 * Fetches http and https addresses with libcurl, either into a caller's buffer or into a file. The
 * buffer calls share GetWebDataImpl, where libcurl feeds WriteToSink; the file download writes to
 * a temporary file beside the target and renames it once it is complete and flushed. Both paths
 * take the current proxy and the shared timeouts when a transfer is set up. A result is a byte
 * count, or negative for a failure: a WEB_ERR code or the HTTP status with its sign turned. The
 * download with an expected size wraps the other one and reports to the dialog and the status bar.
 */
#include "webfetch/WebData.h"
#include "webfetch/Proxy.h"
#include "webfetch/NetStatusBar.h"

#include "basekit/DlgProgress.h"
#include "basekit/FileUtil.h"
#include "basekit/Trace.h"
#include "win/WindowMessage.h"

#include <curl/curl.h>

#include <atomic>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

// Atomic, as they may be set while other threads fetch. A transfer copies them at its start, so a
// change reaches only later ones.
std::atomic<int> g_connectMs{10000};
std::atomic<int> g_totalMs{30000};

void GlobalInit()
{
    static std::once_flag once;
    // A second thread arriving during the first call waits here until libcurl is ready.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
    char* buf;
    size_t size;
    size_t used = 0;
    bool overflow = false;
};

size_t WriteToSink(char* data, size_t one, size_t count, void* user)
{
    Sink* sink = static_cast<Sink*>(user);
    const size_t n = one * count;
    // Compared with the room left, which cannot wrap since used never exceeds size. With 1000
    // bytes of room and 900 used, a block of 200 is refused whole and nothing of it is copied.
    if (n > sink->size - sink->used) {
        sink->overflow = true;
        return 0; // stops the transfer
    }
    std::memcpy(sink->buf + sink->used, data, n);
    sink->used += n;
    return n;
}

struct FileDeleter {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileDeleter>;

// A long, because the variadic curl_easy_setopt reads this option as one.
constexpr long DOWNLOAD_BLOCK = 102400;

struct FileSink {
    std::FILE* file;
    // The caller's function, not a copy; it has to outlive the transfer and may be empty.
    const DOWNLOAD_PROGRESS* progress;
    long long total = 0;
    bool stopped = false;
    bool writeFailed = false;
};

size_t WriteToFile(char* data, size_t one, size_t count, void* user)
{
    FileSink* sink = static_cast<FileSink*>(user);
    const size_t n = one * count;
    // The flag keeps a failed write apart from a stop asked for by the caller, since both end the
    // transfer with a return of 0.
    if (std::fwrite(data, 1, n, sink->file) != n) {
        sink->writeFailed = true;
        return 0;
    }
    sink->total += (long long)n;
    // The block is already in the file and in the total when the caller hears of it.
    if (*sink->progress && !(*sink->progress)(sink->total, int(n))) {
        sink->stopped = true;
        return 0;
    }
    return n;
}

// Aborts a transfer that waits for data once the caller stopped.
int CheckStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    FileSink* sink = static_cast<FileSink*>(user);
    // The block size 0 tells the caller's function that this is only a question whether to go on,
    // with no new data.
    if (*sink->progress && !(*sink->progress)(sink->total, 0)) {
        sink->stopped = true;
        return 1;
    }
    return 0;
}

} // namespace

void SetWebTimeout(int connectMs, int totalMs)
{
    // A value of zero or less keeps the old one, so either limit can be changed alone.
    if (connectMs > 0)
        g_connectMs = connectMs;
    if (totalMs > 0)
        g_totalMs = totalMs;
}

void GetWebTimeout(int& connectMs, int& totalMs)
{
    connectMs = g_connectMs;
    totalMs = g_totalMs;
}

namespace {

// Ends a transfer once its caller's stop says so.
int AskStop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* stop = static_cast<const std::function<bool()>*>(user);
    return (*stop)() ? 1 : 0;
}

int GetWebDataImpl(const char* url, char* buf, int size, const char* const* headers, int* retryAfter,
                   const std::function<bool()>* stop);

} // namespace

int GetWebData(const char* url, char* buf, int size, const char* const* headers, int* retryAfter)
{
    return GetWebDataImpl(url, buf, size, headers, retryAfter, nullptr);
}

int GetWebDataUntil(const char* url, char* buf, int size, const std::function<bool()>& stop)
{
    // An empty function becomes null, because AskStop would throw on calling it.
    return GetWebDataImpl(url, buf, size, nullptr, nullptr, stop ? &stop : nullptr);
}

namespace {

int GetWebDataImpl(const char* url, char* buf, int size, const char* const* headers, int* retryAfter,
                   const std::function<bool()>* stop)
{
    // Set before the first return, so -1 stands for "no wait given" on failures too.
    if (retryAfter)
        *retryAfter = -1;
    if (!url || !*url || !buf || size <= 0)
        return WEB_ERR_FAILED;
    GlobalInit();
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return WEB_ERR_FAILED;

    SlistPtr list;
    // The array holds names and values in turn and ends at a null: {"Referer", "x", null} makes
    // one line.
    for (const char* const* h = headers; h && h[0] && h[1]; h += 2) {
        CString line;
        line.Format("%s: %s", h[0], h[1]);
        curl_slist* grown = curl_slist_append(list.get(), line);
        // On failure the old list is untouched and still owned by the smart pointer, which frees
        // it.
        if (!grown)
            return WEB_ERR_FAILED;
        (void)list.release(); // the grown list owns the old nodes
        list.reset(grown);
    }

    Sink sink{buf, size_t(size)};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url);
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Only web addresses: a catalogue entry must not read local files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // The same limit for redirects, or a web server could lead the transfer to another kind of
    // address.
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(g_totalMs));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) KelvarHomeEx");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToSink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    // libcurl does not copy the header list, so it must live until the transfer is over.
    if (list)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    if (stop) {
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AskStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, stop);
        // Progress calls are off by default; without this AskStop would never be called.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    }
    const CString proxy = theProxy.GetCurrentProxy();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.IsEmpty() ? "" : proxy.GetString());

    const CURLcode rc = curl_easy_perform(h);
    // Asked first, because an overflow reaches rc as a plain write error and would be reported as
    // WEB_ERR_FAILED.
    if (sink.overflow)
        return WEB_ERR_TOO_LARGE;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return WEB_ERR_TIMEOUT;
    if (rc != CURLE_OK)
        return WEB_ERR_FAILED;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t wait = 0;
    // Read before the status test, so that a 429 or 503 answer can pass on its wait as well.
    // Without the header libcurl gives 0, and -1 stays.
    if (retryAfter && curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait > 0)
        *retryAfter = wait > 86400 ? 86400 : int(wait); // a day at most, whatever the server says
    // A 404 returns -404; the body of the error page may still have been put into the buffer.
    if (status >= 400)
        return int(-status);
    // No terminating zero is added, so a caller that wants text has to use this length.
    return int(sink.used);
}

} // namespace

int ClearIECache(const char*)
{
    return 1;
}

long long DownloadUrlToFile(const char* url, const char* path, const DOWNLOAD_PROGRESS& progress)
{
    if (!url || !*url || !path || !*path)
        return WEB_ERR_FAILED;
    GlobalInit();
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return WEB_ERR_FAILED;
    // A name of its own: two downloads to one path never write one file.
    std::string tempName = std::string(path) + DOWNLOAD_TEMP_PATTERN;
    // Puts the chosen name into tempName in place; the suffix length tells it which characters at
    // the end to leave alone.
    const int fd = ::mkostemps(tempName.data(), int(std::strlen(DOWNLOAD_TEMP_SUFFIX)), O_CLOEXEC);
    if (fd < 0)
        return WEB_ERR_FAILED;
    ::fchmod(fd, 0644); // as a file the program makes, not a private one
    const CString temp(tempName);
    long long result = WEB_ERR_FAILED;
    bool stopped = false;
    {
        FilePtr file(::fdopen(fd, "wb"));
        // Once fdopen succeeds the FILE owns the descriptor and closes it; only here must it be
        // closed by hand.
        if (!file) {
            ::close(fd);
            DeletePath(temp);
            return WEB_ERR_FAILED;
        }
        FileSink sink{file.get(), &progress};
        CURL* h = curl.get();
        curl_easy_setopt(h, CURLOPT_URL, url);
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // An error status ends the transfer before its page is written.
        curl_easy_setopt(h, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMs));
        // A large file may take long: only a stalled one times out.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // Whole seconds: 30000 ms gives 30. A limit under 1000 ms would give 0, which turns the
        // stall check off, hence at least 1.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long(std::max(1, g_totalMs / 1000)));
        curl_easy_setopt(h, CURLOPT_BUFFERSIZE, DOWNLOAD_BLOCK);
        curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) KelvarHomeEx");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToFile);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, CheckStop);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        const CString proxy = theProxy.GetCurrentProxy();
        curl_easy_setopt(h, CURLOPT_PROXY, proxy.IsEmpty() ? "" : proxy.GetString());

        const CURLcode rc = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        // On the disk before the rename puts it in the place of the old file.
        const bool flushed = std::fflush(file.get()) == 0 && ::fsync(fileno(file.get())) == 0;
        // A stop goes first, because it also leaves an error in rc. The status goes before the
        // general failure, so a 404 comes back as -404.
        stopped = sink.stopped;
        if (stopped)
            result = 0;
        else if (rc == CURLE_OPERATION_TIMEDOUT)
            result = WEB_ERR_TIMEOUT;
        else if (status >= 400)
            result = -status;
        else if (rc == CURLE_OK && !sink.writeFailed && flushed)
            result = sink.total;
    }
    // The file was closed at the end of the block above. A stopped download removes its part and
    // leaves the old target alone.
    if (stopped) {
        DeletePath(temp);
        return 0;
    }
    // The target is replaced only here, by a complete file; on every failure before this it keeps
    // its old contents.
    if (result < 0 || !RenameFile(temp, path)) {
        DeletePath(temp);
        return result < 0 ? result : WEB_ERR_FAILED;
    }
    return result;
}

int DownloadUrlToFile(const char* url, const char* path, int expected, CDlgProgress* dlg)
{
    // A guess at the full size that doubles whenever the total reaches it, which keeps the
    // fraction below 1. With 1000 expected and 1500 received it becomes 2000 and the bar shows
    // 0.75.
    double size = expected > 0 ? expected : 1;
    const long long result = DownloadUrlToFile(url, path, [&](long long total, int block) {
        // Tested before the block size, so a quit is also noticed while the server sends nothing.
        if (dlg && dlg->m_thread.IsRequestQuited())
            return false;
        // Nothing is posted for a mere question, because a size of 0 tells the status bar that the
        // download failed.
        if (block <= 0)
            return true;
        if (theStatusBar)
            PostMessage(theStatusBar, CNetStatusBar::WM_DOWNLOAD, WPARAM(block), 0);
        while (size <= double(total))
            size *= 2;
        if (dlg)
            dlg->SetProgress(float(double(total) / size));
        return true;
    });
    if (result < 0) {
        if (result == WEB_ERR_TIMEOUT)
            AfxTraceTime("超时，建议增加超时时间: %s", url);
        // A stopped download has the result 0 and so does not show as an error.
        if (theStatusBar)
            PostMessage(theStatusBar, CNetStatusBar::WM_DOWNLOAD, 0, 0);
    }
    ClearIECache(url);
    // The count is 64 bits wide; one that does not fit an int is reported as the largest int.
    return result > 0x7FFFFFFF ? 0x7FFFFFFF : int(result);
}
