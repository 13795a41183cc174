#pragma once
// CSQLiteGoogleDEM (theGoogleDEM): the heights fetched from the web elevation
// service, kept in a SQLite file of the cache folder ("dem/webdem.db"), and
// the one client of that service.
//
// A stored point is a position (longitude, latitude), its height (or none,
// when the service had none there), its status and the step of the grid it
// was sampled on (degrees, 0 for a single point). A point stands for the cell
// of its step around it: the point queries answer with the nearest stored
// point whose cell holds the position.
//
// The service's address is the services.ini key "ElevationService", with
// "{locations}" where the positions go ("lat,lon|lat,lon|...", the bars
// percent-encoded; appended as
// "locations=" when the address has no such place). Its reply is JSON:
//   {"status": "OK", "results": [{"elevation": 12.5,
//        "location": {"lat": 39.9, "lng": 116.4}}, ...]}
// ("status" may be missing; a result may give "latitude"/"longitude"
// instead of "location"; "elevation": null is a position without height).
// The transfer itself goes through a function the program hands in
// (webfetch's GetWebData), so the store stays free of the web library.
//
// Any thread may call any member; the queries of the store never touch the
// network, the Web members do and block their caller for the request.

#include "numerix/Vec.h"
#include "terrainkit/SRTM.h"
#include "win/String.h"
#include "win/Types.h"

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// One result of a reply of the web elevation service.
struct WEB_DEM_RESULT {
    double lon = 0, lat = 0;
    bool hasPosition = false; // the reply named the position
    bool hasHeight = false;   // false: the service has no height there
    float height = 0;
};

// Reads a reply of the web elevation service; FALSE (why says what) when the
// bytes are no such reply, the service reported a failure, or a value is out
// of its range.
BOOL ParseElevationReply(const char* data, size_t size, std::vector<WEB_DEM_RESULT>& results, CString* why = nullptr);

class CSQLiteGoogleDEM {
public:
    static constexpr const char* SERVICE_KEY = "ElevationService";
    static constexpr const char* FILE_NAME = "webdem.db";
    // Positions a request carries at most.
    static constexpr int BATCH = 100;
    // Bytes a reply may have.
    static constexpr int REPLY_LIMIT = 1 << 20;

    // (url, buffer, size) -> the byte count of the reply, below 0 on failure.
    using WEB_FETCH = std::function<int(const char* url, char* buf, int size)>;

    // path: the store file; empty takes "dem/webdem.db" of theOption's cache folder.
    explicit CSQLiteGoogleDEM(const char* path = "");
    ~CSQLiteGoogleDEM();
    CSQLiteGoogleDEM(const CSQLiteGoogleDEM&) = delete;
    CSQLiteGoogleDEM& operator=(const CSQLiteGoogleDEM&) = delete;

    CString GetPath() const;
    // The store is opened (made when missing) on first use; FALSE when it cannot be.
    BOOL IsReady();

    // The stored height of a position: DGS_STORED with height, DGS_VOID when
    // the service had none there, DGS_NOTILE when nothing is stored for it.
    // With web set, a position the store lacks is asked of the service
    // (GetWebDem).
    DEM_GOOGLE_STATUS OrginQuery(double lon, double lat, float& height, int web);
    // The same for exactly that position (no cell around it).
    DEM_GOOGLE_STATUS GetStored(double lon, double lat, float& height);
    // The stored points inside the box (any two corners, edges included), as
    // (longitude, latitude, height; CSRTM::NO_DATA for none), appended; at
    // most limit of them (0: all). Returns the count appended.
    int OrginQuery(const CVec2Temp<double>& lt, const CVec2Temp<double>& rb, std::vector<CVec3Temp<double>>& points,
                   int limit);
    int OrginQueryAll(std::vector<CVec3Temp<double>>& points);
    // Deletes the stored points at these positions; returns how many went.
    int OrginDelete(const std::vector<CVec3Temp<double>>& points);
    int GetCount();

    // Asks the service for one position (stored with step 0): DGS_WEB with
    // height, DGS_VOID when it has none, DGS_BADFILE when the request or its
    // reply failed, DGS_NONE when no service is set.
    DEM_GOOGLE_STATUS GetWebDem(double lon, double lat, float& height);
    // count positions evenly from a to b (a alone for 1): for each a status
    // and three floats (longitude, latitude, height). Stored heights are
    // taken unless again is set; the others are asked of the service.
    // Returns the count of positions.
    int GetWebDems(const CVec2Temp<double>& a, const CVec2Temp<double>& b, int count, std::vector<int>& statuses,
                   std::vector<float>& values, int again);
    // Asks the service for the positions (at most BATCH) sampled on a grid
    // of step degrees and stores what it answers. statuses get DGS_WEB or
    // DGS_VOID for each; on failure FALSE with the reason, nothing stored.
    BOOL FetchBatch(const std::vector<CVec2Temp<double>>& positions, double step, std::vector<float>& heights,
                    std::vector<int>& statuses, CString* why = nullptr);

    // The address of the service: the setting, unless one was given here.
    void SetServiceUrl(const char* url);
    CString GetServiceUrl() const;
    // The request URL for the positions.
    static CString MakeRequestUrl(const char* address, const std::vector<CVec2Temp<double>>& positions);
    void SetWebFetch(WEB_FETCH fetch);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Created with theSrtm by the 2D map window and deleted with it.
extern CSQLiteGoogleDEM* theGoogleDEM;
