// The line readers of the two coordinate tools. The first byte picks the
// settings, the rest is the source text.

#include "FuzzSupport.h"

#include "transfile/DlgGeodexFmtCvt.h"
#include "transfile/DlgGeodexSysCvt.h"

#include <string_view>

// One input drives both tools: its first byte becomes their settings, the rest goes whole to the
// format converter, then line by line to the system converter's parser. Results are dropped, so
// only a crash or a sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    if (size < 1)
        return 0;
    const uint8_t pick = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    CDlgGeodexFmtCvt::SETTINGS fmt;
    // The remainder depends on the whole byte, so it overlaps the bit fields below: 0x58 (88)
    // gives format 1, latitude first, skip 1 and the separators.
    fmt.srcFormat = pick % 3;
    fmt.dstFormat = (pick >> 2) & 1;
    fmt.srcLatFirst = (pick >> 3) & 1;
    fmt.skip = (pick >> 4) & 3;
    if (pick & 0x40) {
        fmt.srcSplit = " ";
        fmt.srcDegree = "d";
        fmt.srcMinute = "'";
        fmt.srcSecond = "\"";
    }
    if (pick & 0x80)
        fmt.srcSouth.Empty();
    (void)CDlgGeodexFmtCvt::ConvertText(fmt, CString(std::string(text))).GetLength();

    CDlgGeodexSysCvt::SETTINGS sys;
    sys.skip = (pick >> 4) & 3;
    sys.latFirst = (pick >> 3) & 1;
    sys.split = pick & 0x40 ? ";;" : (pick & 1 ? " " : ",");
    size_t start = 0;
    // With <= an empty text still yields one empty line, as does a closing line break.
    while (start <= text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        CVec3Temp<double> point;
        CDlgGeodexSysCvt::ParseLine(sys, text.substr(start, end - start), point);
        start = end + 1;
    }
    return 0;
}
