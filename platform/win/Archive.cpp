/*
 * Buffers binary reads and writes between its callers and a CFile, and stores strings with a
 * length in front. One buffer serves one direction: when loading, m_cur to m_max is what was read
 * ahead and not yet handed out; when storing, 0 to m_max is what has yet to reach the file. The
 * header's typed operators end in Read or Write, and the string readers use ReadExact, so short
 * data surfaces as an endOfFile exception. Close writes out or gives back what is buffered and
 * drops the file pointer, without closing the file.
 */
#include "win/Archive.h"

#include "win/Codepage.h"

#include <algorithm>
#include <cstring>

CArchive::CArchive(CFile* file, UINT mode, int bufferSize)
    : m_file(file), m_mode(mode), m_buffer(size_t(std::max(bufferSize, 128)))
{
}

CArchive::~CArchive()
{
    // A storing archive that was not closed still writes what it holds, as
    // MFC's does; errors cannot leave a destructor.
    if (m_file && IsStoring() && !(m_mode & bNoFlushOnDelete)) {
        try {
            FlushBuffer();
        } catch (...) {
        }
    }
}

void CArchive::ThrowEnd() const
{
    throw CArchiveException(CArchiveException::endOfFile, m_file ? m_file->GetFilePath() : CString());
}

void CArchive::FillBuffer()
{
    m_cur = 0;
    m_max = m_file->Read(m_buffer.data(), UINT(m_buffer.size()));
}

void CArchive::FlushBuffer()
{
    if (m_max > 0) {
        m_file->Write(m_buffer.data(), UINT(m_max));
        // Cleared only after Write returns: if it throws, the bytes stay pending and a later
        // flush, the destructor's included, tries them again.
        m_max = 0;
    }
}

UINT CArchive::Read(void* buffer, UINT count)
{
    if (!IsLoading())
        throw CArchiveException(CArchiveException::writeOnly);
    auto* out = static_cast<BYTE*>(buffer);
    UINT done = 0;
    while (done < count) {
        if (m_cur == m_max) {
            // Large reads go straight to the file.
            if (count - done >= m_buffer.size()) {
                // With 100 bytes left in a 4096-byte buffer, a request for 10000 copies those 100
                // and then reads 9900 here. A short count is final, with no second try.
                UINT n = m_file->Read(out + done, count - done);
                done += n;
                break;
            }
            FillBuffer();
            if (m_max == 0)
                break;
        }
        const size_t n = std::min<size_t>(count - done, m_max - m_cur);
        std::memcpy(out + done, m_buffer.data() + m_cur, n);
        m_cur += n;
        done += UINT(n);
    }
    return done;
}

void CArchive::ReadExact(void* buffer, size_t count)
{
    if (Read(buffer, UINT(count)) != count)
        ThrowEnd();
}

void CArchive::Write(const void* buffer, UINT count)
{
    if (!IsStoring())
        throw CArchiveException(CArchiveException::readOnly);
    const auto* in = static_cast<const BYTE*>(buffer);
    if (m_max + count > m_buffer.size()) {
        // What is buffered must go out first, or a large block written directly would land ahead
        // of older bytes. With 4000 of 4096 bytes held, 200 more flush the 4000 and then start the
        // buffer anew.
        FlushBuffer();
        if (count >= m_buffer.size()) {
            m_file->Write(in, count);
            return;
        }
    }
    std::memcpy(m_buffer.data() + m_max, in, count);
    m_max += count;
}

void CArchive::Flush()
{
    if (IsStoring()) {
        FlushBuffer();
        m_file->Flush();
    } else if (m_cur < m_max) {
        // Give back what was read ahead, so the file stands after the last
        // byte the archive handed out.
        m_file->Seek(-LONGLONG(m_max - m_cur), CFile::current);
        // Without this the bytes given back would be handed out twice, once from the buffer and
        // once from the file.
        m_cur = m_max = 0;
    }
}

