// The place tables of the KML/XLS editor in CSV form, UTF-8 or code page 936.

#include "FuzzSupport.h"

#include "transfile/LCKmlXls.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    for (const auto& row : CLCKmlXls::ParseCsv(std::string_view(reinterpret_cast<const char*>(data), size)))
        (void)row.name.GetLength();
    return 0;
}
