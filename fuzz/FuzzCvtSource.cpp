// The coordinate tools' source-text file "cvt%d.in": an archive string.

#include "FuzzSupport.h"

#include "transfile/DlgGeodexCvtBase.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    CString text = "default";
    CDlgGeodexCvtBase::ReadSourceBytes(std::string_view(reinterpret_cast<const char*>(data), size), text);
    (void)text.GetLength();
    return 0;
}
