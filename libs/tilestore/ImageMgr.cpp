/*
 * Serves map tiles by 64-bit key from a memory list, then a cache file for each source, and last
 * by drawing them from a local map or fetching them from the web. Request hands back a tile object
 * at once; a decode pool tries the cache file, and what it misses goes into a queue that worker
 * threads empty through Process. Progress shows in the tile's status, so a caller may hold a tile
 * that has no picture yet. m_memLock guards the memory list, m_fileLock the files, maps and
 * request timing, and the queue's own mutex the waiting items.
 */
#include "tilestore/ImageMgr.h"

#include "basekit/Trace.h"
#include "gdiplus/Gdiplus.h"
#include "geodex/Coordinate.h"
#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "tilestore/DecodePool.h"
#include "tilestore/DownloadQueue.h"
#include "tilestore/WorldMap.h"
#include "webfetch/WebData.h"

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstring>

CImageMgr* theImageMgr = nullptr;
CString CImageMgr::m_strAddressUrl;

namespace {

// Steady time does not jump when the system clock is set, so differences between two values are
// reliable; a single value is no time of day.
std::int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// States in which no work is under way for the tile. Callers narrow this further: Request leaves
// out DS_NOT_EXIST and DS_LIMIT, OnRefresh takes them all.
bool IsFinalFailure(int status)
{
    return status == DS_FAILED || status == DS_TIMEOUT || status == DS_NOT_EXIST || status == DS_SCRAP ||
           status == DS_OFFLINE || status == DS_LIMIT;
}

} // namespace

// ---------------------------------------------------------------- CDownloadMgr

CDownloadMgr::CDownloadMgr() : m_queue(std::make_shared<CDownloadQueue>()) {}

// A derived class that has already stopped the workers leaves no thread to join here, so the
// second call does no harm.
CDownloadMgr::~CDownloadMgr()
{
    StopWorkers();
}

// The old threads are joined before quit goes back to false; otherwise one of them could miss the
// stop and run on beside the new ones. The thread count is held to 1 to 100: 0 gives 1, 250 gives
// 100.
void CDownloadMgr::StartWorkers()
{
    StopWorkers();
    m_queue->quit = false;
    const int count = m_nThreads < 1 ? 1 : m_nThreads > 100 ? 100 : m_nThreads;
    for (int i = 0; i < count; ++i)
        m_workers.emplace_back([this, queue = m_queue] {
            for (;;) {
                std::shared_ptr<CDownloadItem> item;
                {
                    std::unique_lock<std::mutex> lock(queue->mutex);
                    queue->wake.wait(lock, [&] { return queue->quit || !queue->items.empty(); });
                    if (queue->quit)
                        return;
                    item = std::move(queue->items.front());
                    queue->items.pop_front();
                    // Counted under the same lock as the pop, so GetPendingCount sees a tile
                    // either as waiting or as being worked on, with no gap between.
                    ++queue->working;
                }
                // Runs without the queue lock, so the other workers can take tiles meanwhile and
                // Process itself can put a tile back.
                Process(item);
                std::lock_guard<std::mutex> lock(queue->mutex);
                --queue->working;
            }
        });
}

// Tiles still waiting are dropped, while a tile in Process is finished before its thread ends, so
// this call can block for as long as that takes.
void CDownloadMgr::StopWorkers()
{
    {
        std::lock_guard<std::mutex> lock(m_queue->mutex);
        // Set under the mutex so that a worker between testing the condition and falling asleep
        // cannot miss the wake-up below.
        m_queue->quit = true;
        m_queue->items.clear();
    }
    m_queue->wake.notify_all();
    for (std::thread& t : m_workers)
        if (t.joinable())
            t.join();
    m_workers.clear();
}

// m_mem maps a key to its place in m_lru, newest first, and both must change together. An entry
// with the same key is replaced, so the list holds one tile a key.
void CDownloadMgr::Remember(const std::shared_ptr<CDownloadItem>& item)
{
    std::lock_guard<std::mutex> lock(m_memLock);
    auto it = m_mem.find(item->GetKey());
    if (it != m_mem.end())
        m_lru.erase(it->second);
    m_lru.push_front(item);
    m_mem[item->GetKey()] = m_lru.begin();
    Trim();
}

