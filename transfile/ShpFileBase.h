#pragma once
// CShpFileBase: the main and index files of an ESRI shapefile (the index
// mapped whole, the main file read record by record) and the records they
// hold, every offset, count and part index checked against the files before
// it is used. CDbfTable: the attribute table beside them, read through
// shapelib's DBF functions.

#include "win/String.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// The shape types read here.
enum SHP_TYPE : int {
    SHPT_POINT_ = 1,
    SHPT_POLYLINE_ = 3,
    SHPT_POLYGON_ = 5,
    SHPT_MULTIPOINT_ = 8,
    SHPT_POINTZ_ = 11,
    SHPT_POLYLINEZ_ = 13,
    SHPT_POLYGONZ_ = 15,
    SHPT_MULTIPOINTZ_ = 18,
    SHPT_MULTIPOINTM_ = 28,
};

// The file beside path (its extension replaced by ext, or path itself when
// ext is null) found without regard to case, the exact name first; empty
// when there is none.
CString FindFileNoCase(const char* path);

// An attribute table. Texts decode by the ".cpg" beside the table, else its
// language-driver byte, else as UTF-8 when they are valid UTF-8, else as
// code page 936; values are trimmed on both sides.
class CDbfTable {
public:
    CDbfTable() = default;
    ~CDbfTable();
    CDbfTable(const CDbfTable&) = delete;
    CDbfTable& operator=(const CDbfTable&) = delete;

    // 1 when the table at path opened; 0 with the reason in Error().
    int Open(const char* path);
    int ColumnCount() const;
    int RowCount() const;
    CString ColumnName(int column) const;
    // The column of that name without regard to case, or -1.
    int FindColumn(const char* name) const;
    CString Value(int row, int column) const;
    const CString& Error() const { return m_strError; }

private:
    CString Decode(const char* bytes) const;

    void* m_dbf = nullptr; // shapelib's DBFHandle
    int m_nRows = 0;
    enum { ENC_GUESS, ENC_UTF8, ENC_936, ENC_LATIN1 } m_encoding = ENC_GUESS;
    CString m_strError;
};

// Traces a failure of the attribute table in the system's form.
void TraceDbfError(const CString& reason);

class CShpFileBase {
public:
    CShpFileBase() = default;
    virtual ~CShpFileBase();
    CShpFileBase(const CShpFileBase&) = delete;
    CShpFileBase& operator=(const CShpFileBase&) = delete;

    // The content of one main record, in the main file's window.
    struct SHP_CONTENT {
        const unsigned char* data = nullptr;
        size_t length = 0;
        int type = 0;
    };
    // A poly record's arrays, each checked to lie inside the content.
    struct SHP_POLY {
        int parts = 0;
        int points = 0;
        std::vector<int> starts;          // parts + 1 entries, the last = points
        const unsigned char* xy = nullptr; // points x (x, y) doubles
        const unsigned char* z = nullptr;  // points z doubles, Z types only
    };
    enum RECORD_STATE { RECORD_STOP, RECORD_SKIP, RECORD_OK };

    // A file's bytes, mapped read-only rather than copied: a large main
    // file then costs neither a zeroed buffer nor a copy.
    class IMAGE {
    public:
        IMAGE() = default;
        ~IMAGE() { Free(); }
        IMAGE(const IMAGE&) = delete;
        IMAGE& operator=(const IMAGE&) = delete;
        bool Map(const CString& path);
        void Free();
        const unsigned char* data() const { return m_data; }
        size_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }

    private:
        const unsigned char* m_data = nullptr;
        size_t m_size = 0;
    };

    // A file read through one small buffer that moves along it: a large
    // file is read in order, and only the buffer's pages are ever new to
    // the process (a mapped or loaded file touches a page for every 4 KiB).
    class WINDOW {
    public:
        WINDOW() = default;
        ~WINDOW() { Close(); }
        WINDOW(const WINDOW&) = delete;
        WINDOW& operator=(const WINDOW&) = delete;
        bool Open(const CString& path);
        void Close();
        uint64_t size() const { return m_size; }
        bool empty() const { return m_size == 0; }
        // The bytes [offset, offset + length), valid until the next call;
        // null when they do not all lie in the file or cannot be read.
        const unsigned char* Bytes(uint64_t offset, size_t length);

    private:
        int m_fd = -1;
        uint64_t m_size = 0;
        std::vector<unsigned char> m_buffer;
        uint64_t m_start = 0; // file offset of the buffer's first byte
        size_t m_filled = 0;
    };

    // While it lives, the heap has room for about bytes more at its top,
    // taken from the kernel in one step with its pages filled by one call:
    // an import keeps hundreds of thousands of small blocks, and faulting
    // their pages in one at a time is most of its time where a first touch
    // is dear (15-20 µs on a virtual machine; the one call fills 4 KiB
    // pages some fifteen times faster). The blocks stay ordinary heap
    // blocks, freed one by one as before. Afterwards the heap gives back
    // what was not used. glibc's main heap only; elsewhere it does nothing.
    class HEAP_RESERVE {
    public:
        explicit HEAP_RESERVE(size_t bytes);
        ~HEAP_RESERVE();
        HEAP_RESERVE(const HEAP_RESERVE&) = delete;
        HEAP_RESERVE& operator=(const HEAP_RESERVE&) = delete;

    private:
        bool m_bActive = false;
    };

protected:
    // Reads prefix + "shp" and prefix + "shx" (prefix ends with the dot);
    // 0 when either cannot be read.
    int ReadImages(const char* prefix);
    void FreeImages();
    // 1 when both headers carry the file code 9994 and the version 1000.
    int CheckHeaders();
    int HeaderShapeType();
    // The index records (8 bytes each from byte 100).
    size_t IndexCount() const;
    // Record k: STOP when its content length disagrees with the index's
    // (reading ends), SKIP when it lies outside the main file, OK otherwise.
    // The content stays valid until the next call.
    RECORD_STATE GetRecord(size_t k, SHP_CONTENT& out);
    // The arrays of a PolyLine/Polygon (exactSize: content = 44 + 4P + 16N)
    // or of a Z type (content long enough for the Z array). false when a
    // count, a part start or an array does not fit.
    static bool ReadPoly(const SHP_CONTENT& content, bool withZ, SHP_POLY& out);
    // The vertices the main file can hold at most (its bytes past the
    // header over 16), for sizing a HEAP_RESERVE.
    uint64_t MaxVertices() const { return m_main.size() > 100 ? (m_main.size() - 100) / 16 : 0; }

    WINDOW m_main;
    IMAGE m_index;
};

// Little- and big-endian fields of the images, inline: a large file reads
// millions of them.
inline int32_t ShpReadLE32(const unsigned char* p)
{
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

inline int32_t ShpReadBE32(const unsigned char* p)
{
    return int32_t(uint32_t(p[3]) | uint32_t(p[2]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24);
}

inline double ShpReadDouble(const unsigned char* p)
{
    uint64_t bits;
    std::memcpy(&bits, p, sizeof bits);
    if constexpr (std::endian::native == std::endian::big)
        bits = __builtin_bswap64(bits);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}
