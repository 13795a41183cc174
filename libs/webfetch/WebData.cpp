#include "webfetch/WebData.h"
#include "webfetch/Proxy.h"

#include <curl/curl.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;

std::atomic<int> g_connectMs{10000};
std::atomic<int> g_totalMs{30000};

void GlobalInit()
{
    static std::once_flag once;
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
    if (n > sink->size - sink->used) {
        sink->overflow = true;
        return 0; // stops the transfer
    }
    std::memcpy(sink->buf + sink->used, data, n);
    sink->used += n;
    return n;
}

} // namespace

void SetWebTimeout(int connectMs, int totalMs)
{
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

int GetWebData(const char* url, char* buf, int size, const char* const* headers, int* retryAfter)
{
    if (retryAfter)
        *retryAfter = -1;
    if (!url || !*url || !buf || size <= 0)
        return WEB_ERR_FAILED;
    GlobalInit();
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return WEB_ERR_FAILED;

    SlistPtr list;
    for (const char* const* h = headers; h && h[0] && h[1]; h += 2) {
        CString line;
        line.Format("%s: %s", h[0], h[1]);
        curl_slist* grown = curl_slist_append(list.get(), line);
        if (!grown)
            return WEB_ERR_FAILED;
        (void)list.release(); // the grown list owns the old nodes
        list.reset(grown);
    }

    Sink sink{buf, size_t(size)};
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, url);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    // Only web addresses: a catalogue entry must not read local files.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(g_connectMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(g_totalMs));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Mozilla/5.0 (X11; Linux x86_64) KelvarHomeEx");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteToSink);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
    if (list)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, list.get());
    const CString proxy = theProxy.GetCurrentProxy();
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.IsEmpty() ? "" : proxy.GetString());

    const CURLcode rc = curl_easy_perform(h);
    if (sink.overflow)
        return WEB_ERR_TOO_LARGE;
    if (rc == CURLE_OPERATION_TIMEDOUT)
        return WEB_ERR_TIMEOUT;
    if (rc != CURLE_OK)
        return WEB_ERR_FAILED;
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_off_t wait = 0;
    if (retryAfter && curl_easy_getinfo(h, CURLINFO_RETRY_AFTER, &wait) == CURLE_OK && wait > 0)
        *retryAfter = wait > 86400 ? 86400 : int(wait); // a day at most, whatever the server says
    if (status >= 400)
        return int(-status);
    return int(sink.used);
}

int ClearIECache(const char*)
{
    return 1;
}
