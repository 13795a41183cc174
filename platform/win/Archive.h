#pragma once
// CArchive with MFC's binary layout, so files written here and by the system
// read each other: little-endian integers, IEEE floats and doubles, and
// archive strings. An archive string is its length, then its bytes in code
// page 936 without a terminator:
//   length < 255:        one byte
//   length < 0xFFFE:     0xFF, then a uint16
//   otherwise:           0xFF, 0xFFFF, then a uint32
// On reading, the wide-string marker (0xFF, 0xFFFE) is also accepted: a
// length follows again in the same form, then that many UTF-16LE units.
// A read past the end of the data throws CArchiveException(endOfFile).

#include "win/Exception.h"
#include "win/File.h"
#include "win/String.h"
#include "win/Types.h"

#include <bit>
#include <cstdint>
#include <vector>

class CArchive {
public:
    enum Mode { store = 0, load = 1, bNoFlushOnDelete = 2 };

    CArchive(CFile* file, UINT mode, int bufferSize = 4096);
    ~CArchive();
    CArchive(const CArchive&) = delete;
    CArchive& operator=(const CArchive&) = delete;

    BOOL IsLoading() const { return (m_mode & load) != 0; }
    BOOL IsStoring() const { return (m_mode & load) == 0; }
    CFile* GetFile() const { return m_file; }

    // Reads up to count bytes; returns how many were there.
    UINT Read(void* buffer, UINT count);
    // Reads exactly count bytes or throws CArchiveException(endOfFile).
    void ReadExact(void* buffer, size_t count);
    void Write(const void* buffer, UINT count);
    void Flush();
    void Close();
    void Abort();

    // Bytes that can still be read (loading archives): lets readers bound a
    // count taken from the data before they allocate for it.
    ULONGLONG RemainingBytes() const;

    void WriteString(const CString& text); // archive string form (code page 936)
    CString ReadArchiveString();

    CArchive& operator<<(BYTE v) { return WriteValue(v); }
    CArchive& operator<<(char v) { return WriteValue(v); }
    CArchive& operator<<(signed char v) { return WriteValue(v); }
    CArchive& operator<<(WORD v) { return WriteValue(v); }
    CArchive& operator<<(short v) { return WriteValue(v); }
    CArchive& operator<<(int v) { return WriteValue(v); }
    CArchive& operator<<(unsigned v) { return WriteValue(v); }
    CArchive& operator<<(long v) { return WriteValue(std::int32_t(v)); }          // LONG is 32 bits
    CArchive& operator<<(unsigned long v) { return WriteValue(std::uint32_t(v)); } // DWORD-sized
    CArchive& operator<<(long long v) { return WriteValue(v); }
    CArchive& operator<<(unsigned long long v) { return WriteValue(v); }
    CArchive& operator<<(float v) { return WriteValue(v); }
    CArchive& operator<<(double v) { return WriteValue(v); }
    CArchive& operator<<(const CString& v)
    {
        WriteString(v);
        return *this;
    }
    CArchive& operator<<(const char* v)
    {
        WriteString(CString(v));
        return *this;
    }

    CArchive& operator>>(BYTE& v) { return ReadValue(v); }
    CArchive& operator>>(char& v) { return ReadValue(v); }
    CArchive& operator>>(signed char& v) { return ReadValue(v); }
    CArchive& operator>>(WORD& v) { return ReadValue(v); }
    CArchive& operator>>(short& v) { return ReadValue(v); }
    CArchive& operator>>(int& v) { return ReadValue(v); }
    CArchive& operator>>(unsigned& v) { return ReadValue(v); }
    CArchive& operator>>(long& v);
    CArchive& operator>>(unsigned long& v);
    CArchive& operator>>(long long& v) { return ReadValue(v); }
    CArchive& operator>>(unsigned long long& v) { return ReadValue(v); }
    CArchive& operator>>(float& v) { return ReadValue(v); }
    CArchive& operator>>(double& v) { return ReadValue(v); }
    CArchive& operator>>(CString& v)
    {
        v = ReadArchiveString();
        return *this;
    }

private:
    template <class T>
    CArchive& WriteValue(T v)
    {
        static_assert(std::endian::native == std::endian::little, "the archive layout is little-endian");
        Write(&v, sizeof v);
        return *this;
    }
    template <class T>
    CArchive& ReadValue(T& v)
    {
        ReadExact(&v, sizeof v);
        return *this;
    }
    void FillBuffer();
    void FlushBuffer();
    [[noreturn]] void ThrowEnd() const;

    CFile* m_file;
    UINT m_mode;
    std::vector<BYTE> m_buffer;
    size_t m_cur = 0; // next byte to read
    size_t m_max = 0; // end of valid data (loading) or of written data (storing)
};
