#pragma once
// What the mosaic program Quiltor and the program that started it say to
// each other: its argument list, and the lines it writes on the local socket
// "TILE_EXPORT" of this user (progress, end, failure). Each line starts with
// the token that names the calling program to the mosaic program; the token
// is no secret, only a check that both sides speak of the same thing.

#include "numerix/Vec.h"
#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <string>
#include <vector>

constexpr const char* MOSAIC_TOKEN = "7C1E4B92A05D3F68E1B7C24D9A6F0835";
constexpr const char* MOSAIC_SOCKET = "TILE_EXPORT";
// A line of the socket is at most this long (bytes, the line end included).
constexpr size_t MAX_MOSAIC_LINE = 4096;

enum MOSAIC_KIND : int {
    MOSAIC_PROGRESS = 0, // done of total tiles
    MOSAIC_DONE = 1,     // the picture is written
    MOSAIC_FAILED = 2,   // nothing usable was written; text says why
};

struct MOSAIC_MESSAGE {
    int kind = MOSAIC_PROGRESS;
    long long done = 0, total = 0;
    CString text;
};

// One line without its line end; FALSE for a line that is not a message
// with the token.
BOOL ParseMosaicMessage(const char* line, size_t size, MOSAIC_MESSAGE& out);
// The line of a message, with its line end.
std::string FormatMosaicMessage(const MOSAIC_MESSAGE& message);

// The socket's name for this user and the program that listens on it (its
// process id): a path in the user's runtime folder. Two programs of one user
// each hear their own mosaic program.
CString MosaicSocketName(long long listenerPid);

// The arguments of the mosaic program, in order.
struct MOSAIC_ARGS {
    CString token;
    CString cacheFolder;
    CString picture;
    std::vector<int> layers; // server ids, bottom first
    CPoint first, last;      // tile corners
    int level = 0;
};
std::vector<std::string> FormatMosaicArgs(const MOSAIC_ARGS& args);
// FALSE when an argument is missing or not what its place asks for.
BOOL ParseMosaicArgs(const std::vector<std::string>& argv, MOSAIC_ARGS& out);
// The picture the mosaic program writes for a chosen path: the path without
// the extension of its file name, + ".bmp".
CString MosaicPicturePath(const CString& chosen);
