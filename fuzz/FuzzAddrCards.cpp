// The contact cards inside a marker's pop-up HTML (item files, the item
// database, imported KML).

#include "FuzzSupport.h"

#include "planview/AddrContact.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string text(reinterpret_cast<const char*>(data), size);
    ADDR_CONTACTS contacts;
    ParseAddrTemplate(text.c_str(), contacts);
    CString html(text.c_str());
    RebuildAddrTemplate(html, contacts);
    if (!contacts.empty())
        contacts.pop_back();
    CString fewer(text.c_str());
    RebuildAddrTemplate(fewer, contacts);
    return 0;
}
