#pragma once
// Shared by the tile store tests: tiles as PNG bytes and bounded waits.

#include "layerhub/MapServer.h"
#include "tilestore/DownloadItem.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

#include <chrono>
#include <string>
#include <thread>

namespace tile_testing {

inline std::string PngTile(QRgb colour, int size = 256)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// Waits until the item leaves the working states; the bound (beyond the
// tests' 60 s fetch limit) only ends the wait of a failing test.
inline int WaitSettled(const CDownloadItem& item)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const int s = item.GetStatus();
        if (s != DS_UNLOAD && s != DS_UNDOWN && s != DS_LOADING && s != DS_DOWNING)
            return s;
        if (std::chrono::steady_clock::now() > until)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

inline MAPSERVER WebServer(const std::string& base, int id)
{
    MAPSERVER s;
    s.name = "test";
    s.id = id;
    s.index = id;
    s.coord = 1;
    s.minLevel = 0;
    s.maxLevel = 18;
    s.url = (base + "/{z}/{x}/{y}.png").c_str();
    s.online = 1;
    return s;
}

// The record as the catalogue hands it out: shared, never changed.
inline MAPSERVER_PTR Shared(const MAPSERVER& server)
{
    return std::make_shared<const MAPSERVER>(server);
}

} // namespace tile_testing
