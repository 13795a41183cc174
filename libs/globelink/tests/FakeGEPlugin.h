#pragma once
// A recording stand-in for the outside program's browser plug-in: a camera
// over a flat world whose snapshot area is a fixed number of degrees wide and
// high, snapshots with a known pattern per cell, and the failures a test asks
// for.

#include "globelink/GEPluginCom.h"

#include "gdiplus/Image.h"

#include <QColor>
#include <QImage>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

class FakeGEPlugin : public IGEPlugin {
public:
    // The snapshot area: its size in pixels and in degrees.
    int snapWidth = 40;
    int snapHeight = 30;
    double snapLng = 1.0;
    double snapLat = 0.75;
    // Where the camera looks (the snapshot area's north-west corner).
    double lon = 0, lat = 0, alt = 1000;
    int terrain = 0;
    float streaming = 100;
    // Metres added to the ground per snapshot area from the origin (columns
    // + 3 x rows), so that cells sampled apart disagree on their shared edges.
    double cellOffset = 0;
    // Calls of MoveSnapshotTo that do not move (counted from 1); with
    // failEveryCall every call reports a failure.
    std::vector<int> failingMoves;
    int moves = 0;
    bool failEveryCall = false;
    // Signalled where the plug-in's camera-move-ended callback would be.
    CGEPluginCom* com = nullptr;
    std::vector<std::string> calls;
    std::mutex lock;

    // The colour of the snapshot of the cell whose north-west corner is at
    // lon, lat: its position in snapshot areas from the origin.
    static QRgb CellColour(double lon, double lat, double snapLng, double snapLat)
    {
        const int c = int(std::lround(lon / snapLng));
        const int r = int(std::lround(-lat / snapLat));
        return qRgb((c * 40 + 20) & 0xff, (r * 60 + 10) & 0xff, ((c + r) * 30 + 5) & 0xff);
    }

    globelink::HRESULT GetCamera(CVec3Temp<double>* camera) override
    {
        Record("GetCamera");
        if (failEveryCall)
            return E;
        *camera = {lon, lat, alt};
        return 0;
    }
    globelink::HRESULT SetCamera(double x, double y, double z, int, int* moved) override
    {
        Record("SetCamera " + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z));
        if (failEveryCall)
            return E;
        *moved = (x != lon || y != lat || z != alt);
        lon = x, lat = y, alt = z;
        if (*moved && com)
            com->OnViewChangeEnd();
        return 0;
    }
    globelink::HRESULT GetTerrainEnabled(int* enabled) override
    {
        Record("GetTerrainEnabled");
        *enabled = terrain;
        return failEveryCall ? E : 0;
    }
    globelink::HRESULT EnableTerrain(int enable) override
    {
        Record("EnableTerrain " + std::to_string(enable));
        terrain = enable;
        return failEveryCall ? E : 0;
    }
    globelink::HRESULT GetStreamingPercent(float* percent) override
    {
        *percent = streaming;
        return failEveryCall ? E : 0;
    }
    // The ground under a client point: the snapshot area spans the client
    // area; the height grows with x and y so that every point has its own.
    globelink::HRESULT HitTest(CPoint pt, CVec3Temp<double>* coord, int* hit) override
    {
        Record("HitTest " + std::to_string(pt.x) + "," + std::to_string(pt.y));
        if (failEveryCall)
            return E;
        const double x = lon + pt.x * snapLng / snapWidth;
        const double y = lat - pt.y * snapLat / snapHeight;
        const double cells = std::lround(lon / snapLng) + 3 * std::lround(-lat / snapLat);
        *coord = {x, y, 100.0 + x * 10.0 - y * 3.0 + cellOffset * cells};
        *hit = 1;
        return 0;
    }
    globelink::HRESULT GetSnapshotBound(double* west, double* north, double* east, double* south) override
    {
        Record("GetSnapshotBound");
        if (failEveryCall)
            return E;
        *west = lon, *north = lat, *east = lon + snapLng, *south = lat - snapLat;
        return 0;
    }
    globelink::HRESULT MoveSnapshotTo(double x, double y, int* moved) override
    {
        ++moves;
        Record("MoveSnapshotTo " + std::to_string(x) + "," + std::to_string(y));
        if (failEveryCall)
            return E;
        for (int m : failingMoves)
            if (m == moves) {
                *moved = 0;
                return 0;
            }
        lon = x, lat = y;
        *moved = 1;
        if (com)
            com->OnViewChangeEnd();
        return 0;
    }
    globelink::HRESULT Snapshot(Gdiplus::Bitmap** picture) override
    {
        Record("Snapshot");
        if (failEveryCall)
            return E;
        QImage image(snapWidth, snapHeight, QImage::Format_RGB32);
        image.fill(CellColour(lon, lat, snapLng, snapLat));
        // A corner mark, so that a cell put in upside down or shifted shows.
        image.setPixel(0, 0, qRgb(255, 255, 255));
        *picture = new Gdiplus::Bitmap(image);
        return 0;
    }
    globelink::HRESULT OpenKmz(const char* path) override
    {
        Record(std::string("OpenKmz ") + path);
        return failEveryCall ? E : 0;
    }

private:
    static constexpr globelink::HRESULT E = globelink::HRESULT(0x80004005u);
    void Record(const std::string& call)
    {
        std::lock_guard<std::mutex> guard(lock);
        calls.push_back(call);
    }
};
