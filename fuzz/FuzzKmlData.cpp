// The KML tag scanner over one document, every kind kept, in a buffer
// exactly that long plus its closing zero.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "transfile/DlgKmz.h"

#include <vector>

namespace {
struct Reader : CDlgKmz {
    static void Scan(std::vector<char>& text, std::vector<CDI_Base*>& items)
    {
        ParseKmlData(text.data(), int(text.size() - 1), items, KMZ_IMPORT_ALL, fuzz::Folder().c_str());
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<char> text(data, data + size);
    text.push_back(0);
    std::vector<CDI_Base*> items;
    Reader::Scan(text, items);
    for (CDI_Base* item : items)
        delete item;
    return 0;
}
