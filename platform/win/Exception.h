/*
 * Carries the reason for a failed archive or file operation as data: a cause code from the class's
 * own enumeration and the name of the file concerned. A file error also keeps the system's error
 * number. Both derive from CException, so one handler for it catches either.
 */
#pragma once
// The framework's exceptions. They are thrown by value and caught by
// reference; none crosses a library boundary in the system's interfaces.

#include "win/String.h"

#include <exception>

class CException : public std::exception {
public:
    const char* what() const noexcept override { return "framework exception"; }
};

class CArchiveException : public CException {
public:
    enum Cause { none, genericException, readOnly, endOfFile, writeOnly, badIndex, badClass, badSchema };
    explicit CArchiveException(int cause = none, const CString& fileName = CString())
        : m_cause(cause), m_strFileName(fileName)
    {
    }
    const char* what() const noexcept override;

    int m_cause;
    CString m_strFileName;
};

class CFileException : public CException {
public:
    // The numbers are separate from CArchiveException's: endOfFile is 14 here and 3 there, so a
    // cause means nothing without its class.
    enum Cause {
        none, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied, invalidFile,
        removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation, lockViolation, diskFull, endOfFile
    };
    CFileException(int cause = none, int osError = 0, const CString& fileName = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName)
    {
    }
    const char* what() const noexcept override;
    static int CauseFromErrno(int err);

    int m_cause;
    // The errno value when a system call failed; 0 when the error was found without one, as in
    // CMemFile::Seek.
    int m_lOsError;
    CString m_strFileName;
};