void CArchive::Close()
{
    if (m_file)
        Flush();
    m_file = nullptr;
}

void CArchive::Abort()
{
    m_cur = m_max = 0;
    // With no file left the destructor writes nothing, so unflushed data is dropped.
    m_file = nullptr;
}

ULONGLONG CArchive::RemainingBytes() const
{
    if (!IsLoading() || !m_file)
        return 0;
    const ULONGLONG len = m_file->GetLength(), pos = m_file->GetPosition();
    // The file position already lies past the read-ahead, so unread buffer bytes are added. With
    // 10000 bytes in the file, 4096 buffered and 96 of them consumed, this gives 4000 + 5904 =
    // 9904.
    return (m_max - m_cur) + (len > pos ? len - pos : 0);
}

CArchive& CArchive::operator>>(long& v)
{
    std::int32_t x;
    ReadValue(x);
    v = x;
    return *this;
}

CArchive& CArchive::operator>>(unsigned long& v)
{
    std::uint32_t x;
    ReadValue(x);
    v = x;
    return *this;
}

void CArchive::WriteString(const CString& text)
{
    const std::string bytes = win::Utf8ToCp936(text.view());
    const size_t n = bytes.size();
    // The WORD form ends at 0xFFFD because 0xFFFE marks a wide string and 0xFFFF announces a
    // longer length. A string of 300 converted bytes starts with FF 2C 01.
    if (n < 0xFF) {
        *this << BYTE(n);
    } else if (n < 0xFFFE) {
        *this << BYTE(0xFF) << WORD(n);
    } else {
        *this << BYTE(0xFF) << WORD(0xFFFF) << std::uint32_t(n);
    }
    Write(bytes.data(), UINT(n));
}

namespace {

// Reads the length part of an archive string; sets wide when the UTF-16
// marker was seen.
std::uint64_t ReadStringLength(CArchive& ar, bool& wide)
{
    wide = false;
    BYTE b;
    ar >> b;
    if (b < 0xFF)
        return b;
    WORD w;
    ar >> w;
    if (w == 0xFFFE) {
        // The length starts over after the marker: FF FE FF 05 means five UTF-16 units.
        wide = true;
        ar >> b;
        if (b < 0xFF)
            return b;
        ar >> w;
    }
    if (w < 0xFFFF)
        return w;
    std::uint32_t d;
    ar >> d;
    if (d < 0xFFFFFFFFu)
        return d;
    std::uint64_t q;
    ar >> q;
    return q;
}

// Reads n bytes in pieces so that a damaged length cannot make us allocate
// far more than the data holds; a length past the end of the data fails
// before anything is allocated.
std::string ReadBytes(CArchive& ar, std::uint64_t n)
{
    if (n > ar.RemainingBytes())
        throw CArchiveException(CArchiveException::endOfFile, ar.GetFile() ? ar.GetFile()->GetFilePath() : CString());
    std::string out;
    const size_t chunk = 1 << 20;
    while (n > 0) {
        const size_t part = size_t(std::min<std::uint64_t>(n, chunk));
        const size_t at = out.size();
        out.resize(at + part);
        ar.ReadExact(out.data() + at, part);
        n -= part;
    }
    return out;
}

} // namespace

CString CArchive::ReadArchiveString()
{
    bool wide = false;
    const std::uint64_t n = ReadStringLength(*this, wide);
    if (!wide)
        return CString(win::Cp936ToUtf8(ReadBytes(*this, n)));
    // Keeps the doubling below from wrapping: a length of 2^63 would become 0 bytes and pass the
    // check in ReadBytes.
    if (n > (std::uint64_t(1) << 62))
        ThrowEnd();
    const std::string raw = ReadBytes(*this, n * 2);
    std::u16string units(size_t(n), u'\0');
    for (size_t i = 0; i < units.size(); ++i)
        units[i] = char16_t(BYTE(raw[2 * i]) | (BYTE(raw[2 * i + 1]) << 8));
    return CString(win::Utf16ToUtf8(units));
}