std::shared_ptr<CDownloadItem> CDownloadMgr::Recall(unsigned __int64 key)
{
    std::lock_guard<std::mutex> lock(m_memLock);
    auto it = m_mem.find(key);
    if (it == m_mem.end())
        return nullptr;
    // Splicing moves the node without copying it, so the iterator kept in m_mem stays valid.
    m_lru.splice(m_lru.begin(), m_lru, it->second);
    return *it->second;
}

// Drops the oldest tiles beyond the limit that nobody else holds (a cell on
// screen or a queued fetch keeps its tile).
void CDownloadMgr::Trim()
{
    // Walks from the oldest to the newest. With a limit of 2 and tiles A, B, C (C oldest and held
    // by a cell), C is passed over and B goes. If all are held, the list stays above its limit.
    // The caller must hold m_memLock.
    auto it = m_lru.end();
    while (m_mem.size() > m_nMemoryTiles && it != m_lru.begin()) {
        --it;
        if (it->use_count() == 1 && (*it)->GetStatus() != DS_LOADING && (*it)->GetStatus() != DS_DOWNING) {
            // The key is read from the tile, so the map entry has to go before the list entry,
            // which may free the tile.
            m_mem.erase((*it)->GetKey());
            it = m_lru.erase(it);
        }
    }
}

// Failed tiles are gathered under the lock and reset after it is released, so SetStatus runs
// without m_memLock. The shared pointers keep the tiles alive if they leave the list in between.
void CDownloadMgr::OnRefresh()
{
    std::vector<std::shared_ptr<CDownloadItem>> again;
    {
        std::lock_guard<std::mutex> lock(m_memLock);
        for (auto& item : m_lru)
            if (IsFinalFailure(item->GetStatus()))
                again.push_back(item);
    }
    for (auto& item : again)
        item->SetStatus(DS_UNDOWN);
}

CString CDownloadMgr::OutputCacheStatus()
{
    int counts[DS_SCRAP + 1] = {};
    size_t total = 0;
    {
        std::lock_guard<std::mutex> lock(m_memLock);
        total = m_lru.size();
        for (auto& item : m_lru) {
            const int s = item->GetStatus();
            // A status outside the array is left out of the lines by status but still counts in
            // the total.
            if (s >= 0 && s <= DS_SCRAP)
                ++counts[s];
        }
    }
    CString text, line;
    text.Format("tiles in memory: %d; fetched %d, rendered %d, from cache files %d", int(total), int(m_nDownloaded),
                int(m_nRendered), int(m_nCacheHits));
    AfxTraceTime("%s", text.GetString());
    for (int s = 0; s <= DS_SCRAP; ++s)
        if (counts[s]) {
            line.Format("  %s: %d", GetStatusName(s), counts[s]);
            AfxTraceTime("%s", line.GetString());
            text += "\n";
            text += line;
        }
    return text;
}

// A hit counts as use: Recall moves the tile to the front, which delays its removal by Trim.
std::shared_ptr<CDownloadItem> CDownloadMgr::FindDownload(unsigned __int64 key)
{
    return Recall(key);
}

int CDownloadMgr::GetPendingCount()
{
    std::lock_guard<std::mutex> lock(m_queue->mutex);
    return int(m_queue->items.size()) + m_queue->working;
}

// The event is kept as a plain pointer and not owned, unlike the listeners below, which the queue
// shares.
void CDownloadMgr::SetStatusEvent(CEvent* event)
{
    std::lock_guard<std::mutex> lock(m_queue->listenerLock);
    m_queue->statusChanged = event;
}

void CDownloadMgr::AddStatusListener(const std::shared_ptr<CEvent>& event)
{
    std::lock_guard<std::mutex> lock(m_queue->listenerLock);
    m_queue->listeners.push_back(event);
}

int CDownloadMgr::EarseDownload(CDownloadItem* item)
{
    if (!item)
        return 0;
    std::lock_guard<std::mutex> lock(m_memLock);
    auto it = m_mem.find(item->GetKey());
    // The pointer is compared as well as the key, so a newer tile stored under the same key is not
    // removed by mistake. If the list held the last reference, the tile is destroyed here and the
    // caller's pointer is dead.
    if (it == m_mem.end() || it->second->get() != item)
        return 0;
    m_lru.erase(it->second);
    m_mem.erase(it);
    return 1;
}

