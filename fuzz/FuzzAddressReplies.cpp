// The replies of the address services: the first byte picks the reader (the
// cache's four, then the cached-address page's three), the rest is the reply
// in a buffer of exactly its size.

#include "FuzzSupport.h"

#include "sidepane/AddressAdo.h"
#include "sidepane/TCAddress.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const fuzz::Session session;
    const std::vector<char> reply(data + 1, data + size);
    const char* b = reply.data();
    const char* e = b + reply.size();
    ADDRESS_QUEUE queue;
    ADDRESS_RESULTS results;
    CTCAddress::NAMES_LIST names;
    CTCAddress::LEAVES leaves;
    switch (data[0] % 7) {
    case 0: CAddressAdo::OnParseAddrGoogle(b, e, queue); break;
    case 1: CAddressAdo::OnParseAddrBaidu(b, e, queue); break;
    case 2: CAddressAdo::OnParseAddrAmap(b, e, queue); break;
    case 3: CAddressAdo::OnParseSuggestGoogle(b, e, results); break;
    case 4: CTCAddress::ParseAddressGoogle(b, int(reply.size()), names, leaves); break;
    case 5: CTCAddress::ParseAddressBaidu(b, int(reply.size()), names, leaves); break;
    default: CTCAddress::ParseAddressAmap(b, int(reply.size()), names, leaves); break;
    }
    return 0;
}
