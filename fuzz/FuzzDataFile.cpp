// A scrambled data file ("<name>.kwp" in the program folder), read whole by
// the loader and unscrambled to a file; the content must scramble back to
// the file's bytes.

#include "FuzzSupport.h"

#include "app/shell/DataLoader.h"

#include <cstdlib>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    fuzz::WriteFile(std::string("home/fuzz") + DATA_FILE_EXTENSION, data, size);
    size_t length = 0;
    std::unique_ptr<BYTE, decltype(&std::free)> content(static_cast<BYTE*>(ReadScrambledData("fuzz", &length)),
                                                        &std::free);
    if (!content) {
        if (size != 0)
            std::abort(); // a whole readable file refused
        return 0;
    }
    if (length != size || content.get()[length] != 0)
        std::abort();
    ScrambleBytes(content.get(), length);
    if (std::memcmp(content.get(), data, size) != 0)
        std::abort();
    (void)WriteScrambledFile("fuzz", (fuzz::Folder() + "plain").c_str());
    return 0;
}
