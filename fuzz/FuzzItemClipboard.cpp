// Drawing items on the clipboard in the program's own form (another
// instance of the program, or any program, may have put the bytes there),
// read as a paste reads them and moved as a paste moves them.

#include "FuzzKind.h"
#include "FuzzSupport.h"

#include "app/shell/ItemClipboard.h"

#include <QByteArray>

#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::RegisterFuzzKind();
    std::vector<std::unique_ptr<CDI_Base>> items;
    ItemClipboard::Decode(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), items);
    for (const auto& item : items) {
        ItemClipboard::Shift(item.get(), CVec2Temp<double>(0.5, -0.25));
        item->CalcZoomFromBound();
    }
    return 0;
}