// Affects tiles in memory; the cache file of the source keeps its copies. Tiles held elsewhere
// live on but are no longer found by key.
int CDownloadMgr::EraseSourceTiles(int index)
{
    std::lock_guard<std::mutex> lock(m_memLock);
    int dropped = 0;
    for (auto it = m_lru.begin(); it != m_lru.end();) {
        if (GET_INDEX_FROM_URLID((*it)->GetKey()) == index) {
            m_mem.erase((*it)->GetKey());
            it = m_lru.erase(it);
            ++dropped;
        } else {
            ++it;
        }
    }
    return dropped;
}

// ---------------------------------------------------------------- CImageMgr

CImageMgr::CImageMgr() = default;

CImageMgr::~CImageMgr()
{
    // Before the files and maps the decoders and workers use go.
    m_pool.reset();
    StopWorkers();
}

void CImageMgr::OnInitialize()
{
    if (!theOption)
        return;
    m_nRetries = theOption->m_nRetries < 0 ? 0 : theOption->m_nRetries;
    m_nFailTimeLimit = theOption->m_nFailTimeLimit;
    OnInitialize(theOption->m_strCachePath, theOption->m_nDownloadThreads);
}

// The pool goes first and comes back last, because its tasks put tiles into the queue that
// StartWorkers empties. An empty folder stays empty, which GetImageFile takes as having no cache
// files.
void CImageMgr::OnInitialize(const char* cacheFolder, int threads, int decoders)
{
    m_pool.reset();
    m_strCachePath = cacheFolder;
    if (!m_strCachePath.IsEmpty() && m_strCachePath[m_strCachePath.GetLength() - 1] != '/')
        m_strCachePath += "/";
    m_nThreads = threads;
    StartWorkers();
    m_pool = std::make_unique<CDecodePool>(decoders);
}

int CImageMgr::GetPendingCount()
{
    // The pool first: a tile it hands on is queued before the pool lets go of it.
    const int decoding = m_pool ? m_pool->GetPendingCount() : 0;
    return decoding + CDownloadMgr::GetPendingCount();
}

CImageFile* CImageMgr::GetImageFile(const MAPSERVER* server)
{
    return server ? GetImageFile(server->id) : nullptr;
}

// Opens the file at the first request for a source and keeps it in m_files, which owns it. The
// lock is held during the opening so that two threads do not open the same file twice. Folder
// "/c/" and id 7 give the prefix "/c/7.".
CImageFile* CImageMgr::GetImageFile(int serverId)
{
    if (m_strCachePath.IsEmpty())
        return nullptr;
    std::lock_guard<std::mutex> lock(m_fileLock);
    auto it = m_files.find(serverId);
    if (it != m_files.end())
        return it->second.get();
    if (m_brokenFiles.count(serverId))
        return nullptr;
    auto file = std::make_unique<CImageFile>();
    file->m_nSizeLimit = m_nCacheFileLimit;
    CString prefix;
    prefix.Format("%s%d.", m_strCachePath.GetString(), serverId);
    // A damaged file is moved aside and a new one started. Another failure, such as a folder that
    // cannot be written, goes straight to the broken list.
    if (!file->Open(prefix, 0) && !(file->IsDamaged() && file->SetAside() && file->Open(prefix, 0))) {
        // Asked again at every tile otherwise: once a run is enough.
        m_brokenFiles.insert(serverId);
        AfxTraceTime("tile cache: no cache file for source %d until the next start", serverId);
        return nullptr;
    }
    return (m_files[serverId] = std::move(file)).get();
}

// The manager owns the map and creates it at the first request for its path; the lock covers the
// lookup and the creation, not the later use of the map.
CWorldMap* CImageMgr::GetWorldMap(const char* path)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    auto& map = m_maps[path];
    if (!map)
        map = std::make_unique<CWorldMap>(path);
    return map.get();
}

