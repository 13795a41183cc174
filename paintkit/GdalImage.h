#pragma once
// A three-band 8-bit GeoTIFF assembled tile by tile through the run-time
// bound GDAL, with its coordinate system and geotransform.

#include "win/Rect.h"
#include "win/String.h"
#include "win/Types.h"

#include <memory>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

class CGdalImage {
public:
    // A new writer, or null when the GDAL library is missing; the caller
    // deletes it.
    static CGdalImage* Create();
    virtual ~CGdalImage();
    CGdalImage(const CGdalImage&) = delete;
    CGdalImage& operator=(const CGdalImage&) = delete;

    // Creates the output (width x height, 3 bands of bytes) for tiles of the
    // given size; 1 when it was created.
    int Open(const char* path, int width, int height, CSize& tileSize);
    // The same as a tiled GeoTIFF (blocks of tileSize), with an alpha band
    // when alpha is set; 1 when it was created.
    int OpenTiled(const char* path, int width, int height, CSize& tileSize, int alpha);
    // Opens a picture this writer made before for writing more of it (an
    // export that goes on); 1 when it is a picture of width x height with
    // the given alpha.
    int Reopen(const char* path, int width, int height, int alpha);
    // Writes width x height pixels of 32-bit blue, green, red, alpha rows
    // (stride bytes apart) with their top-left pixel at pos; the alpha byte
    // goes to the alpha band where there is one. 1 when written.
    int AddBgra(const BYTE* pixels, int stride, int width, int height, CPoint pos);
    // Writes what is cached to the file, so that a picture left unfinished
    // can be read and opened again.
    void Flush();
    // Copies bands 1 to 3 of a tile file to pos. A tile file that cannot be
    // read (missing, fewer than three bands, smaller than a tile) writes nothing.
    void Add(const char* tileFile, CPoint& pos);
    // Copies a bitmap tile (its top-left tile-size area) to pos.
    void Add(Gdiplus::Bitmap* bitmap, CPoint& pos);
    // Origin x, pixel width, rotation, origin y, rotation, pixel height, and
    // the coordinate system as a PROJ.4 text; 1 when both were set.
    int SetProjGeo(const char* proj4, double originX, double pixelWidth, double rotationX, double originY,
                   double rotationY, double pixelHeight);
    // Completes and closes the file; a second call does nothing.
    void Close();
    const char* GetPathName() const { return m_strPath; }

private:
    CGdalImage() = default;

    struct DatasetCloser {
        void operator()(void* dataset) const;
    };

    std::unique_ptr<void, DatasetCloser> m_hDataset;
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    std::vector<BYTE> m_tileBuffer;
    CString m_strPath;
    int m_nBands = 3;
};
