#pragma once
// The tile store: the download manager (workers, retries, the offline switch)
// and the image manager over it (cache files, the offline world map, the
// bounded memory cache of decoded tiles).

#include "tilestore/DownloadItem.h"
#include "tilestore/ImageFile.h"
#include "win/String.h"
#include "win/Types.h"

#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <set>
#include <unordered_map>
#include <vector>

struct MAPSERVER;
struct CDownloadQueue;
class CTileFolderWriter;
class CEvent;
class CWorldMap;
class QWidget;

class CDecodePool;

class CDownloadMgr {
public:
    CDownloadMgr();
    virtual ~CDownloadMgr();
    CDownloadMgr(const CDownloadMgr&) = delete;
    CDownloadMgr& operator=(const CDownloadMgr&) = delete;

    // Switched by the window, read by the download workers.
    std::atomic<int> m_update{0};  // fetch web tiles again even when cached
    std::atomic<int> m_offline{0}; // never use the network

    void OnMapUpdate() { m_update ^= 1; }
    void OnOffline() { m_offline ^= 1; }
    // Every tile in memory that failed is fetched again.
    void OnRefresh();
    // Tile counts of the memory cache by status, to the trace; the same
    // lines as text, for the user.
    CString OutputCacheStatus();

    // The tile of that key in memory, or null. The caller's reference keeps
    // it alive however the memory cache is trimmed meanwhile.
    std::shared_ptr<CDownloadItem> FindDownload(unsigned __int64 key);
    // Drops a tile from memory; non-zero when it was there.
    virtual int EarseDownload(CDownloadItem* item);
    // Drops every tile of a map index from memory (its cache was emptied);
    // the number dropped.
    int EraseSourceTiles(int index);
    // The event set whenever a tile of this manager changes its status (null:
    // none). Once this returns, the previous event is no longer touched.
    void SetStatusEvent(CEvent* event);
    // One more event set whenever a tile changes its status, for as long as
    // its owner keeps it (a second view waiting for its tiles).
    void AddStatusListener(const std::shared_ptr<CEvent>& event);
    // Tiles waiting for a worker or being read, rendered or fetched now.
    virtual int GetPendingCount();

    // Settings (from the options in OnInitialize; tests set them directly).
    int m_nThreads = 4;
    int m_nRetries = 2;         // further fetches after a failure
    int m_nFailTimeLimit = 30;  // seconds after the first failure without further fetches
    size_t m_nMemoryTiles = 512; // decoded tiles kept in memory

    // Tiles fetched, rendered and read from cache files so far.
    std::atomic<int> m_nDownloaded{0}, m_nRendered{0}, m_nCacheHits{0};

protected:
    void StartWorkers();
    void StopWorkers();
    virtual void Process(const std::shared_ptr<CDownloadItem>& item) = 0;
    void Remember(const std::shared_ptr<CDownloadItem>& item);
    std::shared_ptr<CDownloadItem> Recall(unsigned __int64 key);
    void Trim();

    std::shared_ptr<CDownloadQueue> m_queue;
    std::vector<std::thread> m_workers;
    std::mutex m_memLock;
    std::list<std::shared_ptr<CDownloadItem>> m_lru; // most recent first
    std::unordered_map<unsigned __int64, std::list<std::shared_ptr<CDownloadItem>>::iterator> m_mem;
};

class CImageMgr : public CDownloadMgr {
public:
    CImageMgr();
    ~CImageMgr() override;

    // Takes folder and settings from theOption and starts the workers.
    void OnInitialize();
    // threads: the download workers; decoders: the threads that read and
    // decode cached tiles (0: one a core, at most four).
    void OnInitialize(const char* cacheFolder, int threads, int decoders = 0);

    int GetPendingCount() override;

    // The source's cache file (opened on first use), or null.
    CImageFile* GetImageFile(const MAPSERVER* server);
    CImageFile* GetImageFile(int serverId);

