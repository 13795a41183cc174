/*
 * Reads a KML style by scanning its text in place for known tags, with no XML parser, and maps
 * icon paths to files of the unpack folder. Read moves one pointer forward, remembers the last
 * style element in target and stores each colour there. Values go through the bounded helpers,
 * which take a start and an end; an icon without an href goes through KmlLocalIconPath. The buffer
 * must be writable, because closing tags are overwritten to end strings.
 */
#include "planview/kml_style_id.h"

#include "opt/Option.h"
#include "basekit/Trace.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool StartsWith(const char* p, const char* end, const char* text)
{
    // The length is compared first, so memcmp stays inside the range. p must not lie behind end,
    // or the difference would turn into a huge size_t.
    const size_t n = std::strlen(text);
    return size_t(end - p) >= n && std::memcmp(p, text, n) == 0;
}

// The first occurrence of text in [p, end), or null.
char* Find(char* p, char* end, const char* text)
{
    const size_t n = std::strlen(text);
    for (; size_t(end - p) >= n; ++p)
        if (std::memcmp(p, text, n) == 0)
            return p;
    return nullptr;
}

std::string Trimmed(const char* p, const char* end)
{
    // The cast matters: isspace is undefined for negative chars, which UTF-8 bytes can be. A text
    // of blanks only gives an empty string.
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    while (end > p && std::isspace(static_cast<unsigned char>(end[-1])))
        --end;
    return std::string(p, end);
}

// As "%x" reads: leading blanks, hexadecimal digits, as many as fit.
uint32_t ReadHex(const char* p, const char* end)
{
    while (p < end && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
    uint32_t value = 0;
    // Each digit shifts the value by four bits, so of more than eight digits the last eight
    // remain: "1ff00ff00" gives ff00ff00. Without a digit the result is 0.
    for (; p < end && std::isxdigit(static_cast<unsigned char>(*p)); ++p) {
        const char c = *p;
        const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        value = (value << 4) | uint32_t(digit);
    }
    return value;
}

// The value as an int, held inside the int range ("1e99" is no int; NaN is 0).
int ReadInt(const char* p, const char* end)
{
    const double v = ParseDoubleC(Trimmed(p, end).c_str());
    // NaN must go first: it fails both comparisons below, and converting it to int is undefined.
    if (std::isnan(v))
        return 0;
    return v >= double(INT_MAX) ? INT_MAX : v <= double(INT_MIN) ? INT_MIN : int(v);
}

} // namespace

CString KmlLocalIconPath(const char* content, const char* unpackFolder)
{
    std::string path(content ? content : "");
    for (char& c : path)
        if (c == '\\')
            c = '/';
    path = Trimmed(path.data(), path.data() + path.size());

    std::vector<std::string> parts;
    // A leading slash or a drive letter marks the path as absolute: "C:/a/b.png" keeps only
    // "b.png".
    bool escapes = !path.empty() && (path[0] == '/' || (path.size() > 1 && path[1] == ':'));
    size_t start = 0;
    // The <= lets an empty last part through, which is skipped below; start then becomes size + 1
    // and ends the loop.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos)
            slash = path.size();
        std::string part = path.substr(start, slash - start);
        if (part == "..") {
            // A ".." with nothing left to remove leads above the folder, and the mark stays set.
            // "a/../../b.png" removes "a", then escapes, and gives "b.png"; "a/../b.png" gives the
            // same without escaping.
            if (parts.empty())
                escapes = true;
            else
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = slash + 1;
    }
    // Empty content, "." or "a/.." names no file. This return also makes parts.back() valid below.
    if (parts.empty())
        return CString();
    std::string relative;
    if (escapes) {
        relative = parts.back();
        AfxTraceTime("KML icon path %s leads out of the unpack folder: %s taken", content, relative.c_str());
    } else {
        for (const std::string& part : parts)
            relative += (relative.empty() ? "" : "/") + part;
    }
    if (unpackFolder && *unpackFolder)
        return CString(unpackFolder) + relative.c_str();
    CString folder = theOption ? theOption->m_strTempPath : CString();
    return folder + "zip/" + relative.c_str();
}

bool _kml_style_id::Read(char* begin, char* end, const char* folder)
{
    // Replaces the defaults of the struct. polyColor, scale, href, localIcon and id are not reset,
    // so they keep their former values if the text does not set them.
    color = 0xff00ff00;
    labelColor = 0xff0000ff;
    iconColor = 0xffffff00;
    lineColor = 0xff00ff00;
    width = 1;
    fill = 0;
    // End tags do not set it back: a <color> after </IconStyle> still goes to iconColor.
    uint32_t* target = &color;

    char* p = begin;
    while (p && p < end) {
        if (*p != '<') {
            ++p;
            continue;
        }
        char* q = p + 1;
        // Compared without the '>', so a start tag with attributes matches too.
        if (StartsWith(q, end, "LabelStyle")) {
            target = &labelColor;
        } else if (StartsWith(q, end, "IconStyle")) {
            target = &iconColor;
        } else if (StartsWith(q, end, "LineStyle")) {
            target = &lineColor;
        } else if (StartsWith(q, end, "PolyStyle")) {
            target = &polyColor;
            // A PolyStyle alone means filled; a <fill> after it can still set 0.
            fill = 1;
        } else if (StartsWith(q, end, "color>")) {
            char* value = q + 6;
            char* close = Find(value, end, "</color>");
            *target = ReadHex(value, close ? close : end);
            // The colour was already taken up to the end of the text; there is nothing left to
            // scan.
            if (!close)
                break;
            p = close + 8;
            continue;
        } else if (StartsWith(q, end, "width>") || StartsWith(q, end, "fill>") || StartsWith(q, end, "scale>")) {
            const bool isWidth = *q == 'w', isFill = *q == 'f';
            const char* tag = isWidth ? "</width>" : isFill ? "</fill>" : "</scale>";
            // StartsWith has matched a name that ends in '>', so strchr finds it and never returns
            // null.
            char* value = std::strchr(q, '>') + 1;
            char* close = Find(value, end, tag);
            // The value is taken even when no end tag follows; the scan stops then.
            char* stop = close ? close : end;
            if (isWidth)
                width = ReadInt(value, stop);
            else if (isFill)
                fill = ReadInt(value, stop);
            else
                scale = float(ParseDoubleC(Trimmed(value, stop).c_str()));
            if (!close)
                break;
            p = close + std::strlen(tag);
            continue;
        } else if (StartsWith(q, end, "href>")) {
            char* value = q + 5;
            char* close = Find(value, end, "</href>");
            // Unlike the numbers above, a text without its end tag is dropped, as there is no '<'
            // to put the closing zero on.
            if (!close)
                break;
            *close = 0;
            href = value;
            p = close + 7;
            continue;
        } else if (StartsWith(q, end, "Icon>")) {
            char* value = q + 5;
            char* close = Find(value, end, "</Icon>");
            if (!close)
                break;
            // The search stops at </Icon>, so an href that follows the icon is not mistaken for
            // its own.
            if (char* inner = Find(value, close, "<href>")) {
                char* innerClose = Find(inner + 6, end, "</href>");
                if (!innerClose)
                    break;
                *innerClose = 0;
                href = inner + 6;
                p = innerClose + 7;
                // The </Icon> that follows matches no name and is passed over.
                continue;
            }
            *close = 0;
            // Trimmed copies the range, so the path function gets its own terminated string.
            localIcon = KmlLocalIconPath(Trimmed(value, close).c_str(), folder);
            p = close + 7;
            continue;
        }
        ++p;
    }
    return true;
}
