// The layer catalogue "layers.json": read as at start, then what the map
// asks of every layer it took: tile addresses, headers and names.

#include "FuzzSupport.h"

#include "layerhub/LayerMgr.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("layers.json", data, size);
    CLayerMgr layers;
    CString why;
    layers.LoadLayers(path.c_str(), &why);
    (void)layers.GetEnableLayers();
    layers.SetDisplayOrder(layers.GetDisplayOrder());
    for (int pos = 0; pos < layers.GetLayerCount(); ++pos) {
        const MAPSERVER_PTR kept = layers.GetLayer(pos);
        if (!kept)
            std::abort(); // a position inside the count without its layer
        const MAPSERVER& server = *kept;
        (void)layers.GetLayerName(&server);
        (void)server.GetFullName();
        (void)server.GetHeaderList();
        for (int level : {server.minLevel, (server.minLevel + server.maxLevel) / 2, server.maxLevel}) {
            const long last = level > 0 && level < 31 ? (1L << level) - 1 : 0;
            for (long x : {0L, last}) {
                const unsigned __int64 key = server.TileKey(x, last - x, level);
                CString url;
                server.GetURL(key, url);
                long tx = 0, ty = 0;
                int tl = 0;
                server.TileFromKey(key, tx, ty, tl);
            }
        }
    }
    return 0;
}
