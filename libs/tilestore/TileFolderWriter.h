#pragma once
// CTileFolderWriter: tiles written into a folder as "z/x/y.<ext>", the layout
// that web pages and tile viewers read. A tile whose bytes are already of the
// folder's format is written as it is; another is decoded and encoded again.
// Every file is written whole or not at all.

#include "win/String.h"
#include "win/Types.h"

#include <cstddef>

class CTileFolderWriter {
public:
    // ext "png" or "jpg"; an empty ext keeps each tile in its own format
    // (its extension taken from its bytes). quality is that of encoded JPEG.
    CTileFolderWriter(const char* folder, const char* ext, int jpegQuality = 90);

    // Makes the folder; FALSE with the reason when it cannot be made.
    BOOL Prepare(CString& why) const;
    const CString& GetFolder() const { return m_strFolder; }
    const CString& GetExt() const { return m_strExt; }

    // The file of a tile; ext as the folder's (or "png" when per tile).
    CString TilePath(int z, long x, long y, const char* ext = nullptr) const;
    BOOL Exists(int z, long x, long y) const;
    // FALSE when the bytes are no picture or the file could not be written
    // (the reason in *error).
    BOOL Write(int z, long x, long y, const void* data, size_t size, CString* error = nullptr) const;

    // "png", "jpg", "gif", "bmp" or "webp" from a file's first bytes; null
    // for anything else.
    static const char* SniffFormat(const void* data, size_t size);

private:
    CString m_strFolder; // ends with '/'
    CString m_strExt;
    int m_nQuality;
};
