#pragma once
// CUnzip: takes the KML document out of a KMZ file and unpacks ZIP and RAR
// archives, in process (minizip for ZIP and KMZ, libarchive for RAR): no
// helper program is written out or started.
//
// Entry names come from outside: an entry whose path would leave the target
// folder (an absolute path, a drive, "..", a link, or a link already in the
// target folder on its way) is refused, and so is an entry larger than
// MAX_ENTRY_SIZE, before anything of it is written. An archive is bounded as
// a whole too (TotalLimit, CheckZip): whatever reads a ZIP archive goes
// through CheckZip first.

#include "win/Types.h"

#include <string>
#include <string_view>

class CUnzip {
public:
    virtual ~CUnzip() = default;

    // The largest entry that is unpacked (1 GiB).
    static constexpr ULONGLONG MAX_ENTRY_SIZE = 1ull << 30;
    // The most all entries of one archive unpack to: 2 GiB, or 100 times the
    // archive's own size when that is larger.
    static constexpr ULONGLONG MIN_TOTAL_SIZE = 2ull << 30;
    static ULONGLONG TotalLimit(ULONGLONG archiveSize);

    // Checks an open minizip archive (an unzFile) before anything of it is
    // unpacked: the sizes its entries claim together within TotalLimit, and
    // no two entries sharing compressed data (overlapping local headers: a
    // zip bomb). False with the reason, in the system's words, in why.
    // Leaves the archive at no particular entry.
    static bool CheckZip(void* zip, ULONGLONG archiveSize, std::string* why = nullptr);

    // Unpacks the ZIP archive into the folder (made when missing), replacing
    // files of the same names. 1 when every entry arrived; 0 when the archive
    // cannot be read or an entry was refused or failed (the others are still
    // unpacked).
    static int Pkunzip(const char* zipPath, const char* outFolder);

    // Writes the KML document of the KMZ file (its entry "doc.kml", from
    // "<?xml " up to and including "</kml>") to outPath. The result of the
    // write (not 0) on success; 0 when the archive, the entry or the document
    // is missing, and then outPath does not exist.
    static int UncompressFilePkunzip_kmz(const char* kmzPath, const char* outPath);

    // Unpacks the RAR archive (RAR 4 or 5) into the folder, as Pkunzip does.
    static int UnRAR(const char* rarPath, const char* outFolder);
};

// The KML document inside a text: from "<?xml " up to and including the
// first "</kml>" after it (a byte-order mark or text in front and anything
// behind are cut off). Empty when either is missing. The text may hold zero
// bytes.
std::string_view CutKmlDocument(std::string_view text);

// The archive entry name as a path relative to the target folder: '\' read
// as '/', empty and "." parts dropped. Empty when the name is absolute, has
// a drive ("C:"), or has a ".." part.
std::string SafeEntryPath(std::string_view name);
