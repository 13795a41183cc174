/*
 * Decides whether an address reply is usable text and, if so, marks the item loaded; a refused
 * reply leaves the status as it was.
 */
#include "tilestore/MapAddress.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    return true;
}

bool IsHtmlPage(std::string_view text)
{
    size_t i = 0;
    if (StartsWithNoCase(text, "\xef\xbb\xbf"))
        i = 3;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    text.remove_prefix(i);
    return StartsWithNoCase(text, "<!doctype html") || StartsWithNoCase(text, "<html");
}

} // namespace

CMapAddress::CMapAddress(unsigned __int64 key, MAPSERVER_PTR server) : CDownloadItem(key, std::move(server)) {}

CMapAddress::~CMapAddress() = default;

BOOL CMapAddress::SetDownloadData(const char* data, int size)
{
    // Tested before the cast below, which would turn a negative size into a huge length.
    if (!data || size <= 0)
        return FALSE;
    const std::string_view text(data, size_t(size));
    if (text.find('\0') != std::string_view::npos || IsHtmlPage(text))
        return FALSE;
    // Only the status changes here; the reply's text isn't kept in the item.
    PutStatus(DS_LOADED);
    return TRUE;
}