    // The tile of a key from memory or the cache file (decoded into the
    // memory cache); null when neither has it. buf is the caller's work
    // buffer (IMAGE_BUFFER bytes).
    std::shared_ptr<CMapImage> FindImage(unsigned __int64 key, BYTE* buf);
    // The tile of a source, made and queued when it is not in memory yet;
    // null for a key outside the source.
    std::shared_ptr<CMapImage> Request(const MAPSERVER_PTR& server, unsigned __int64 key);

    // Address text of a point from the reverse-geocoding service whose
    // address is m_strAddressUrl (a setting with {lat}, {lon} and {radius}),
    // into buf of size bytes, ending in a zero byte. Returns the length (0:
    // none, also when the reply does not fit).
    static int GoogleAddressRARP(int kind, double lon, double lat, double radius, char* buf, int size, int& len);
    static CString m_strAddressUrl;
    // The address under a lock: the program sets it from services.ini
    // ("ReverseGeocodeService") while jobs read it on their threads.
    static void SetAddressUrl(const char* url);
    static CString GetAddressUrl();
    static constexpr const char* ADDRESS_SERVICE_KEY = "ReverseGeocodeService";

    // Command 32736: the cached tiles of the 2D map's bottom shown layer
    // into a folder the user picks, as z/x/y files, with progress.
    void ImageExport(QWidget* owner = nullptr);
    // The 2D map's bottom layer, else the catalogue's first shown layer; null without one.
    static MAPSERVER_PTR GetBottomShownLayer();
    // Every cached tile of the source through the writer; the number
    // written, or -1 (why) when the folder cannot be made or the source has
    // no cache. progress (done, total) is asked before each tile; false
    // stops the export. Tiles that are no pictures count in *skipped.
    int ExportCachedTiles(const MAPSERVER& server, const CTileFolderWriter& writer,
                          const std::function<bool(int, int)>& progress, CString& why, int* skipped = nullptr);

    // The offline map of a source file (one renderer a file).
    CWorldMap* GetWorldMap(const char* path);

    CString m_strCachePath;
    static constexpr int IMAGE_BUFFER = 512 * 1024;
    // A cache file that grows past this many bytes drops its oldest tiles
    // (0: no limit). The options record has no field for it.
    static constexpr ULONGLONG CACHE_FILE_LIMIT = 2ull << 30;
    ULONGLONG m_nCacheFileLimit = CACHE_FILE_LIMIT;

protected:
    void Process(const std::shared_ptr<CDownloadItem>& item) override;

private:
    // On a decode thread: the tile from its cache file; a tile the file does
    // not have goes on to the download workers.
    void LoadCached(const std::shared_ptr<CMapImage>& item);
    // FALSE (and DS_LIMIT set) when the key lies outside the source's levels.
    bool CheckLevel(CMapImage& item);
    bool LoadFromFile(CMapImage& item, CImageFile* file);
    void Render(CMapImage& item);
    void Fetch(const std::shared_ptr<CDownloadItem>& self, CMapImage& item, CImageFile* file);

    // Waits for the source's next request time (its catalogue rate); false
    // when the workers are told to quit meanwhile.
    bool WaitRequestSlot(const MAPSERVER* server);
    // A server that answered 429 is left alone until its Retry-After passes.
    void HoldServer(const MAPSERVER* server, int seconds);
    bool IsHeld(const MAPSERVER* server);

    std::mutex m_fileLock;
    std::map<int, std::unique_ptr<CImageFile>> m_files;
    std::set<int> m_brokenFiles; // sources whose cache file cannot be used until the next start
    std::map<int, std::int64_t> m_holdUntil; // by server id, steady-clock milliseconds
    std::map<int, std::int64_t> m_nextRequest; // by server id, steady-clock microseconds
    std::map<std::string, std::unique_ptr<CWorldMap>> m_maps;
    // Last, so that it stops first: its jobs use the files and maps above.
    std::unique_ptr<CDecodePool> m_pool;
};

// Created and initialised by the application, deleted first at exit.
extern CImageMgr* theImageMgr;
