#pragma once
// CWaveFile: reads the sample data of a RIFF/WAVE file.

#include "basekit/Handles.h"
#include "win/String.h"
#include "win/Types.h"

#include <cstdio>
#include <memory>

constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag = 0;
    WORD nChannels = 0;
    DWORD nSamplesPerSec = 0;
    DWORD nAvgBytesPerSec = 0;
    WORD nBlockAlign = 0;
    WORD wBitsPerSample = 0;
    WORD cbSize = 0;
};
#pragma pack(pop)

class CWaveFile {
public:
    CWaveFile();
    virtual ~CWaveFile();
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;

    // Non-zero when the file is a RIFF/WAVE file with a format and a data
    // chunk; reading then starts at the first sample.
    BOOL Open(const char* path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    const WAVEFORMATEX* GetFormat() const { return IsOpen() ? &m_wfx : nullptr; }
    // Bytes of sample data (a data chunk cut short by the file's end counts
    // what is there).
    DWORD GetSize() const { return m_dwSize; }
    // Reads up to size bytes of sample data; read receives how many. Non-zero
    // unless the file could not be read.
    BOOL Read(BYTE* buffer, DWORD size, DWORD* read);
    BOOL ResetFile();

    WAVEFORMATEX m_wfx;
    CString m_strError; // why Open failed

private:
    FilePtr m_file;
    DWORD m_dwSize = 0;
    long m_dataStart = 0;
    DWORD m_dwRead = 0;
};
