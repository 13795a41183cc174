/*
 * Shows data files as a coloured grid over the terrain and animates it by recolouring vertices.
 * AddData stores each file as a frame, makes a new mesh when the grid size differs from the last
 * one, then places and paints it. Run picks a frame by the clock and changes colours only, and
 * Render draws the mesh. The frames share this one mesh, sized for the file added last.
 */
#include "spherend/3DMeshGridColor.h"

#include "scenecore/3DMesh.h"
#include "scenecore/DXApp.h"
#include "transfile/WaterDepth.h"

#include <fstream>
#include <iterator>

namespace DirectX {

C3DMeshGridColor::C3DMeshGridColor() : m_clock(SystemTickCount) {}

C3DMeshGridColor::~C3DMeshGridColor()
{
    ReleaseMesh();
}

E3D_TYPE C3DMeshGridColor::Type()
{
    return E3D_MESHGRIDCOLOR;
}

void C3DMeshGridColor::ReleaseMesh()
{
    if (m_pMesh)
        m_pMesh->Release();
    m_pMesh = nullptr;
}

bool C3DMeshGridColor::ReadText(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

BOOL C3DMeshGridColor::ReadFrame(std::string_view text, int& columns, int& rows, GRID_FRAME& frame)
{
    // The water-depth sources have this very form.
    CWaterDepth::DEPTH_SOURCE source;
    if (!CWaterDepth::ParseSource(text, source))
        return FALSE;
    columns = source.columns;
    rows = source.rows;
    frame.clear();
    frame.reserve(source.records.size());
    for (const CWaterDepth::DEPTH_RECORD& record : source.records)
        frame.push_back({float(record.column), float(record.row), record.z});
    return TRUE;
}

void C3DMeshGridColor::ColorPoints(COLOR_VERTEX* vertices, int columns, int rows, const GRID_FRAME& frame)
{
    // The range test is a negated "inside", so a NaN column or row is skipped as well.
    for (const GRID_POINT& point : frame) {
        // A frame of an earlier, larger grid names vertices this one lacks.
        if (!(point.column >= 0 && point.column < float(columns) && point.row >= 0 && point.row < float(rows)))
            continue;
        // Vertices lie row by row: with 10 columns, row 2 and column 3 give index 23.
        const size_t index = size_t(columns) * size_t(point.row) + size_t(point.column);
        vertices[index].color = CWaterDepth::ClassColor(CWaterDepth::DepthClass(point.value));
    }
}

size_t C3DMeshGridColor::FrameAt(DWORD tick, size_t frames)
{
    // At 7500 ms with 3 frames, 7 % 3 shows frame 1. The zero case avoids a division by zero.
    return frames ? size_t(tick / 1000) % frames : 0;
}

BOOL C3DMeshGridColor::AddData(const char* path)
{
    CVec2Temp<double> lt, rb;
    std::string text;
    // Everything that can fail is done on locals before m_frames changes, so a refused file leaves
    // the object as it was.
    if (!CSurfacePlacement::MapBound(lt, rb) || !ReadText(path, text))
        return FALSE;
    int columns = 0, rows = 0;
    GRID_FRAME frame;
    if (!ReadFrame(text, columns, rows, frame))
        return FALSE;
    m_frames.push_back(std::move(frame));
    if (columns != m_nColumns || rows != m_nRows) {
        m_nColumns = columns;
        m_nRows = rows;
        ReleaseMesh();
        // The mesh is counted in cells, the grid in points: 5 x 4 points make 4 x 3 cells. A grid
        // with a single row or column gets no mesh, yet its frame is kept.
        if (columns >= 2 && rows >= 2)
            m_pMesh = C3DMesh::CreateGridMesh(columns - 1, rows - 1, COLOR_VERTEX_FVF);
    }
    if (!m_pMesh)
        return TRUE;
    void* data = nullptr;
    m_pMesh->LockVertexBuffer(0, &data);
    auto* vertices = static_cast<COLOR_VERTEX*>(data);
    // Placed anew for each file, so the surface moves to the map view of that moment.
    CSurfacePlacement::Place(vertices, m_nColumns, m_nRows, lt, rb, 1.0f, LIFT_METRES);
    const DWORD ground = CWaterDepth::ClassColor(0);
    // A frame need not name every vertex, so all get the colour of class 0 before its points are
    // painted.
    for (size_t i = 0, n = size_t(m_nColumns) * size_t(m_nRows); i < n; ++i)
        vertices[i].color = ground;
    ColorPoints(vertices, m_nColumns, m_nRows, m_frames.back());
    m_pMesh->UnlockVertexBuffer();
    return TRUE;
}

void C3DMeshGridColor::Run()
{
    if (m_frames.empty() || !m_pMesh)
        return;
    const GRID_FRAME& frame = m_frames[FrameAt(m_clock(), m_frames.size())];
    void* data = nullptr;
    m_pMesh->LockVertexBuffer(0, &data);
    ColorPoints(static_cast<COLOR_VERTEX*>(data), m_nColumns, m_nRows, frame);
    m_pMesh->UnlockVertexBuffer();
}

void C3DMeshGridColor::Render()
{
    CSurfacePlacement::RenderAdditive(m_pMesh, m_matWorld);
}

} // namespace DirectX
