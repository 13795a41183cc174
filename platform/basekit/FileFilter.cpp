/*
 * Splits a path at its extension and uses that extension to reorder the rows of a file-dialog
 * filter. GetSortFilter cuts the filter at each bar, pairs texts with patterns, sorts the pairs
 * into matching and other rows, and joins them again.
 */
#include "basekit/FileFilter.h"

#include <cctype>
#include <string>
#include <vector>

void SplitFileExt(const char* path, CString& stem, CString& ext)
{
    const std::string p = path ? path : "";
    const size_t slash = p.find_last_of("/\\");
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = p.rfind('.');
    // In "a.b/c" the dot (1) lies before the name (4), and in "dir/.x" it is the name's first
    // character (4); neither starts an extension.
    if (dot == std::string::npos || dot <= nameStart) {
        stem = p.c_str();
        ext.Empty();
        return;
    }
    stem = p.substr(0, dot).c_str();
    ext = p.substr(dot + 1).c_str();
}

// For "x.PNG", "All|*.*|Images|*.jpg;*.png||" becomes "Images|*.jpg;*.png|All|*.*||": a pattern
// must equal "*.png" whole, so "*.*" is no match.
CString GetSortFilter(const char* path, const char* filter)
{
    CString stem, ext;
    SplitFileExt(path, stem, ext);
    ext.MakeLower();
    std::vector<std::string> parts;
    const std::string text = filter ? filter : "";
    size_t start = 0;
    while (start < text.size()) {
        size_t bar = text.find('|', start);
        if (bar == std::string::npos)
            bar = text.size();
        parts.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    std::vector<std::string> first, rest;
    // The closing "||" leaves one empty part without a partner, which the bound i + 1 skips.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].empty() && parts[i + 1].empty())
            break;
        bool match = false;
        const std::string& patterns = parts[i + 1];
        size_t s = 0;
        // Without an extension no row matches, and the order stays as it was.
        while (!ext.IsEmpty() && s <= patterns.size()) {
            size_t semi = patterns.find(';', s);
            if (semi == std::string::npos)
                semi = patterns.size();
            std::string pattern = patterns.substr(s, semi - s);
            for (char& c : pattern)
                c = char(std::tolower(static_cast<unsigned char>(c)));
            if (pattern == "*." + ext.str())
                match = true;
            s = semi + 1;
        }
        (match ? first : rest).push_back(parts[i] + "|" + parts[i + 1] + "|");
    }
    std::string out;
    for (const auto& row : first)
        out += row;
    for (const auto& row : rest)
        out += row;
    return (out + "|").c_str();
}
