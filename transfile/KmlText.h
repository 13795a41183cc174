#pragma once
// Which code page a KML document is in, as the readers before the XML
// parser took it, and whether text is valid UTF-8.

#include <string>
#include <string_view>

// True when the document is in code page 936: its XML declaration names
// GBK, GB2312 or GB18030 (any case), or it has no declaration and is not
// valid UTF-8. Everything else is read as UTF-8, XML's default.
bool KmlIsCp936(std::string_view document);

bool IsValidUtf8(std::string_view text);
