#pragma once
// CFile3ds: 3D Studio files: a textured terrain mesh of a longitude/latitude
// box from the elevation data (on the globe, or flat in Web Mercator), a
// fixed textured test square, and a walk over an existing file's chunks.
// Every file is assembled in memory and written at once.

#include "numerix/Vec.h"
#include "win/String.h"

#include <cstdint>
#include <vector>

class CFile3ds {
public:
    // The counts of a mesh are 16 bits: more rows than this cannot be
    // written (every object holds at least two columns of every row).
    static constexpr int MAX_ROWS = 32767;

    CFile3ds();
    virtual ~CFile3ds();
    CFile3ds(const CFile3ds&) = delete;
    CFile3ds& operator=(const CFile3ds&) = delete;

    // The terrain of the box lt (left, top) to rb (right, bottom). 1 when
    // written; 0 when the box is too small (nothing written), too large for
    // the format (told, nothing written) or the write failed (told).
    int Save(const char* path, CVec2Temp<double> lt, CVec2Temp<double> rb);
    // The test square "plane02" textured with "墙1.bmp". 1 when written.
    int SavePlane(const char* path);
    // Walks the chunks of a file, keeping nothing. 1 when the walk reached
    // the end of the file; 0 when it could not be read or a chunk's length
    // ended the walk early.
    int Load(const char* path);

    // The mesh layout of a box: the sampling steps, the grid and the columns
    // per object. rows < 2 or columns < 1: nothing to write.
    struct GRID {
        double stepX = 0, stepY = 0;
        int columns = 0, rows = 0;
        int perObject = 0;
    };
    static GRID Layout(double width, double height, long samples, int demSource);
    // The texture name of a path: its file name with the last three
    // characters replaced by "jpg" (UTF-8).
    static CString TextureName(const char* path);

protected:
    // The chunk writer. A chunk opened by BeginChunk gets its length when
    // EndChunk closes it.
    void WriteColor(uint16_t id, uint32_t bgr);
    void WriteWordPercent(uint16_t id, uint16_t value);
    void WriteWord(uint16_t id, uint16_t value);
    void WriteFloat(uint16_t id, const void* value);
    void BeginChunk(uint16_t id);
    void EndChunk();
    void PutU16(uint16_t value);
    void PutU32(uint32_t value);
    void PutFloat(float value);
    void PutString(const char* bytes);

private:
    // The version, editor, master scale, ambient and material chunks, with
    // the editor chunk left open. textureName in code page 936.
    void WriteHead(const std::string& textureName);
    bool WriteBuffer(const char* path);

    std::vector<unsigned char> m_buffer;
    std::vector<size_t> m_open;
};
