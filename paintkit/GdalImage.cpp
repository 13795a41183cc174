/*
 * Builds a GeoTIFF on disk from pieces, with one GDAL dataset handle as the state that the methods
 * share. Open, OpenTiled and Reopen each close the former file before they set up the next one.
 * The writing methods then place pixels at a given position, and SetProjGeo adds the map
 * reference; with no dataset they do nothing or return 0. Pixels arrive in different layouts, and
 * the spacing arguments and band maps of the raster calls bring them into the file's red, green,
 * blue order. Close, also run by the destructor, completes the file.
 */
#include "paintkit/GdalImage.h"

#include "assetlib/CPL.h"
#include "assetlib/GDAL.h"
#include "assetlib/OSR.h"
#include "basekit/Trace.h"
#include "gdiplus/Image.h"

#include <gdal.h>

#include <cstring>
#include <string>
#include <utility>

void CGdalImage::DatasetCloser::operator()(void* dataset) const { GDAL::Close(dataset); }

CGdalImage* CGdalImage::Create()
{
    if (!GDAL::LoadModule())
        return nullptr;
    return new CGdalImage;
}

CGdalImage::~CGdalImage() { Close(); }

int CGdalImage::Open(const char* path, int width, int height, CSize& tileSize)
{
    Close();
    GDAL::LoadModule();
    CPL::LoadModule();
    GDAL::AllRegister();
    // GDAL_FILENAME_IS_UTF8 is left alone: on Linux GDAL takes the UTF-8 path as it is.
    if (tileSize.cx <= 0 || tileSize.cy <= 0 || width <= 0 || height <= 0)
        return 0;
    m_tileWidth = tileSize.cx;
    m_tileHeight = tileSize.cy;
    // Room for one tile of three bytes per pixel, which the Add methods reuse: 256 x 256 takes
    // 196608 bytes. The factors are widened first so that the product is not computed in int.
    m_tileBuffer.assign(size_t(m_tileWidth) * size_t(m_tileHeight) * 3, 0);
    m_strPath = path;
    m_hDataset.reset(GDAL::Create(GDAL::GetDriverByName("GTiff"), path, width, height, 3, GDT_Byte, nullptr));
    if (!m_hDataset) {
        AfxTraceTime("CGdalImage: cannot create %s", path);
        m_tileBuffer.clear();
        return 0;
    }
    return 1;
}

int CGdalImage::OpenTiled(const char* path, int width, int height, CSize& tileSize, int alpha)
{
    Close();
    GDAL::LoadModule();
    CPL::LoadModule();
    GDAL::AllRegister();
    // TIFF requires tile sides that are multiples of 16, so 256 passes and 250 is refused.
    if (tileSize.cx <= 0 || tileSize.cy <= 0 || tileSize.cx % 16 || tileSize.cy % 16 || width <= 0 || height <= 0)
        return 0;
    m_tileWidth = tileSize.cx;
    m_tileHeight = tileSize.cy;
    m_nBands = alpha ? 4 : 3;
    m_strPath = path;
    // The option list holds bare pointers into these two strings, so they must live until
    // GDAL::Create returns.
    const std::string bx = "BLOCKXSIZE=" + std::to_string(tileSize.cx);
    const std::string by = "BLOCKYSIZE=" + std::to_string(tileSize.cy);
    // Larger than 4 GiB uncompressed needs BigTIFF; IF_SAFER decides.
    std::vector<const char*> options = {"TILED=YES", bx.c_str(), by.c_str(), "BIGTIFF=IF_SAFER"};
    if (alpha) {
        // Names the fourth band as alpha, with colours that are not premultiplied by it.
        options.push_back("PHOTOMETRIC=RGB");
        options.push_back("ALPHA=UNASSOCIATED");
    }
    // GDAL finds the end of the option list by this null entry.
    options.push_back(nullptr);
    m_hDataset.reset(GDAL::Create(GDAL::GetDriverByName("GTiff"), path, width, height, m_nBands, GDT_Byte,
                                  const_cast<char**>(options.data())));
    if (!m_hDataset) {
        AfxTraceTime("CGdalImage: cannot create %s", path);
        return 0;
    }
    return 1;
}

// Unlike the other two ways to open, this keeps the pixels already in the file. The size and band
// count must match exactly; on a mismatch the dataset is closed again and the result is 0.
int CGdalImage::Reopen(const char* path, int width, int height, int alpha)
{
    Close();
    if (!GDAL::LoadModule())
        return 0;
    GDAL::AllRegister();
    m_hDataset.reset(GDAL::Open(path, GA_Update));
    if (!m_hDataset)
        return 0;
    if (GDAL::GetRasterXSize(m_hDataset.get()) != width || GDAL::GetRasterYSize(m_hDataset.get()) != height ||
        GDAL::GetRasterCount(m_hDataset.get()) != (alpha ? 4 : 3)) {
        m_hDataset.reset();
        return 0;
    }
    m_nBands = alpha ? 4 : 3;
    m_strPath = path;
    return 1;
}