std::shared_ptr<CMapImage> CImageMgr::Request(const MAPSERVER_PTR& server, unsigned __int64 key)
{
    if (!server || key == 0)
        return nullptr;
    // With a limit of 60, a tile that failed at second 10 is tried again by a request from second
    // 70 on, unless its source is on hold. DS_NOT_EXIST and DS_LIMIT stay until OnRefresh. A tile
    // marked offline need not wait once the manager is online.
    if (std::shared_ptr<CDownloadItem> known = Recall(key)) {
        // A tile that failed is tried again once its failure time limit has passed.
        if (IsFinalFailure(known->GetStatus()) && known->GetStatus() != DS_NOT_EXIST &&
            known->GetStatus() != DS_LIMIT && known->m_nFailTime &&
            NowMs() - known->m_nFailTime >= std::int64_t(m_nFailTimeLimit) * 1000 && !IsHeld(server.get()))
            known->SetStatus(DS_UNDOWN);
        else if (known->GetStatus() == DS_OFFLINE && !m_offline)
            known->SetStatus(DS_UNDOWN);
        return std::static_pointer_cast<CMapImage>(known);
    }
    auto item = std::make_shared<CMapImage>(key, server);
    static std::atomic<int> number{0};
    item->m_nNumber = ++number;
    item->SetQueue(m_queue);
    // Remembered before it is handed on, so that a later request for the key finds this tile
    // instead of starting a second load.
    Remember(item);
    if (m_pool)
        m_pool->Push([this, item] { LoadCached(item); });
    else
        m_queue->PushFront(item);
    return item;
}

// Both ends of the level range are allowed: with levels 3 to 18, level 18 passes and 19 gets
// DS_LIMIT. Sources with coord 11 pass without their key being taken apart.
bool CImageMgr::CheckLevel(CMapImage& item)
{
    const MAPSERVER* server = item.GetServer();
    if (server->coord == 11)
        return true;
    long x = 0, y = 0;
    int level = 0;
    if (!server->TileFromKey(item.GetKey(), x, y, level) || level < server->minLevel || level > server->maxLevel) {
        item.PutStatus(DS_LIMIT);
        return false;
    }
    return true;
}

void CImageMgr::LoadCached(const std::shared_ptr<CMapImage>& item)
{
    if (item->GetStatus() == DS_LOADED || !CheckLevel(*item))
        return;
    const MAPSERVER* server = item->GetServer();
    const bool refetch = m_update && server->kind == MAPSERVER_KIND_WEB && !m_offline;
    if (!refetch) {
        item->PutStatus(DS_LOADING);
        if (LoadFromFile(*item, GetImageFile(server))) {
            ++m_nCacheHits;
            item->PutStatus(DS_LOADED);
            return;
        }
        // Tells Process that the file has just been searched, so the worker does not read it
        // again.
        item->m_bCacheRead = true;
    }
    // Workers take from the front, so the tile asked for last is served first.
    m_queue->PushFront(item);
}

// Works at once in the calling thread and starts no fetch. buf must have room for IMAGE_BUFFER
// bytes; a bigger tile counts as not found. A tile found in memory is returned in whatever state
// it is in, loaded or not.
std::shared_ptr<CMapImage> CImageMgr::FindImage(unsigned __int64 key, BYTE* buf)
{
    if (std::shared_ptr<CDownloadItem> known = Recall(key))
        return std::static_pointer_cast<CMapImage>(known);
    const MAPSERVER_PTR server = theLayers ? theLayers->GetMapServer(GET_INDEX_FROM_URLID(key)) : nullptr;
    CImageFile* file = GetImageFile(server.get());
    if (!file || !buf)
        return nullptr;
    const int n = file->GetImageData(key, buf, IMAGE_BUFFER);
    if (n <= 0)
        return nullptr;
    auto item = std::make_shared<CMapImage>(key, server);
    if (!item->SetImageData(buf, size_t(n)))
        return nullptr;
    item->PutStatus(DS_LOADED);
    item->SetQueue(m_queue);
    Remember(item);
    return item;
}

// Leaves the status alone, since the callers set different ones on a miss.
bool CImageMgr::LoadFromFile(CMapImage& item, CImageFile* file)
{
    std::vector<BYTE> bytes;
    if (!file || !file->GetImageData(item.GetKey(), bytes))
        return false;
    if (item.SetImageData(bytes.data(), bytes.size()))
        return true;
    // A damaged tile is dropped so that it is fetched again.
    AfxTraceTime("tile cache: tile %llu of %s does not decode; dropped", item.GetKey(),
                 file->GetPathName().GetString());
    file->RemoveImage(item.GetKey());
    return false;
}

