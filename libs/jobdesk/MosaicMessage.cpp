/*
 * Turns the messages and arguments of the mosaic program into text and back. Each Format function
 * has a Parse partner that must keep the same order, separators and limits, so a change to one
 * needs the same change in the other. The parsers check length, characters and ranges and answer
 * FALSE at the first mismatch; their output may then be partly filled and must not be used. The
 * remaining functions build the socket path and the picture path.
 */
#include "jobdesk/MosaicMessage.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

// Reads a whole decimal number within low..high and leaves out untouched on failure. The character
// check comes first because strtoll would accept leading blanks and a plus sign. Nineteen
// characters are enough for LLONG_MAX; a larger number of that length, such as
// 9999999999999999999, is caught through errno.
bool ReadLong(const std::string& text, long long low, long long high, long long& out)
{
    if (text.empty() || text.size() > 19)
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if ((text[i] < '0' || text[i] > '9') && !(text[i] == '-' && i == 0 && text.size() > 1))
            return false;
    errno = 0;
    char* stop = nullptr;
    const long long n = std::strtoll(text.c_str(), &stop, 10);
    if (errno || *stop || n < low || n > high)
        return false;
    out = n;
    return true;
}

// Keeps empty parts: "1,,2" gives three and an empty text gives one. ReadLong refuses an empty
// part, so doubled separators make the message or argument invalid.
std::vector<std::string> Split(const std::string& text, char sep)
{
    std::vector<std::string> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find(sep, pos);
        parts.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        if (end == std::string::npos)
            return parts;
        pos = end + 1;
    }
}

} // namespace

BOOL ParseMosaicMessage(const char* line, size_t size, MOSAIC_MESSAGE& out)
{
    out = MOSAIC_MESSAGE();
    // The limit includes the line end, which is already gone here, so at most MAX_MOSAIC_LINE - 1
    // bytes can be valid.
    if (!line || size == 0 || size >= MAX_MOSAIC_LINE)
        return FALSE;
    const std::string text(line, size);
    if (text.find('\n') != std::string::npos || text.find('\0') != std::string::npos)
        return FALSE;
    const size_t tokenEnd = text.find(' ');
    if (tokenEnd == std::string::npos || text.compare(0, tokenEnd, MOSAIC_TOKEN) != 0 ||
        tokenEnd != std::strlen(MOSAIC_TOKEN))
        return FALSE;
    const size_t kindEnd = text.find(' ', tokenEnd + 1);
    const std::string kind = text.substr(tokenEnd + 1, kindEnd == std::string::npos ? std::string::npos
                                                                                     : kindEnd - tokenEnd - 1);
    const std::string rest = kindEnd == std::string::npos ? std::string() : text.substr(kindEnd + 1);
    if (kind == "PROGRESS") {
        // "3 10" is accepted and so is "0 0"; "11 10" is refused because done exceeds total.
        const std::vector<std::string> n = Split(rest, ' ');
        if (n.size() != 2 || !ReadLong(n[0], 0, LLONG_MAX, out.done) || !ReadLong(n[1], 0, LLONG_MAX, out.total) ||
            out.done > out.total)
            return FALSE;
        out.kind = MOSAIC_PROGRESS;
        return TRUE;
    }
    // DONE takes no text, so even a trailing blank makes the line invalid.
    if (kind == "DONE" && kindEnd == std::string::npos) {
        out.kind = MOSAIC_DONE;
        return TRUE;
    }
    if (kind == "FAILED") {
        out.kind = MOSAIC_FAILED;
        out.text = rest.c_str();
        return TRUE;
    }
    return FALSE;
}

std::string FormatMosaicMessage(const MOSAIC_MESSAGE& message)
{
    std::string line = std::string(MOSAIC_TOKEN) + " ";
    switch (message.kind) {
    case MOSAIC_PROGRESS:
        line += "PROGRESS " + std::to_string(message.done) + " " + std::to_string(message.total);
        break;
    case MOSAIC_DONE: line += "DONE"; break;
    // Any kind other than progress and done is written as a failure.
    default: {
        std::string text = message.text.GetString();
        // A line break inside the text would split the message in two for the reader, so breaks
        // become blanks.
        for (char& c : text)
            if (c == '\n' || c == '\r' || c == '\0')
                c = ' ';
        // The 8 bytes are "FAILED " and the line end. With the 32-character token and its blank,
        // 4096 - 33 - 8 = 4055 bytes remain for the text.
        const size_t room = MAX_MOSAIC_LINE - line.size() - 8;
        if (text.size() > room)
            text.resize(room);
        line += "FAILED " + text;
        break;
    }
    }
    return line + "\n";
}

// The user id keeps users apart when the shared temporary folder stands in for the runtime folder.
// Both sides must pass the listener's process id, or they arrive at different paths.
CString MosaicSocketName(long long listenerPid)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    const QString name =
        QString("%1/%2-%3-%4").arg(folder, MOSAIC_SOCKET).arg(qulonglong(getuid())).arg(listenerPid);
    return CString(name.toUtf8().constData());
}

// Layers become a list such as "3,1,7" in their given order. An empty layer list becomes an empty
// argument, which ParseMosaicArgs refuses.
std::vector<std::string> FormatMosaicArgs(const MOSAIC_ARGS& args)
{
    std::string ids;
    for (int id : args.layers)
        ids += (ids.empty() ? "" : ",") + std::to_string(id);
    char rect[96];
    std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", args.first.x, args.first.y, args.last.x, args.last.y);
    return {args.token.GetString(), args.cacheFolder.GetString(), args.picture.GetString(), ids, rect,
            std::to_string(args.level)};
}

// The token is copied but not compared here. At most 64 layer ids are taken, and repeated ids are
// kept.
BOOL ParseMosaicArgs(const std::vector<std::string>& argv, MOSAIC_ARGS& out)
{
    out = MOSAIC_ARGS();
    if (argv.size() != 6 || argv[1].empty() || argv[2].empty())
        return FALSE;
    out.token = argv[0].c_str();
    out.cacheFolder = argv[1].c_str();
    out.picture = argv[2].c_str();
    for (const std::string& id : Split(argv[3], ',')) {
        long long n = 0;
        if (!ReadLong(id, INT_MIN, INT_MAX, n) || out.layers.size() >= 64)
            return FALSE;
        out.layers.push_back(int(n));
    }
    const std::vector<std::string> rect = Split(argv[4], ',');
    long long v[4];
    if (rect.size() != 4)
        return FALSE;
    for (int i = 0; i < 4; ++i)
        if (!ReadLong(rect[size_t(i)], -(1LL << 24), 1LL << 24, v[i]))
            return FALSE;
    long long level = 0;
    // Equal corners are valid and mean a single column or row of tiles.
    if (!ReadLong(argv[5], 0, 22, level) || v[2] < v[0] || v[3] < v[1])
        return FALSE;
    out.first = CPoint(int(v[0]), int(v[1]));
    out.last = CPoint(int(v[2]), int(v[3]));
    out.level = int(level);
    return TRUE;
}

// "/a/out.tif" gives "/a/out.bmp". A leading dot does not start an extension, so ".map" gives
// ".map.bmp".
CString MosaicPicturePath(const CString& chosen)
{
    const int dot = chosen.ReverseFind('.');
    const int slash = chosen.ReverseFind('/');
    // Only an extension of the file name goes; "dir.v2/out" keeps its folder.
    const CString stem = dot > slash + 1 ? chosen.Left(dot) : chosen;
    return stem + ".bmp";
}
