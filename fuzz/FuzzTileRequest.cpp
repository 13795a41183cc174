// The map service's request heads: the parser, and the answer to what it
// finds (without a catalogue nothing is served).

#include "FuzzSupport.h"

#include "tileserve/SrvHttp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const QByteArray head(reinterpret_cast<const char*>(data), qsizetype(size));
    const HTTP_REQUEST request = CSrvHttp::ParseRequest(head);
    int layer = 0, z = 0;
    long x = 0, y = 0;
    if (CSrvHttp::ParseTilePath(head, layer, z, x, y) && (z < 0 || z > 22 || x < 0 || y < 0 || x >= (1L << z)))
        __builtin_trap();
    CSrvHttp server;
    (void)server.Answer(request);
    return 0;
}
