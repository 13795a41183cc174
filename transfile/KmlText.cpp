/*
 * Tells whether a KML document's bytes are in code page 936 or are UTF-8. KmlIsCp936 skips a
 * byte-order mark and blanks and goes by the XML declaration when there is one; without it, the
 * UTF-8 check over the whole document decides. Both functions only read the view they are given
 * and keep no state.
 */
#include "transfile/KmlText.h"

#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

std::string Lower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

bool IsValidUtf8(std::string_view text)
{
    size_t i = 0;
    while (i < text.size()) {
        // Eight ASCII bytes at a time: a track file is mostly numbers and tags.
        while (i + 8 <= text.size()) {
            uint64_t word;
            std::memcpy(&word, text.data() + i, 8);
            if (word & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        // The skip above can end exactly at the end of the text, as with 16 ASCII bytes, where
        // text[i] would be out of range.
        if (i >= text.size())
            break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xe0) == 0xc0) {
            n = 1, cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            n = 2, cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            n = 3, cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte is at i + n, so a sequence cut off by the end, such as E4 B8,
        // fails here.
        if (i + n >= text.size())
            return false;
        for (size_t k = 1; k <= n; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Overlong forms fail too: C0 80 decodes to 0, which is below 0x80.
        if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff))
            || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

bool KmlIsCp936(std::string_view document)
{
    size_t start = 0;
    if (document.substr(0, 3) == "\xEF\xBB\xBF")
        start = 3;
    while (start < document.size() && std::isspace(static_cast<unsigned char>(document[start])))
        ++start;
    if (document.substr(start, 5) == "<?xml") {
        const size_t end = document.find("?>", start);
        // Without a closing "?>", 200 bytes bound the search for the encoding.
        const std::string decl = Lower(document.substr(start, end == std::string_view::npos ? 200 : end - start));
        const size_t enc = decl.find("encoding");
        if (enc == std::string::npos)
            return false;
        size_t q = decl.find_first_of("\"'", enc);
        if (q == std::string::npos)
            return false;
        const size_t close = decl.find(decl[q], q + 1);
        const std::string name = decl.substr(q + 1, close == std::string::npos ? std::string::npos : close - q - 1);
        return name == "gbk" || name == "gb2312" || name == "gb18030";
    }
    return !IsValidUtf8(document);
}
