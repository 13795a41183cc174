// The proxy list "proxy.txt", read as the program folder's list is, then
// stepped through as failing downloads step through it.

#include "FuzzSupport.h"

#include "webfetch/Proxy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("proxy.txt", data, size);
    CProxy proxy;
    if (!proxy.Load(path.c_str()))
        return 0;
    proxy.SwitchUsed();
    for (int i = 0; i <= proxy.GetProxyCount(); ++i) {
        (void)proxy.GetCurrentProxy();
        proxy.ChangeProxy();
    }
    proxy.Save(path.c_str());
    return 0;
}