void CImageMgr::Process(const std::shared_ptr<CDownloadItem>& self)
{
    CMapImage& item = static_cast<CMapImage&>(*self);
    const MAPSERVER* server = item.GetServer();
    if (item.GetStatus() == DS_LOADED)
        return; // queued twice
    if (!CheckLevel(item))
        return;
    CImageFile* file = GetImageFile(server);
    // When updating, web tiles skip the cache file so that the server's present picture is
    // fetched; offline, the file is used after all.
    const bool refetch = m_update && server->kind == MAPSERVER_KIND_WEB && !m_offline;
    // Reading the flag also clears it, so it spares one read: a retry of the same tile looks in
    // the file again.
    const bool cacheRead = item.m_bCacheRead.exchange(false);
    if (!cacheRead && (!refetch || item.m_nAttempts == 0)) {
        item.PutStatus(DS_LOADING);
        if (!refetch && LoadFromFile(item, file)) {
            ++m_nCacheHits;
            item.PutStatus(DS_LOADED);
            return;
        }
    }
    if (server->kind == MAPSERVER_KIND_OFFLINE) {
        Render(item);
        return;
    }
    if (m_offline) {
        item.PutStatus(LoadFromFile(item, file) ? DS_LOADED : DS_OFFLINE);
        return;
    }
    Fetch(self, item, file);
}

void CImageMgr::Render(CMapImage& item)
{
    item.PutStatus(DS_DOWNING);
    const MAPSERVER* server = item.GetServer();
    long x = 0, y = 0;
    int level = 0;
    server->TileFromKey(item.GetKey(), x, y, level);
    CWorldMap* map = GetWorldMap(server->source);
    std::unique_ptr<Gdiplus::Bitmap> tile = map ? map->RenderTile(x, y, level) : nullptr;
    if (!tile) {
        item.PutStatus(DS_FAILED);
        return;
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile->ToQImage().save(&buffer, "PNG");
    // Stored before the bitmap is moved into the tile. The result is not checked: a failed write
    // costs a new drawing later, not the picture on screen.
    if (CImageFile* file = GetImageFile(server))
        file->AddImageData(item.GetKey(), png.constData(), int(png.size()), 1);
    item.SetImage(std::move(tile));
    ++m_nRendered;
    item.PutStatus(DS_LOADED);
}

void CImageMgr::Fetch(const std::shared_ptr<CDownloadItem>& self, CMapImage& item, CImageFile* file)
{
    const MAPSERVER* server = item.GetServer();
    CString url;
    if (!server->GetURL(item.GetKey(), url)) {
        item.PutStatus(DS_NOT_EXIST);
        return;
    }
    if (IsHeld(server)) {
        // Not even asked: the server said when it wants to hear from us again.
        if (!item.m_nFailTime)
            item.m_nFailTime = NowMs();
        // The file was skipped earlier when m_update is on, so it is tried here; otherwise it has
        // already been searched.
        item.PutStatus(m_update && LoadFromFile(item, file) ? DS_LOADED : DS_FAILED);
        return;
    }
    item.PutStatus(DS_DOWNING);
    if (!WaitRequestSlot(server)) {
        item.PutStatus(DS_UNDOWN); // the workers are going: asked again another time
        return;
    }
    ++item.m_nAttempts;
    // One buffer a worker thread, used again for each fetch, which saves a large allocation a
    // tile.
    thread_local std::vector<char> buffer(IMAGE_BUFFER);
    const std::vector<const char*> headers = server->GetHeaderList();
    int retryAfter = -1;
    const int n = GetWebData(url, buffer.data(), int(buffer.size()), headers.size() > 1 ? headers.data() : nullptr,
                             &retryAfter);
    int status;
    bool later = false; // a refusal: asked again on a later request, not at once
    if (n > 0) {
        // The bytes must decode before they are stored, which keeps error pages sent as a normal
        // answer out of the cache file.
        if (item.SetImageData(reinterpret_cast<const BYTE*>(buffer.data()), size_t(n))) {
            if (file)
                file->AddImageData(item.GetKey(), buffer.data(), n, 1);
            ++m_nDownloaded;
            item.m_nFailTime = 0;
            item.PutStatus(DS_LOADED);
            return;
        }
        status = DS_SCRAP; // not a picture: an error page, a block notice
    } else if (n == 0 || n == WEB_ERR_TOO_LARGE) {
        status = DS_SCRAP;
    } else if (n == WEB_ERR_TIMEOUT) {
        status = DS_TIMEOUT;
    } else if (n == -404 || n == -410) {
        status = DS_NOT_EXIST;
    } else {
        // Refused (401, 403, 429, other client errors) or failed (5xx, the
        // connection): the tile may well exist.
        status = DS_FAILED;
        // -403 is a refusal and is not queued again at once; -503 lies outside this range and may
        // be retried. -404 and -410 were handled above.
        later = n <= -400 && n > -500;
        if (n == -429 && retryAfter > 0)
            HoldServer(server, retryAfter);
    }
    // With map update on, a cached copy still beats nothing.
    if (m_update && LoadFromFile(item, file)) {
        item.PutStatus(DS_LOADED);
        return;
    }
    // Keeps the time of the first failure through the retries, so that the time limit covers the
    // whole series; a successful fetch clears it.
    if (!item.m_nFailTime)
        item.m_nFailTime = NowMs();
    // If m_nAttempts starts at 0 and m_nRetries is 2, the first and second failures are queued
    // again and the third is final: three requests in all.
    const bool retry = (status == DS_FAILED || status == DS_TIMEOUT) && !later && item.m_nAttempts <= m_nRetries &&
                       NowMs() - item.m_nFailTime <= std::int64_t(m_nFailTimeLimit) * 1000;
    if (retry) {
        // Set before the push, because another worker may take the tile at once and its newer
        // status would be overwritten. Retries go to the back, behind the tiles still waiting.
        item.PutStatus(DS_UNDOWN);
        m_queue->PushBack(self);
        return;
    }
    item.PutStatus(status);
}

// Returns true when the request may go out and false when the workers are stopping. A rate of 4
// spaces the slots 250000 microseconds apart: three requests arriving together leave at 0, 250 and
// 500 ms.
bool CImageMgr::WaitRequestSlot(const MAPSERVER* server)
{
    if (!(server->requestRate > 0))
        return true;
    using namespace std::chrono;
    const std::int64_t now = duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    std::int64_t slot;
    {
        // Each request takes the next free slot of its source, so the workers
        // together keep the rate.
        std::lock_guard<std::mutex> lock(m_fileLock);
        std::int64_t& next = m_nextRequest[server->id];
        // Slots in the past are not saved up, so a quiet spell is not followed by a burst.
        slot = std::max(next, now);
        next = slot + std::max<std::int64_t>(1, std::int64_t(1e6 / server->requestRate));
    }
    if (slot <= now)
        return true;
    const steady_clock::time_point until{microseconds(slot)};
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    // Waits on the queue's own signal, so StopWorkers ends the wait early. Wake-ups for new tiles
    // leave quit false, and the wait goes on until the slot.
    return !m_queue->wake.wait_until(lock, until, [this] { return m_queue->quit; });
}

void CImageMgr::HoldServer(const MAPSERVER* server, int seconds)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    std::int64_t& until = m_holdUntil[server->id];
    // The later end wins: a hold of 60 seconds is not shortened by one of 10 seconds that arrives
    // 5 seconds after it.
    until = std::max(until, NowMs() + std::int64_t(seconds) * 1000);
}

