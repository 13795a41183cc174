// A DXF export's temporary file (".dxf.ktm"): the record reader.

#include "FuzzSupport.h"

#include "transfile/DxfKtmReplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    std::vector<DXF_KTM_IMAGE> images;
    ReadDxfKtm(std::vector<BYTE>(data, data + size), images);
    return 0;
}
