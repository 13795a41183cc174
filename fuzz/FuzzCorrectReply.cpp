// The web coordinate correction service's reply, as the received bytes.

#include "FuzzSupport.h"

#include "transfile/DlgBdGeodexCvt.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    // A copy of exactly the received length: nothing may be read past it.
    std::vector<char> reply(data, data + size);
    double x = 0, y = 0;
    CDlgBdGeodexCvt::ParseReply(reply.data(), int(reply.size()), x, y);
    return 0;
}
