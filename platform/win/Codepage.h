#pragma once
// Code page 936 at the edges. Stored files and peers hold GBK bytes; text in
// memory is UTF-8. GB18030 is used both ways: it reads every GBK sequence the
// same and keeps characters that GBK cannot hold instead of turning them
// into '?'.

#include <string>
#include <string_view>

namespace win {

// Invalid input bytes become U+FFFD; nothing is dropped silently.
std::string Cp936ToUtf8(std::string_view gbk);
std::string Utf8ToCp936(std::string_view utf8);

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToUtf8(std::wstring_view wide);

} // namespace win
