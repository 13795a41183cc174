// An item file (int32 count, then per item its kind and record), read as
// the item lists open one, then each item's bound and zoom range made from
// what was read, as the views do before drawing.

#include "FuzzKind.h"
#include "FuzzSupport.h"

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::RegisterFuzzKind();
    const std::string path = fuzz::WriteFile("items.dat", data, size);
    std::vector<CDI_Base*> items;
    int lost = 0;
    CDI_Base::DrawItemsLoad(path.c_str(), items, &lost);
    for (CDI_Base* item : items) {
        std::unique_ptr<CDI_Base> owned(item);
        owned->CalcBound();
        owned->CalcZoomFromBound();
        CVec3Temp<double> centre;
        owned->GetBoundCenter(centre);
    }
    return 0;
}
