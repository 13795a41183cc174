#pragma once
// One tile on its way from the cache file, the renderer or the network to
// the screen, and the decoded tile (CMapImage).

#include "win/CriticalSection.h"
#include "win/String.h"
#include "win/Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Gdiplus {
class Bitmap;
}
struct GUID;
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;
struct CDownloadQueue;

enum DOWNLOAD_STATUS : int {
    DS_UNLOAD = 0,    // not looked for yet
    DS_UNDOWN = 1,    // not in the cache: to be fetched (again)
    DS_LOADING = 2,   // being read from the cache file
    DS_DOWNING = 3,   // being fetched or rendered
    DS_LOADED = 4,    // decoded and ready to draw
    DS_FAILED = 5,    // the fetch failed (no connection, transfer error, a refusal or a server error)
    DS_NOT_EXIST = 6, // the server has no such tile (HTTP 404 or 410)
    DS_OFFLINE = 7,   // not cached and the program is offline
    DS_LIMIT = 8,     // outside the levels of the source
    DS_TIMEOUT = 9,   // the server took too long
    DS_SCRAP = 10,    // the reply is no picture
};

// "DS_UNLOAD" ... "DS_SCRAP", or null for other values.
const char* GetStatusName(int status);

class CDownloadItem : public std::enable_shared_from_this<CDownloadItem> {
public:
    CDownloadItem(unsigned __int64 key, MAPSERVER_PTR server);
    virtual ~CDownloadItem();
    CDownloadItem(const CDownloadItem&) = delete;
    CDownloadItem& operator=(const CDownloadItem&) = delete;

    unsigned __int64 GetKey() const { return m_key; }
    const MAPSERVER* GetServer() const { return m_pServer.get(); }
    int GetStatus() const { return m_nStatus; }
    // DS_UNDOWN (1) asks the download manager to fetch the tile again
    // (while the manager that made the item still exists).
    virtual void SetStatus(int status);
    // The status alone, without queueing (the manager's own steps).
    void PutStatus(int status);
    void SetQueue(const std::shared_ptr<CDownloadQueue>& queue) { m_queue = queue; }
    // The decoded tile; null until loaded. Read it under the lock.
    virtual Gdiplus::Bitmap* GetImage() { return nullptr; }
    // The network answered something unusable: counted as a failure.
    void UpdateNetStatus();

    CCriticalSection m_lock;
    std::atomic<int> m_nAttempts{0}; // fetches so far
    std::atomic<std::int64_t> m_nFailTime{0}; // steady-clock milliseconds of the first failure in a row
    // The decode pool looked in the cache file already: the download worker
    // that takes the item next goes straight to rendering or fetching.
    std::atomic<bool> m_bCacheRead{false};
    int m_nNumber = 0;        // running number (debug texts)

protected:
    unsigned __int64 m_key;
    MAPSERVER_PTR m_pServer; // the item keeps its source alive
    std::atomic<int> m_nStatus{DS_UNLOAD};
    std::weak_ptr<CDownloadQueue> m_queue;
};

class CMapImage : public CDownloadItem {
public:
    CMapImage(unsigned __int64 key, MAPSERVER_PTR server);
    ~CMapImage() override;

    // The largest tile in either direction: a picture whose header claims
    // more is refused before it is decoded.
    static constexpr int MAX_TILE_SIZE = 1024;

    Gdiplus::Bitmap* GetImage() override { return m_pImage.get(); }
    // Decodes the bytes as a picture; FALSE (and nothing kept) when they are
    // none or claim more than MAX_TILE_SIZE pixels a side.
    BOOL SetImageData(const BYTE* data, size_t size);
    // Takes a picture that is already decoded (rendered tiles).
    void SetImage(std::unique_ptr<Gdiplus::Bitmap> image);
    // Saves the decoded tile; without an encoder the file's extension picks one.
    BOOL SaveImage(const char* path, const GUID* encoder);

private:
    std::unique_ptr<Gdiplus::Bitmap> m_pImage;
};
