#pragma once
// One shown layer of the 2D map: the grid of its cells for the current view,
// the layer image the cells are drawn into, and where that image goes on the
// window.

#include "paintkit/LayerState.h"
#include "tilestore/ImageFile.h"
#include "win/Rect.h"
#include "win/String.h"

#include <memory>

namespace Gdiplus {
class Bitmap;
class Graphics;
}
struct MAPSERVER;
using MAPSERVER_PTR = std::shared_ptr<const MAPSERVER>;

class CMapLayer {
public:
    CMapLayer(MAPSERVER_PTR server, CImageFile* file);
    ~CMapLayer();
    CMapLayer(const CMapLayer&) = delete;
    CMapLayer& operator=(const CMapLayer&) = delete;

    // Draws the layer image onto the window, scaled by the fractional zoom,
    // with the layer's colour key, gamma, grey output and opacity.
    void DrawLayer(Gdiplus::Graphics* g, int width, int height);
    // Makes the layer image fit the grid; a new grid starts with a clear
    // image, or one of the ground colour.
    void UpdateImage();
    // The layer's effects that apply as its picture is drawn onto the window
    // (colour key, gamma, grey, opacity), not to each tile.
    bool HasWindowEffects() const;
    // The picture holds the ground and covers the window rectangle (0, 0,
    // width, height) with a pixel to spare: nothing drawn under it shows.
    bool CoversWindow(int width, int height) const;
    // Grid and scale as text at (x, y) (debug display).
    void PrintInfo(Gdiplus::Graphics* g, int x, int y);

    Gdiplus::Bitmap* m_pImage = nullptr; // owned; cols x rows cells
    MAPSERVER_PTR m_pServer;
    CPoint m_ptOrigin;  // window pixel of the grid's top-left corner
    CPoint m_ptDrag;    // pixels moved since the layout
    CSize m_szCell;     // cell size in tile pixels
    CImageFile* m_pImageFile;                     // the source's cache (the image manager's)
    CImageFile::IMAGE_OFFSET* m_pOffset = nullptr; // the offset record in use, if any

    // The grid of the last layout.
    double m_dOriginX = 0, m_dOriginY = 0; // exact origin
    double m_dScale = 1;                   // window pixels a tile pixel
    int m_nCols = 0, m_nRows = 0;
    int m_nTileLevel = 0;
    long m_nFirstX = 0, m_nFirstY = 0;     // tile numbers of cell (0, 0)
    int m_bYUp = 0;                        // rows count downward in tile y
    int m_nQuality = 0;                    // smooth scaling
    BOOL m_bNewGrid = TRUE;                // the image must start clear
    // Non-zero (opaque) for the bottom layer without window effects: the
    // colour shown where it has no tile, held in its picture (which is then
    // opaque, without alpha, so that the window draws no ground of its own
    // under it). Tiles go onto it as they would go onto the window's ground.
    ARGB m_ground = 0;
    // The layer's record from the catalogue when it was shown: its pixel
    // effects go into each tile drawn into the layer image (under the
    // layer lock), the others into the drawing onto the window.
    CLayerState m_state;
};
