#pragma once
// CWaterDepth: an animated grid of depth classes: columns × rows vertices and
// frames (sets) over them, each a class 0 to 14 per vertex and a display
// time. Stored as *.wts, and as "Water.sph" in the cache folder for the 3D
// views. The 3D surface derives from it and reads the fields directly.

#include "win/String.h"
#include "win/Types.h"

#include <cstdint>
#include <string_view>
#include <vector>

class CWaterDepth {
public:
    struct DEPTH_SET {
        CString name;               // title of the source file
        int interval = 300;         // milliseconds
        std::vector<BYTE> classes;  // columns × rows, row-major, each 0 to 14
    };

    // The 3D surface draws no more vertices than this; larger sources are refused.
    static constexpr long long MAX_VERTICES = 16777216;
    static constexpr int CLASS_COUNT = 15;

    CWaterDepth();
    virtual ~CWaterDepth();
    CWaterDepth(const CWaterDepth&) = delete;
    CWaterDepth& operator=(const CWaterDepth&) = delete;

    // Reads the file. FALSE (traced) when it cannot be opened or does not
    // hold a whole, consistent collection; the collection is then empty.
    BOOL Load(const char* path);
    // Writes the sets in their current order through a temporary file
    // renamed over path. FALSE (traced) when it could not.
    BOOL Save(const char* path);

    // Runs the settings dialog.
    static void Option();

    // The class of a depth value: t = z × 100 × 0.06666667 truncated toward
    // zero (the constants single precision, the product extended), 0 when
    // t < 0, else t + 1, at most 14.
    static BYTE DepthClass(float z);
    // The colours of the classes, red, green and blue.
    static const BYTE CLASS_COLORS[CLASS_COUNT][3];
    // The colour of a class as a 32-bit diffuse colour whose alpha byte is 0;
    // a class past 14 takes the colour of 14.
    static DWORD ClassColor(BYTE cls);

    // One source text: a header line, then "x,y,z" lines. Columns and rows
    // are numbered in the order their x and y values first appear.
    struct DEPTH_RECORD {
        int column;
        int row;
        float z;
    };
    struct DEPTH_SOURCE {
        int columns = 0;
        int rows = 0;
        std::vector<DEPTH_RECORD> records;
    };
    // FALSE when the grid would pass MAX_VERTICES (the grid size in *columns,
    // *rows of the source even then).
    static BOOL ParseSource(std::string_view text, DEPTH_SOURCE& source);
    // A new set of the source's grid: unnamed vertices class 0, a later
    // record for a vertex over an earlier one.
    static DEPTH_SET* MakeSet(const DEPTH_SOURCE& source, const CString& name);

    int m_nColumns = 0;
    int m_nRows = 0;
    float m_fHeightScale = 1.0f;
    float m_fHeightOffset = 0.0f;
    std::vector<DEPTH_SET*> m_sets; // display order; owned

protected:
    void Reset();
};
