#pragma once
// HTTP GET into a caller's buffer, over libcurl. Hosts are never built in:
// every caller takes its host from a setting.

#include "win/Types.h"

// Results of GetWebData that are not byte counts.
constexpr int WEB_ERR_FAILED = -1;   // no connection, bad address, transfer error
constexpr int WEB_ERR_TIMEOUT = -2;  // the connection or the transfer took too long
constexpr int WEB_ERR_TOO_LARGE = -3; // the reply does not fit the buffer
// An HTTP status of 400 and above comes back as its negative (-404).

// Fetches url into buf (at most size bytes). headers: a null-ended list of
// name/value pairs ("Referer", "http://...", nullptr), or null. Returns the
// byte count of the reply, 0 for an empty reply, below 0 on failure.
// retryAfter (when given) receives the seconds the server's Retry-After asks
// to wait, or -1 when it asks nothing.
int GetWebData(const char* url, char* buf, int size, const char* const* headers = nullptr, int* retryAfter = nullptr);

#include <functional>

// GetWebData for a caller that may be told to stop while it waits: stop is
// asked while the transfer runs (at least about once a second), and once it
// returns true the request ends with WEB_ERR_FAILED.
int GetWebDataUntil(const char* url, char* buf, int size, const std::function<bool()>& stop);

// Time-outs of every later GetWebData, in milliseconds (0 keeps the value).
void SetWebTimeout(int connectMs, int totalMs);
void GetWebTimeout(int& connectMs, int& totalMs);

// The program keeps no copy of fetched replies besides its own tile caches:
// nothing stands between GetWebData and the server, so there is nothing to
// drop here; kept for its callers, which clear an address after a fetch.
// Returns 1.
int ClearIECache(const char* url);

#include <functional>

class CDlgProgress;

// Called after each block a download reads: the bytes so far and the
// block's size. Returning false stops the download.
using DOWNLOAD_PROGRESS = std::function<bool(long long total, int block)>;

// The temporary file of a download: path + "." + six characters of its own
// + ".tmp".
constexpr const char* DOWNLOAD_TEMP_SUFFIX = ".tmp";
constexpr const char* DOWNLOAD_TEMP_PATTERN = ".XXXXXX.tmp";

// Streams url into a new temporary file beside path and, once the whole
// reply came with a success status, moves it onto path. Returns the byte
// count; 0 when progress stopped it; below 0 on failure (WEB_ERR_..., or the
// negative HTTP status). Unless it succeeded, path is untouched and no
// temporary file is left.
long long DownloadUrlToFile(const char* url, const char* path, const DOWNLOAD_PROGRESS& progress);

// The same for a job under a progress dialog: stops when the dialog's thread
// is asked to quit; after each block the status bar (when there is one) gets
// WM_USER+2 with the block's size and the dialog the fraction of expected
// (doubled while it is below the bytes read). A failure sends WM_USER+2 with
// 0 and a time-out is traced with the address.
int DownloadUrlToFile(const char* url, const char* path, int expected, CDlgProgress* dlg);
