// KMZ archives: the in-memory zip reader over every entry, then the whole
// reader, then the "分解" rows of every document.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "transfile/DlgKmz.h"
#include "transfile/KmzArchive.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace {
// Runs one input through three KMZ paths, with Rows making ImportKml callable from the target. The
// bytes are first read in memory, then written once as in.kmz, which the later calls reopen, so
// ParseKmz with its WriteFile argument has to come before them.
struct Rows : CDlgKmz {
    using CDlgKmz::ImportKml;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    {
        CKmzArchive archive;
        if (archive.OpenMemory(std::string_view(reinterpret_cast<const char*>(data), size))) {
            std::string bytes;
            for (size_t i = 0; i < archive.Entries().size(); ++i)
                archive.Read(i, bytes);
            (void)archive.DocumentIndex();
        }
    }
    std::vector<CDI_Base*> items;
    CDlgKmz::ParseKmz(fuzz::WriteFile("in.kmz", data, size).c_str(), items, KMZ_IMPORT_ALL);
    for (CDI_Base* item : items)
        delete item;
    // The buffer is the caller's to free with delete[], and only when the returned size is
    // positive.
    char* buffer = nullptr;
    if (CDlgKmz::OpenKmzFile((fuzz::Folder() + "in.kmz").c_str(), buffer) > 0)
        delete[] buffer;
    // Built on the first input and reused by later ones; the static pointer keeps it reachable for
    // the leak check.
    static Rows* rows = new Rows();
    rows->ImportKml((fuzz::Folder() + "in.kmz").c_str());
    for (const auto& place : rows->Places()) {
        std::vector<CVec3Temp<double>> points;
        place->GetCoords(points);
    }
    return 0;
}
