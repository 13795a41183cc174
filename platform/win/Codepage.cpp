/*
 * Converts text between UTF-8 and GB18030, UTF-16 or wchar_t through iconv. Each public function
 * answers empty input at once; otherwise it takes the calling thread's converter for its direction
 * and calls Run, passing a replacement already in the target encoding and the size of one source
 * unit. A converter is opened at its first use on a thread and lives until that thread ends.
 */
#include "win/Codepage.h"

#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace win {
namespace {

// One converter a direction a thread: iconv_open is not cheap, and an iconv_t
// must not be shared between threads.
class Converter {
public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from))
    {
        // Throwing here leaves the thread_local unconstructed, so the next call on this thread
        // tries to open it again.
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts the whole input; a byte sequence the source encoding rejects is
    // replaced by `bad` and conversion goes on after it.
    std::string Run(const char* in, size_t inLen, std::string_view bad, size_t unit)
    {
        // The converter is reused, so state left by an earlier call has to be reset before new
        // input.
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        out.resize(inLen * 2 + 16);
        char* src = const_cast<char*>(in);
        size_t srcLeft = inLen;
        size_t used = 0;
        while (true) {
            // Computed afresh on each pass, since a resize may have moved the string's storage;
            // only the offset in used survives.
            char* dst = out.data() + used;
            size_t dstLeft = out.size() - used;
            size_t rc = iconv(m_cd, srcLeft ? &src : nullptr, &srcLeft, &dst, &dstLeft);
            used = out.size() - dstLeft;
            if (rc != static_cast<size_t>(-1)) {
                if (srcLeft == 0)
                    break;
                continue;
            }
            if (errno == E2BIG) {
                // iconv has already advanced src past what it converted, so the next pass goes on
                // from there with more room.
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL (truncated sequence at the end): skip one unit.
            out.resize(used);
            out.append(bad);
            used = out.size();
            out.resize(used + srcLeft * 2 + 16);
            // Skipping whole units keeps UTF-16 and wchar_t input aligned. With unit 1, UTF-8 cut
            // off after E4 BD gives two replacements, one for each byte.
            size_t skip = srcLeft < unit ? srcLeft : unit;
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
            if (srcLeft == 0)
                break;
        }
        out.resize(used);
        return out;
    }

private:
    iconv_t m_cd;
};

Converter& GbkToUtf8Converter()
{
    thread_local Converter c("UTF-8", "GB18030");
    return c;
}
Converter& Utf8ToGbkConverter()
{
    thread_local Converter c("GB18030", "UTF-8");
    return c;
}
Converter& Utf8ToUtf16Converter()
{
    // Naming the byte order keeps iconv from putting a byte order mark in front.
    thread_local Converter c("UTF-16LE", "UTF-8");
    return c;
}
Converter& Utf16ToUtf8Converter()
{
    thread_local Converter c("UTF-8", "UTF-16LE");
    return c;
}
Converter& Utf8ToWideConverter()
{
    thread_local Converter c("WCHAR_T", "UTF-8");
    return c;
}
Converter& WideToUtf8Converter()
{
    thread_local Converter c("UTF-8", "WCHAR_T");
    return c;
}

const std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
const std::string_view kGbkReplacement = "\x84\x31\xA4\x37"; // U+FFFD in GB18030

} // namespace

std::string Cp936ToUtf8(std::string_view gbk)
{
    if (gbk.empty())
        return {};
    return GbkToUtf8Converter().Run(gbk.data(), gbk.size(), kUtf8Replacement, 1);
}

std::string Utf8ToCp936(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    return Utf8ToGbkConverter().Run(utf8.data(), utf8.size(), kGbkReplacement, 1);
}

std::u16string Utf8ToUtf16(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    // The replacement is U+FFFD with its low byte first, matching the converter's output.
    const std::string bytes = Utf8ToUtf16Converter().Run(utf8.data(), utf8.size(), "\xFD\xFF", 1);
    std::u16string out(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = char16_t(static_cast<unsigned char>(bytes[2 * i]) | (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16)
{
    if (utf16.empty())
        return {};
    // Units are laid out low byte first by hand, as the UTF-16LE converter expects.
    std::string bytes(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        bytes[2 * i] = char(utf16[i] & 0xFF);
        bytes[2 * i + 1] = char(utf16[i] >> 8);
    }
    return Utf16ToUtf8Converter().Run(bytes.data(), bytes.size(), kUtf8Replacement, 2);
}

std::wstring Utf8ToWide(std::string_view utf8)
{
    if (utf8.empty())
        return {};
    const wchar_t bad = 0xFFFD;
    const std::string bytes = Utf8ToWideConverter().Run(
        utf8.data(), utf8.size(), std::string_view(reinterpret_cast<const char*>(&bad), sizeof bad), 1);
    std::wstring out(bytes.size() / sizeof(wchar_t), L'\0');
    // Copying bytes avoids reading wchar_t through a char pointer.
    bytes.copy(reinterpret_cast<char*>(out.data()), out.size() * sizeof(wchar_t));
    return out;
}

std::string WideToUtf8(std::wstring_view wide)
{
    if (wide.empty())
        return {};
    return WideToUtf8Converter().Run(reinterpret_cast<const char*>(wide.data()), wide.size() * sizeof(wchar_t),
                                     kUtf8Replacement, sizeof(wchar_t));
}

} // namespace win
