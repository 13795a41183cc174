// An item record as the item database stores it: the first byte picks the
// kind, the rest is the record. A record that reads must store and read back.

#include "FuzzKind.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::RegisterFuzzKind();
    if (size < 1)
        return 0;
    const long kind = fuzz::RECORD_KINDS[data[0] % std::size(fuzz::RECORD_KINDS)];
    std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(kind));
    if (!item)
        return 0; // a kind not built yet
    std::vector<unsigned char> record(data + 1, data + size);
    if (!item->SetDIData(record.data(), int(record.size())))
        return 0;
    item->CalcBound();
    item->CalcZoomFromBound();

    CByteArray stored;
    item->GetDIData(stored);
    std::unique_ptr<CDI_Base> again(CDI_Base::GetDrawItem(kind));
    if (!again->SetDIData(stored.GetData(), int(stored.GetSize())))
        std::abort(); // a record the item wrote itself does not read back
    return 0;
}
