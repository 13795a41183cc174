// The place-name files: the first byte picks a province KML file's place
// marks (scanned as the import scans them) or a region list file ("adn.kan").

#include "FuzzSupport.h"

#include "sidepane/TCLocAddr.h"
#include "win/Archive.h"
#include "win/File.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzz::Session session;
    if (data[0] & 1) {
        CMemFile file(data + 1, UINT(size - 1));
        CArchive ar(&file, CArchive::load);
        std::vector<ADDR_NAME> records;
        CTCLocAddr::ReadRegionRecords(ar, records);
        return 0;
    }
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    CTCLocAddr::KML_SCAN scan;
    long next = 0;
    CTCLocAddr::ScanPlaceMarks(
        text, scan, [&](const ADDR_NAME&) { return ++next; }, [](double) { return true; });
    return 0;
}
