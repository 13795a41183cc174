// A stored bus line (name, offset, stations, route) as the bus-line panel's
// line files keep it. A line that reads must store and read back the same.

#include "FuzzSupport.h"

#include "planview/BUSLINE.h"
#include "win/Archive.h"
#include "win/File.h"

#include <cstdlib>
#include <vector>

namespace {

bool Load(const BYTE* data, size_t size, BUSLINE& line)
{
    CMemFile file(data, UINT(size));
    CArchive ar(&file, CArchive::load);
    try {
        line.Serialize(ar);
    } catch (const CException&) {
        return false; // the end of the data or damage: the archive said so
    }
    return true;
}

std::vector<BYTE> Store(BUSLINE& line)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        line.Serialize(ar);
        ar.Close();
    }
    return file.Data();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    BUSLINE line;
    if (!Load(data, size, line))
        return 0;
    line.GetStationLongness(0, int(line.m_stations.GetSize()) - 1);

    // A name that is not valid text is mended when read; from then on what
    // the panel writes reads back and writes again the same.
    const std::vector<BYTE> stored = Store(line);
    BUSLINE again;
    if (!Load(stored.data(), stored.size(), again) || again.m_stations.GetSize() != line.m_stations.GetSize()
        || again.m_route.GetSize() != line.m_route.GetSize())
        std::abort(); // a line written by the panel itself does not read back
    const std::vector<BYTE> restored = Store(again);
    BUSLINE third;
    if (!Load(restored.data(), restored.size(), third) || Store(third) != restored)
        std::abort();
    return 0;
}
