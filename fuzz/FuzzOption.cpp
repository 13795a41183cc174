// The options file "kelvar0.opt" of the program folder, read as at start:
// a damaged file is read up to the damage and kept aside, then stored again.

#include "FuzzSupport.h"

#include "opt/Option.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::WriteFile("home/kelvar0.opt", data, size);
    auto option = std::make_unique<COption>();
    option->LoadOption();
    // What was read must store again.
    CMemFile memory;
    CArchive ar(&memory, CArchive::store);
    option->Serialize(ar);
    ar.Close();
    return 0;
}
