// The unpacker: the first byte picks the form (ZIP into a folder, the KML
// document of a KMZ, RAR into a folder), the rest is the archive. Whatever
// it unpacks must stay inside the target folder.

#include "FuzzSupport.h"

#include "opt/Unzip.h"

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

namespace {

std::set<std::string> Entries()
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz::Folder()))
        names.insert(entry.path().filename().string());
    return names;
}

// Aborts when anything new appeared in the private folder beside the target
// folder and the archive: an entry unpacked outside its folder.
void CheckInside()
{
    static std::set<std::string> known = [] {
        std::set<std::string> names = Entries();
        names.insert({"archive", "out", "doc.kml"});
        return names;
    }();
    for (const std::string& name : Entries())
        if (!known.count(name))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CheckInside();
    if (size < 1)
        return 0;
    const std::string archive = fuzz::WriteFile("archive", data + 1, size - 1);
    const std::string out = fuzz::EmptyFolder("out");
    const std::string kml = fuzz::Folder() + "doc.kml";
    switch (data[0] % 3) {
    case 0:
        CUnzip::Pkunzip(archive.c_str(), out.c_str());
        break;
    case 1:
        std::filesystem::remove(kml);
        CUnzip::UncompressFilePkunzip_kmz(archive.c_str(), kml.c_str());
        break;
    default:
        CUnzip::UnRAR(archive.c_str(), out.c_str());
        break;
    }
    CheckInside();
    (void)SafeEntryPath(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)CutKmlDocument(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
