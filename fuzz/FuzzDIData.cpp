// An item record as the item database stores it: the first byte picks the
// kind, the rest is the record. A record that reads must store and read back.

#include "FuzzKind.h"
#include "FuzzSupport.h"

#include <cstdlib>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::RegisterFuzzKind();
    if (size < 1)
        return 0;
    static const long kinds[] = {fuzz::FUZZ_KIND, DI_ORBIT,    DI_ELLIPSE, DI_LINES,   DI_POLYGON,
                                 DI_RECT,         DI_LINENAMES, DI_TEXT,    DI_PICTURE, DI_3DSOUND,
                                 DI_FLOW,         DI_ARROW,    DI_MARKER,  DI_MODEL,   DI_NEWLINES,
                                 DI_NEWPOLYGON};
    const long kind = kinds[data[0] % (sizeof kinds / sizeof kinds[0])];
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
