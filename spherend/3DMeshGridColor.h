#pragma once
// DirectX::C3DMeshGridColor: scalar data files ("x,y,value" lines after a
// header line) as a coloured surface 500 m over the terrain of the 2D map's
// view; each file added is a frame, and the frames take turns once a second.
// Colours are the water-depth classes of the values.

#include "d3d/D3DXMesh.h"
#include "scenecore/3DObject.h"
#include "spherend/SurfacePlacement.h"

#include <string_view>
#include <vector>

namespace DirectX {

class C3DMeshGridColor : public C3DObject {
public:
    static constexpr float LIFT_METRES = 500;

    // A data point: its column and row in the grid of its own file, and its value.
    struct GRID_POINT {
        float column, row, value;
    };
    using GRID_FRAME = std::vector<GRID_POINT>;

    C3DMeshGridColor();
    C3DMeshGridColor(const C3DMeshGridColor&) = delete;
    C3DMeshGridColor& operator=(const C3DMeshGridColor&) = delete;
    ~C3DMeshGridColor() override;

    E3D_TYPE Type() override;
    // Reads a data file as a new frame; a file of another grid size makes the
    // surface anew. FALSE, and nothing changed, when the file cannot be read
    // or its grid is too large, or there is no 2D map to lay it over.
    BOOL AddData(const char* path);
    // Shows the frame of the present second.
    void Run() override;
    void Render() override;

    // A data file's text: the header line is skipped; columns and rows are
    // numbered by the first appearance of their x and y values. FALSE when
    // the grid would be too large.
    static BOOL ReadFrame(std::string_view text, int& columns, int& rows, GRID_FRAME& frame);
    // Colours the vertices the points name by their values' classes; points
    // outside the grid of columns x rows are skipped.
    static void ColorPoints(COLOR_VERTEX* vertices, int columns, int rows, const GRID_FRAME& frame);
    // The frame shown at a tick count: one a second, round after round.
    static size_t FrameAt(DWORD tick, size_t frames);
    // The whole text of a file; false when it cannot be read.
    static bool ReadText(const char* path, std::string& text);

    int m_nColumns = 0;
    int m_nRows = 0;
    ID3DXMesh* m_pMesh = nullptr;
    std::vector<GRID_FRAME> m_frames;
    TICK_CLOCK m_clock; // the system's tick count unless a test sets one

private:
    void ReleaseMesh();
};

} // namespace DirectX