int CGdalImage::AddBgra(const BYTE* pixels, int stride, int width, int height, CPoint pos)
{
    if (!m_hDataset || !pixels || width <= 0 || height <= 0)
        return 0;
    // Blue, green, red, alpha in memory: the band map names the file's band
    // of each byte in turn.
    int order[4] = {3, 2, 1, 4};
    // Pixels are 4 bytes apart and bands 1 byte apart. With stride 1024, the pixel at x 2, y 1
    // starts at byte 1032: its blue goes to band 3 and the red at 1034 to band 1. With three bands
    // the last map entry is not used and the alpha byte is stepped over. The cast is needed
    // because the call takes one buffer type for both directions; a write only reads from it.
    return GDAL::DatasetRasterIO(m_hDataset.get(), GF_Write, pos.x, pos.y, width, height,
                                 const_cast<BYTE*>(pixels), width, height, GDT_Byte, m_nBands, order, 4, stride,
                                 1) == CE_None
               ? 1
               : 0;
}

void CGdalImage::Flush()
{
    if (m_hDataset)
        GDAL::FlushCache(m_hDataset.get());
}

namespace {

struct TileCloser {
    void operator()(void* dataset) const { GDAL::Close(dataset); }
};

} // namespace

void CGdalImage::Add(const char* tileFile, CPoint& pos)
{
    if (!m_hDataset)
        return;
    // Owns the tile's dataset, so each return below closes it.
    std::unique_ptr<void, TileCloser> tile(GDAL::Open(tileFile, GA_ReadOnly));
    if (!tile || GDAL::GetRasterCount(tile.get()) < 3) {
        AfxTraceTime("CGdalImage: tile %s is not a three-band image; nothing written", tileFile);
        return;
    }
    int bands[3] = {1, 2, 3};
    // Zero spacings mean GDAL's packed default: the whole red plane, then green, then blue. The
    // write below uses the same layout, so the bytes need no reordering.
    if (GDAL::DatasetRasterIO(tile.get(), GF_Read, 0, 0, m_tileWidth, m_tileHeight, m_tileBuffer.data(),
                              m_tileWidth, m_tileHeight, GDT_Byte, 3, bands, 0, 0, 0) != CE_None) {
        AfxTraceTime("CGdalImage: cannot read a tile from %s; nothing written", tileFile);
        return;
    }
    if (GDAL::DatasetRasterIO(m_hDataset.get(), GF_Write, pos.x, pos.y, m_tileWidth, m_tileHeight,
                              m_tileBuffer.data(), m_tileWidth, m_tileHeight, GDT_Byte, 3, bands, 0, 0,
                              0) != CE_None)
        AfxTraceTime("CGdalImage: cannot write the tile at (%d, %d)", pos.x, pos.y);
}

void CGdalImage::Add(Gdiplus::Bitmap* bitmap, CPoint& pos)
{
    if (!m_hDataset || !bitmap)
        return;
    Gdiplus::Rect area(0, 0, m_tileWidth, m_tileHeight);
    Gdiplus::BitmapData data{};
    // Asks for 24-bit pixels whatever the bitmap's own format, so the loop can count on three
    // bytes each.
    if (bitmap->LockBits(&area, Gdiplus::ImageLockModeRead, Gdiplus::PixelFormat24bppRGB, &data) != Gdiplus::Ok)
        return; // the failure stays in the bitmap's status
    const size_t rowBytes = size_t(m_tileWidth) * 3;
    const BYTE* source = static_cast<const BYTE*>(data.Scan0);
    for (int y = 0; y < m_tileHeight; ++y) {
        BYTE* row = m_tileBuffer.data() + rowBytes * size_t(y);
        // Rows are copied one by one because the stride may include padding: 250 pixels are 750
        // bytes in a stride of 752. It may also be negative for a bottom-up bitmap, hence the
        // signed offset.
        std::memcpy(row, source + std::ptrdiff_t(data.Stride) * y, rowBytes);
        for (size_t x = 0; x < rowBytes; x += 3)
            std::swap(row[x], row[x + 2]); // blue, green, red -> red, green, blue
    }
    // The buffer is interleaved here, unlike in the file version of Add: 3 bytes to the next
    // pixel, 1 to the next band. A null band map stands for bands 1, 2, 3.
    if (GDAL::DatasetRasterIO(m_hDataset.get(), GF_Write, pos.x, pos.y, m_tileWidth, m_tileHeight,
                              m_tileBuffer.data(), m_tileWidth, m_tileHeight, GDT_Byte, 3, nullptr, 3,
                              int(rowBytes), 1) != CE_None)
        AfxTraceTime("CGdalImage: cannot write the tile at (%d, %d)", pos.x, pos.y);
    bitmap->UnlockBits(&data);
}

int CGdalImage::SetProjGeo(const char* proj4, double originX, double pixelWidth, double rotationX, double originY,
                           double rotationY, double pixelHeight)
{
    if (!m_hDataset)
        return 0;
    // The order is the one GDAL defines for a geotransform: three terms for x, then three for y.
    double geoTransform[6] = {originX, pixelWidth, rotationX, originY, rotationY, pixelHeight};
    if (GDAL::SetGeoTransform(m_hDataset.get(), geoTransform) != CE_None)
        return 0;
    // An unreadable text would clear the coordinate system and still count
    // as set.
    CString wkt;
    if (!OSR::Proj4ToWkt(proj4, wkt) || wkt.IsEmpty())
        return 0;
    // The geotransform is already set by now, so a result of 0 from the projection steps does not
    // undo it.
    return GDAL::SetProjection(m_hDataset.get(), wkt) == CE_None ? 1 : 0;
}

// Releasing the handle makes GDAL write out what is still cached. The path is kept, so GetPathName
// still answers afterwards.
void CGdalImage::Close()
{
    m_hDataset.reset();
    m_tileBuffer.clear();
    m_tileBuffer.shrink_to_fit();
}
