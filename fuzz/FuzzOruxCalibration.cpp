// OruxMaps calibration files: the scan, and a package added to the list
// (its database is missing here, which the list reports).

#include "FuzzSupport.h"

#include "transfile/TCOruxMapFiles.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const auto records = CTCOruxMapFiles::ScanCalibration(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& record : records)
        (void)record.name.GetLength();
    CTCOruxMapFiles tree;
    tree.AddFile(fuzz::WriteFile("in.otrk2.xml", data, size).c_str());
    return 0;
}
