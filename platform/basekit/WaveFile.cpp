/*
 * Opens a RIFF/WAVE file, walks its chunks up to the sample data and then hands that data out in
 * pieces. Open must succeed first; it leaves the file positioned at the first sample. Read moves
 * on from there and counts the bytes taken in m_dwRead, which keeps it inside the data chunk, and
 * ResetFile goes back to the start.
 */
#include "basekit/WaveFile.h"

#include <cstring>

namespace {

// Assembles the value byte by byte, so the host's byte order does not matter. The casts come
// before the shifts to keep a high top byte out of a signed int's sign bit. Bytes 44 AC 00 00 give
// 0xAC44 = 44100.
DWORD ReadLE32(const BYTE* p)
{
    return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

WORD ReadLE16(const BYTE* p)
{
    return WORD(p[0] | (p[1] << 8));
}

} // namespace

CWaveFile::CWaveFile() = default;

CWaveFile::~CWaveFile() = default;

void CWaveFile::Close()
{
    m_file.reset();
    m_wfx = WAVEFORMATEX();
    m_dwSize = 0;
    m_dataStart = 0;
    m_dwRead = 0;
}

BOOL CWaveFile::Open(const char* path)
{
    Close();
    m_strError.Empty();
    // The file stays in this local until the data chunk is found, so every failing return closes
    // it and leaves IsOpen false.
    FilePtr file(path ? std::fopen(path, "rbe") : nullptr);
    if (!file) {
        m_strError = "cannot open the file";
        return FALSE;
    }
    std::fseek(file.get(), 0, SEEK_END);
    const long fileSize = std::ftell(file.get());
    std::fseek(file.get(), 0, SEEK_SET);

    BYTE riff[12];
    if (std::fread(riff, 1, 12, file.get()) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        m_strError = "not a RIFF/WAVE file";
        return FALSE;
    }
    bool haveFormat = false;
    for (;;) {
        BYTE header[8];
        if (std::fread(header, 1, 8, file.get()) != 8) {
            m_strError = haveFormat ? "no data chunk" : "no format chunk";
            return FALSE;
        }
        const DWORD chunkSize = ReadLE32(header + 4);
        const long chunkStart = std::ftell(file.get());
        if (std::memcmp(header, "fmt ", 4) == 0) {
            BYTE fmt[18] = {};
            // A format chunk has at least 16 bytes; cbSize follows only from 18 bytes on and is
            // otherwise set to 0.
            if (chunkSize < 16 || std::fread(fmt, 1, chunkSize >= 18 ? 18 : 16, file.get()) < 16) {
                m_strError = "bad format chunk";
                return FALSE;
            }
            m_wfx.wFormatTag = ReadLE16(fmt);
            m_wfx.nChannels = ReadLE16(fmt + 2);
            m_wfx.nSamplesPerSec = ReadLE32(fmt + 4);
            m_wfx.nAvgBytesPerSec = ReadLE32(fmt + 8);
            m_wfx.nBlockAlign = ReadLE16(fmt + 12);
            m_wfx.wBitsPerSample = ReadLE16(fmt + 14);
            m_wfx.cbSize = chunkSize >= 18 ? ReadLE16(fmt + 16) : 0;
            if (m_wfx.nChannels == 0 || m_wfx.nBlockAlign == 0) {
                m_strError = "bad format chunk";
                return FALSE;
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            if (!haveFormat) {
                m_strError = "data before the format chunk";
                return FALSE;
            }
            const long available = fileSize - chunkStart;
            // Takes the smaller of the declared size and what the file holds: with 1000 bytes in
            // the file and data starting at 44, a declared 2000 becomes 956.
            m_dwSize = available < 0 ? 0 : (DWORD(available) < chunkSize ? DWORD(available) : chunkSize);
            m_dataStart = chunkStart;
            m_file = std::move(file);
            return TRUE;
        }
        // Chunks are padded to an even size.
        const long next = chunkStart + long(chunkSize) + long(chunkSize & 1);
        // An odd chunk of 5 bytes starting at 100 puts the next header at 106. A position exactly
        // at the file's end passes here, and the header read then ends the loop.
        if (next > fileSize || std::fseek(file.get(), next, SEEK_SET) != 0) {
            m_strError = haveFormat ? "no data chunk" : "no format chunk";
            return FALSE;
        }
    }
}

BOOL CWaveFile::ResetFile()
{
    if (!m_file || std::fseek(m_file.get(), m_dataStart, SEEK_SET) != 0)
        return FALSE;
    m_dwRead = 0;
    return TRUE;
}

BOOL CWaveFile::Read(BYTE* buffer, DWORD size, DWORD* read)
{
    if (read)
        *read = 0;
    if (!m_file || (!buffer && size))
        return FALSE;
    // m_dwRead never passes m_dwSize, so this cannot wrap. With 100 bytes left, a request for 4096
    // reads 100.
    const DWORD left = m_dwSize - m_dwRead;
    const DWORD want = size < left ? size : left;
    const size_t got = std::fread(buffer, 1, want, m_file.get());
    m_dwRead += DWORD(got);
    if (read)
        *read = DWORD(got);
    // Reaching the end is no failure: further calls return TRUE with a count of 0, so callers must
    // look at read to stop.
    return got == want || !std::ferror(m_file.get());
}
