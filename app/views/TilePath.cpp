/*
 * Parses "z/x/y" strictly, digits and two slashes with nothing after them, and writes the results
 * only when the whole path is valid.
 */
#include "app/views/TilePath.h"

namespace {

// Reads a decimal number of at most 9 digits at text; advances past it.
bool ReadNumber(const char*& text, long& value)
{
    int digits = 0;
    value = 0;
    while (*text >= '0' && *text <= '9') {
        // Nine digits at most keep the value within a 32-bit long.
        if (++digits > 9)
            return false;
        value = value * 10 + (*text++ - '0');
    }
    return digits > 0;
}

} // namespace

BOOL ParseTilePath(const char* path, int& z, long& x, long& y)
{
    if (!path)
        return FALSE;
    long level = 0, col = 0, row = 0;
    if (!ReadNumber(path, level) || *path++ != '/' || !ReadNumber(path, col) || *path++ != '/' ||
        !ReadNumber(path, row) || *path)
        return FALSE;
    // The level is tested first, which bounds the shifts after it; level 3 allows columns and rows
    // 0 to 7.
    if (level > MAX_TILE_LEVEL || col >= (1L << level) || row >= (1L << level))
        return FALSE;
    z = int(level);
    x = col;
    y = row;
    return TRUE;
}
