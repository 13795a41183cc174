// "addrboook.dat": the contact book's file.

#include "FuzzSupport.h"

#include "planview/AddrContact.h"

// Reads the input as a contact book file and writes the contacts back over it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile(ADDRBOOK_FILE, data, size);
    ADDR_CONTACTS contacts;
    // Any result other than read skips the write-back.
    if (ReadAddrbookFile(path.c_str(), contacts) == ADDRBOOK_READ::read)
        WriteAddrbookFile(path.c_str(), contacts);
    return 0;
}
