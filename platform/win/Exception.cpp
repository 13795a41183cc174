/*
 * Gives the cause codes of archive and file exceptions a fixed text and maps errno values to file
 * causes. The texts are string literals, so what() allocates nothing and its pointer outlives the
 * exception.
 */
#include "win/Exception.h"

#include <cerrno>

const char* CArchiveException::what() const noexcept
{
    switch (m_cause) {
    case endOfFile: return "archive: read past the end of the data";
    case readOnly: return "archive: write to a loading archive";
    case writeOnly: return "archive: read from a storing archive";
    case badSchema: return "archive: unknown schema";
    case badClass: return "archive: unknown class";
    case badIndex: return "archive: bad index";
    default: return "archive error";
    }
}

const char* CFileException::what() const noexcept
{
    switch (m_cause) {
    case fileNotFound: return "file not found";
    case badPath: return "bad path";
    case accessDenied: return "access denied";
    case diskFull: return "disk full";
    case endOfFile: return "end of file";
    case badSeek: return "bad seek";
    case tooManyOpenFiles: return "too many open files";
    case hardIO: return "input/output error";
    default: return "file error";
    }
}

int CFileException::CauseFromErrno(int err)
{
    switch (err) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    // An exhausted quota counts as a full disk, since neither leaves room for the write.
    case ENOSPC:
    case EDQUOT: return diskFull;
    case ESPIPE:
    case EINVAL: return badSeek;
    case EIO: return hardIO;
    // An errno without a case above, EFBIG for one, lands here, and what() then says "file error".
    default: return genericException;
    }
}
