/*
 * Reads the version number out of a tile address and words the message for missing probe settings.
 */
#include "ImageryVersion.h"

#include "opt/Services.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

CString Setting(const char* key)
{
    return theServices ? theServices->GetValue(key) : CString();
}

} // namespace

int ImageryVersionOf(const char* url, const char* pattern)
{
    if (!url || !pattern || !*pattern)
        return 0;
    const char* found = std::strstr(url, pattern);
    if (!found)
        return 0;
    const char* digits = found + std::strlen(pattern);
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(digits, &end, 10);
    // Rejects no digits, overflow, zero and negatives. ERANGE catches overflow of long itself, the
    // INT_MAX test a wider long: "v=904&x=1" with pattern "v=" gives 904, "v=3000000000" gives 0.
    if (end == digits || errno == ERANGE || value <= 0 || value > INT_MAX)
        return 0;
    return int(value);
}

CString ImageryProbeMissingSetting()
{
    // Without theServices both settings read as empty, so the message appears and names the
    // default file.
    if (!Setting(IMAGERY_HOST_KEY).IsEmpty() && !Setting(MAPS_SCRIPT_KEY).IsEmpty())
        return CString();
    CString text;
    text.Format("谷歌版本号更新需要在 %s 中设置影像服务器 (%s) 和地图脚本地址 (%s)。",
                theServices ? theServices->GetPath().GetString() : CServices::FILE_NAME, IMAGERY_HOST_KEY,
                MAPS_SCRIPT_KEY);
    return text;
}
