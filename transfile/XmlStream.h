#pragma once
// KML and GPX read through libxml2's SAX2 parser, a piece at a time:
// entities, character references, CDATA, namespaces and declared encodings
// are the parser's. No network, no DTD or external entity is loaded, and
// entity expansion stays within libxml2's default limits (a billion-laughs
// document is refused). A document in code page 936 (GBK, GB2312 or
// GB18030 declared, or no declaration and not UTF-8) is read as GB18030.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// One attribute of a start tag: its local name and value (UTF-8).
struct XML_ATTRIBUTE {
    std::string_view name;
    std::string_view value;
};

class CXmlHandler {
public:
    virtual ~CXmlHandler() = default;
    // ns is the element's namespace URI ("" for none).
    virtual void Start(std::string_view local, std::string_view ns, const std::vector<XML_ATTRIBUTE>& attributes) = 0;
    // text: the character data since the last start or end tag (all of a
    // leaf element's text), as UTF-8.
    virtual void End(std::string_view local, std::string_view ns, std::string_view text) = 0;
    // Drops what a pass made: the text is read again in another encoding.
    virtual void Restart() = 0;
    // True when the handler has read all it wants: the read ends quietly.
    virtual bool Stopped() const { return false; }
};

// Where and why a read stopped early; empty when it read to the end.
struct XML_PROBLEM {
    int line = 0;
    int code = 0;    // libxml2's error number
    std::string what; // in Chinese, for the user

    bool empty() const { return what.empty(); }
    // "<path> 第 <line> 行：<what>" and what that means for the import.
    std::string Text(const char* path) const;
};

// Reads a file; false with the problem when it could not be opened or read
// to its end (the handler has what came before).
bool ReadXmlFile(const char* path, CXmlHandler& handler, XML_PROBLEM& problem);
// The same over text in memory.
bool ReadXmlText(std::string_view text, CXmlHandler& handler, XML_PROBLEM& problem);

// Text longer than this in one element ends the read (a bound on memory).
constexpr size_t kXmlMaxText = size_t(256) << 20;
