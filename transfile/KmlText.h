#pragma once
// The texts of KML documents as the readers take them: which code page the
// document is in, and element text with its entities and CDATA sections
// resolved.

#include <string>
#include <string_view>

// True when the document is in code page 936: its XML declaration names
// GBK, GB2312 or GB18030 (any case), or it has no declaration and is not
// valid UTF-8. Everything else is read as UTF-8, XML's default.
bool KmlIsCp936(std::string_view document);

// The element text as UTF-8: converted from code page 936 when cp936 is set,
// CDATA sections unwrapped, the five predefined entities and numeric
// character references decoded (an unknown or broken reference stays as written).
std::string KmlElementText(std::string_view raw, bool cp936);

bool IsValidUtf8(std::string_view text);