bool CImageMgr::IsHeld(const MAPSERVER* server)
{
    std::lock_guard<std::mutex> lock(m_fileLock);
    auto it = m_holdUntil.find(server->id);
    return it != m_holdUntil.end() && NowMs() < it->second;
}

namespace {
// A static inside a function is built at first use, so the lock is ready even for a caller that
// runs during static initialization.
std::mutex& AddressUrlLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace

// Null is stored as an empty text, which makes GoogleAddressRARP return 0 without a request.
void CImageMgr::SetAddressUrl(const char* url)
{
    std::lock_guard<std::mutex> lock(AddressUrlLock());
    m_strAddressUrl = url ? url : "";
}

CString CImageMgr::GetAddressUrl()
{
    std::lock_guard<std::mutex> lock(AddressUrlLock());
    return m_strAddressUrl;
}

// Fills {lat}, {lon} and {radius} in the address pattern and puts the raw answer in buf. Latitude
// 48.8583701 becomes "48.858370". Returns the byte count, also in len; on failure both are 0 and
// buf may lack a closing zero. The first argument is not used.
int CImageMgr::GoogleAddressRARP(int, double lon, double lat, double radius, char* buf, int size, int& len)
{
    len = 0;
    CString url = GetAddressUrl(), number;
    if (url.IsEmpty() || !buf || size < 2)
        return 0;
    number.Format("%.6f", lat);
    url.Replace("{lat}", number);
    number.Format("%.6f", lon);
    url.Replace("{lon}", number);
    number.Format("%.1f", radius);
    url.Replace("{radius}", number);
    const int n = GetWebData(url, buf, size - 1); // room for the zero byte
    if (n <= 0)
        return 0;
    buf[n] = 0;
    len = n;
    return n;
}
