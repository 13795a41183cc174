// The data files of the colour grid and particle surfaces: "x,y,value" lines
// after a header line. The input is two files split at the first form feed:
// the first is read as a frame, then coloured into its own grid and into the
// second file's grid, as an older frame is coloured after the grid changed.

#include "FuzzSupport.h"

#include "spherend/3DMeshGridColor.h"

#include <string_view>
#include <vector>

using DirectX::C3DMeshGridColor;

namespace {

// Colours a grid's vertices, held exactly as many as the grid has: a write
// past them is a heap overflow the sanitizer reports.
void Colour(int columns, int rows, const C3DMeshGridColor::GRID_FRAME& frame)
{
    std::vector<DirectX::COLOR_VERTEX> vertices(size_t(columns) * size_t(rows));
    C3DMeshGridColor::ColorPoints(vertices.data(), columns, rows, frame);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t split = text.find('\f');
    const std::string_view first = text.substr(0, split);
    const std::string_view second = split == std::string_view::npos ? std::string_view() : text.substr(split + 1);

    int columns = 0, rows = 0;
    C3DMeshGridColor::GRID_FRAME frame;
    if (!C3DMeshGridColor::ReadFrame(first, columns, rows, frame))
        return 0;
    for (const auto& point : frame)
        if (point.column < 0 || point.column >= float(columns) || point.row < 0 || point.row >= float(rows))
            __builtin_trap();
    Colour(columns, rows, frame);

    int otherColumns = 0, otherRows = 0;
    C3DMeshGridColor::GRID_FRAME other;
    if (C3DMeshGridColor::ReadFrame(second, otherColumns, otherRows, other))
        Colour(otherColumns, otherRows, frame);
    return 0;
}
