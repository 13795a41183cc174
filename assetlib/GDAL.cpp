/*
 * Binds GDAL at run time and uses it to reproject raster images and to read their georeferencing.
 * ConvertImageProject opens the source, derives the output grid from a transformer, warps into a
 * temporary GeoTIFF and renames that over the destination only after it has been closed without
 * error. GDAL handles are held by owners whose deleters call the bound table, so the tables must
 * be loaded before a handle is made. The steps that work on coordinate systems run under ProjGate,
 * held for short stretches.
 */
#include "assetlib/GDAL.h"

#include "assetlib/CPL.h"
#include "assetlib/CSL.h"
#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"
#include "assetlib/OSR.h"
#include "basekit/ProjGate.h"
#include "basekit/Trace.h"

#include <gdal.h>
#include <gdal_alg.h>
#include <gdalwarper.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

void (*GDAL::AllRegister)() = nullptr;
int (*GDAL::GetDriverCount)() = nullptr;
GDAL::DriverH (*GDAL::GetDriver)(int) = nullptr;
GDAL::DriverH (*GDAL::GetDriverByName)(const char*) = nullptr;
void (*GDAL::DestroyDriverManager)() = nullptr;
const char* (*GDAL::GetDriverShortName)(DriverH) = nullptr;
const char* (*GDAL::GetDriverLongName)(DriverH) = nullptr;
const char* (*GDAL::GetDriverHelpTopic)(DriverH) = nullptr;
const char* (*GDAL::GetDriverCreationOptionList)(DriverH) = nullptr;
GDAL::DatasetH (*GDAL::Create)(DriverH, const char*, int, int, int, int, char**) = nullptr;
GDAL::DatasetH (*GDAL::Open)(const char*, int) = nullptr;
void (*GDAL::Close)(DatasetH) = nullptr;
void (*GDAL::FlushCache)(DatasetH) = nullptr;
int (*GDAL::DatasetRasterIO)(DatasetH, int, int, int, int, int, void*, int, int, int, int, int*, int, int,
                             int) = nullptr;
int (*GDAL::GetRasterCount)(DatasetH) = nullptr;
int (*GDAL::GetRasterXSize)(DatasetH) = nullptr;
int (*GDAL::GetRasterYSize)(DatasetH) = nullptr;
GDAL::RasterBandH (*GDAL::GetRasterBand)(DatasetH, int) = nullptr;
double (*GDAL::GetRasterNoDataValue)(RasterBandH, int*) = nullptr;
int (*GDAL::SetProjection)(DatasetH, const char*) = nullptr;
const char* (*GDAL::GetProjectionRef)(DatasetH) = nullptr;
int (*GDAL::SetGeoTransform)(DatasetH, double*) = nullptr;
int (*GDAL::GetGeoTransform)(DatasetH, double*) = nullptr;
void* (*GDAL::CreateGenImgProjTransformer2)(DatasetH, DatasetH, char**) = nullptr;
int (*GDAL::SuggestedWarpOutput2)(DatasetH, TransformerFunc, void*, double*, int*, int*, double*, int) = nullptr;
void (*GDAL::SetGenImgProjTransformerDstGeoTransform)(void*, const double*) = nullptr;
int (*GDAL::GenImgProjTransform)(void*, int, int, double*, double*, double*, int*) = nullptr;
void (*GDAL::DestroyGenImgProjTransformer)(void*) = nullptr;
void* (*GDAL::CreateApproxTransformer)(TransformerFunc, void*, double) = nullptr;
void (*GDAL::DestroyApproxTransformer)(void*) = nullptr;
int (*GDAL::ApproxTransform)(void*, int, int, double*, double*, double*, int*) = nullptr;
void* (*GDAL::CreateWarpOperation)(const void*) = nullptr;
void (*GDAL::DestroyWarpOperation)(void*) = nullptr;
void* (*GDAL::CreateWarpOptions)() = nullptr;
void (*GDAL::DestroyWarpOptions)(void*) = nullptr;
int (*GDAL::ChunkAndWarpImage)(void*, int, int, int, int) = nullptr;
int (*GDAL::GetRasterDataType)(RasterBandH) = nullptr;
int (*GDAL::DataTypeUnion)(int, int) = nullptr;

// Hands fn each table pointer together with the GDAL function it stands for. A pointer declared
// above but missing from this list would stay null even after a successful load.
template <class Fn>
void GDAL::ForEachEntry(Fn fn)
{
    KELVAR_BIND_ENTRY(fn, AllRegister, GDALAllRegister);
    KELVAR_BIND_ENTRY(fn, GetDriverCount, GDALGetDriverCount);
    KELVAR_BIND_ENTRY(fn, GetDriver, GDALGetDriver);
    KELVAR_BIND_ENTRY(fn, GetDriverByName, GDALGetDriverByName);
    KELVAR_BIND_ENTRY(fn, DestroyDriverManager, GDALDestroyDriverManager);
    KELVAR_BIND_ENTRY(fn, GetDriverShortName, GDALGetDriverShortName);
    KELVAR_BIND_ENTRY(fn, GetDriverLongName, GDALGetDriverLongName);
    KELVAR_BIND_ENTRY(fn, GetDriverHelpTopic, GDALGetDriverHelpTopic);
    KELVAR_BIND_ENTRY(fn, GetDriverCreationOptionList, GDALGetDriverCreationOptionList);
    KELVAR_BIND_ENTRY(fn, Create, GDALCreate);
    KELVAR_BIND_ENTRY(fn, Open, GDALOpen);
    KELVAR_BIND_ENTRY(fn, Close, GDALClose);
    KELVAR_BIND_ENTRY(fn, FlushCache, GDALFlushCache);
    KELVAR_BIND_ENTRY(fn, DatasetRasterIO, GDALDatasetRasterIO);
    KELVAR_BIND_ENTRY(fn, GetRasterCount, GDALGetRasterCount);
    KELVAR_BIND_ENTRY(fn, GetRasterXSize, GDALGetRasterXSize);
    KELVAR_BIND_ENTRY(fn, GetRasterYSize, GDALGetRasterYSize);
    KELVAR_BIND_ENTRY(fn, GetRasterBand, GDALGetRasterBand);
    KELVAR_BIND_ENTRY(fn, GetRasterNoDataValue, GDALGetRasterNoDataValue);
    KELVAR_BIND_ENTRY(fn, SetProjection, GDALSetProjection);
    KELVAR_BIND_ENTRY(fn, GetProjectionRef, GDALGetProjectionRef);
    KELVAR_BIND_ENTRY(fn, SetGeoTransform, GDALSetGeoTransform);
    KELVAR_BIND_ENTRY(fn, GetGeoTransform, GDALGetGeoTransform);
    KELVAR_BIND_ENTRY(fn, CreateGenImgProjTransformer2, GDALCreateGenImgProjTransformer2);
    KELVAR_BIND_ENTRY(fn, SuggestedWarpOutput2, GDALSuggestedWarpOutput2);
    KELVAR_BIND_ENTRY(fn, SetGenImgProjTransformerDstGeoTransform, GDALSetGenImgProjTransformerDstGeoTransform);
    KELVAR_BIND_ENTRY(fn, GenImgProjTransform, GDALGenImgProjTransform);
    KELVAR_BIND_ENTRY(fn, DestroyGenImgProjTransformer, GDALDestroyGenImgProjTransformer);
    KELVAR_BIND_ENTRY(fn, CreateApproxTransformer, GDALCreateApproxTransformer);
    KELVAR_BIND_ENTRY(fn, DestroyApproxTransformer, GDALDestroyApproxTransformer);
    KELVAR_BIND_ENTRY(fn, ApproxTransform, GDALApproxTransform);
    KELVAR_BIND_ENTRY(fn, CreateWarpOperation, GDALCreateWarpOperation);
    KELVAR_BIND_ENTRY(fn, DestroyWarpOperation, GDALDestroyWarpOperation);
    KELVAR_BIND_ENTRY(fn, CreateWarpOptions, GDALCreateWarpOptions);
    KELVAR_BIND_ENTRY(fn, DestroyWarpOptions, GDALDestroyWarpOptions);
    KELVAR_BIND_ENTRY(fn, ChunkAndWarpImage, GDALChunkAndWarpImage);
    KELVAR_BIND_ENTRY(fn, GetRasterDataType, GDALGetRasterDataType);
    KELVAR_BIND_ENTRY(fn, DataTypeUnion, GDALDataTypeUnion);
}

// Reports a failed binding as 0 instead of ending the program as CPL and CSL do, so the caller
// decides what follows. AllRegister is the mark of a bound table.
int GDAL::LoadModule()
{
    assetlib_binding::CBindingLock lock;
    if (AllRegister)
        return 1;
    return assetlib_binding::BindLibrary(KELVAR_GDAL_LIBRARY, [](auto fn) { ForEachEntry(fn); }) ? 1 : 0;
}

namespace {

// The GDAL wrappers' start: the tables, then the drivers. A missing library
// ends the program here ("gdal lost"). Drivers are registered once and the
// driver manager is left to GDAL's own clean-up at exit: other threads may be
// using GDAL at any time.
void BindGdalAndRegister()
{
    if (!GDAL::LoadModule())
        CPL::LoadModule();
    CPL::LoadModule();
    static std::once_flag registered;
    // A thread that arrives while another is registering waits here until the drivers are ready.
    std::call_once(registered, [] { GDAL::AllRegister(); });
    // GDAL_FILENAME_IS_UTF8 is not touched: on Linux GDAL takes paths as the
    // UTF-8 bytes they are.
}

// unique_ptr calls its deleter only for a non-null handle, so a failed Open or Create needs no
// special case. The same holds for the owners below.
struct DatasetCloser {
    void operator()(void* dataset) const { GDAL::Close(dataset); }
};
using DatasetPtr = std::unique_ptr<void, DatasetCloser>;

struct StringListDestroyer {
    void operator()(char** list) const { CSL::Destroy(list); }
};
using StringListPtr = std::unique_ptr<char*, StringListDestroyer>;

// The transformer holds coordinate transformations, so it is destroyed under the gate, just as it
// is created under it.
struct TransformerDestroyer {
    void operator()(void* arg) const
    {
        const ProjGate gate;
        GDAL::DestroyGenImgProjTransformer(arg);
    }
};
using TransformerPtr = std::unique_ptr<void, TransformerDestroyer>;

// Frees only the approximation; the general transformer inside it keeps its own owner.
struct ApproxTransformerDestroyer {
    void operator()(void* arg) const { GDAL::DestroyApproxTransformer(arg); }
};
using ApproxTransformerPtr = std::unique_ptr<void, ApproxTransformerDestroyer>;

// Frees the arrays and the string list attached to the options, but does not close the datasets
// they refer to.
struct WarpOptionsDestroyer {
    void operator()(GDALWarpOptions* options) const { GDAL::DestroyWarpOptions(options); }
};
using WarpOptionsPtr = std::unique_ptr<GDALWarpOptions, WarpOptionsDestroyer>;

struct WarpOperationDestroyer {
    void operator()(void* operation) const { GDAL::DestroyWarpOperation(operation); }
};
using WarpOperationPtr = std::unique_ptr<void, WarpOperationDestroyer>;

// The warp's points go through PROJ a chunk at a time: each chunk under the
// fork gate, so that a fork waits for one chunk, not the whole warp.
int GatedApproxTransform(void* arg, int dstToSrc, int count, double* x, double* y, double* z, int* ok)
{
    const ProjGate gate;
    return GDAL::ApproxTransform(arg, dstToSrc, count, x, y, z, ok);
}

// The output is written under a temporary name beside the destination and
// takes the destination's name only when complete; until then the file
// (and any side file GDAL wrote for it) goes away with this object.
class CPendingOutput {
public:
    // The temporary file lies in the destination's own directory, so that the later rename stays
    // within one file system. For /maps/a.tif the pattern is /maps/.a.tif.XXXXXX, and mkstemp
    // replaces the X's in place. If it fails, m_temp stays empty and IsValid returns false.
    explicit CPendingOutput(const std::filesystem::path& dst) : m_dst(dst)
    {
        std::string name(".");
        name += dst.filename().string();
        name += ".XXXXXX";
        std::string pattern = (dst.parent_path() / name).string();
        const int fd = mkstemp(pattern.data());
        if (fd >= 0) {
            // mkstemp makes the file private; the image gets the mode any new
            // file of the user gets.
            fchmod(fd, 0666 & ~ProcessUmask());
            ::close(fd);
            m_temp = pattern;
        }
    }
    ~CPendingOutput()
    {
        if (m_temp.empty())
            return;
        // The error_code overloads keep a failed removal, such as that of a side file that was
        // never written, from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove(m_temp, ec);
        std::filesystem::remove(AuxOf(m_temp), ec);
    }
    CPendingOutput(const CPendingOutput&) = delete;
    CPendingOutput& operator=(const CPendingOutput&) = delete;

    bool IsValid() const { return !m_temp.empty(); }
    const char* Path() const { return m_temp.c_str(); }

    // Call this only after the output dataset is closed, since closing writes the last blocks and
    // possibly the side file. The rename replaces an existing destination in one step. When it
    // fails, m_temp is kept, so the destructor still removes the temporary file.
    bool Commit()
    {
        std::error_code ec;
        std::filesystem::rename(m_temp, m_dst, ec);
        if (ec) {
            AfxTraceTime("cannot replace %s: %s", m_dst.c_str(), ec.message().c_str());
            return false;
        }
        // A side file of the replaced image would describe the old one.
        std::filesystem::remove(AuxOf(m_dst), ec);
        if (std::filesystem::exists(AuxOf(m_temp), ec))
            std::filesystem::rename(AuxOf(m_temp), AuxOf(m_dst), ec);
        // An empty name tells the destructor that there is nothing left to remove.
        m_temp.clear();
        return true;
    }

private:
    // Read, not set: setting the umask to look at it would race other threads.
    static mode_t ProcessUmask()
    {
        std::ifstream status("/proc/self/status");
        std::string line;
        // The line reads like "Umask:" followed by a tab and 0022. stoul skips the tab and reads
        // the rest as octal, so a new file gets 0666 & ~022 = 0644.
        while (std::getline(status, line))
            if (line.rfind("Umask:", 0) == 0)
                return mode_t(std::stoul(line.substr(6), nullptr, 8));
        // The usual default, for when the status file cannot be read or has no such line.
        return 022;
    }
    // GDAL appends the suffix to the whole name: a.tif has a.tif.aux.xml.
    static std::string AuxOf(const std::filesystem::path& p) { return p.string() + ".aux.xml"; }

    std::filesystem::path m_dst;
    // Empty when no temporary file was made or when Commit has renamed it.
    std::string m_temp;
};

// GDAL's allocator: the warp options free what they hold with it.
template <class T>
T* AllocateForGdal(int count)
{
    // CPLMalloc treats running out of memory as a fatal error, so the result is not tested. The
    // elements are uninitialised and the caller must fill them all.
    return static_cast<T*>(CPL::Malloc(sizeof(T) * size_t(count)));
}

} // namespace

// Returns 1 only once the finished image has taken the destination's name. Every failure returns 0
// before that and leaves an existing destination image as it was.
int GDAL::ConvertImageProject(const char* src, const char* dst, const char* proj4, ProgressFunc progress,
                              void* progressArg, int resampleAlg)
{
    BindGdalAndRegister();
    CSL::LoadModule();

    // The source is opened before anything happens to the destination: they
    // may be one file.
    DatasetPtr source(Open(src, GA_ReadOnly));
    if (!source) {
        AfxTraceTime("ConvertImageProject: cannot open %s", src);
        return 0;
    }
    const int bandCount = GetRasterCount(source.get());
    if (bandCount < 1) {
        AfxTraceTime("ConvertImageProject: %s has no raster band", src);
        return 0;
    }

    CString wkt;
    if (!OSR::Proj4ToWkt(proj4, wkt) || wkt.IsEmpty()) {
        AfxTraceTime("ConvertImageProject: unknown coordinate system \"%s\"", proj4 ? proj4 : "");
        return 0;
    }

    TransformerPtr transformer;
    {
        // With no destination dataset, DST_SRS names the target system, and the transformer yields
        // map coordinates until an output grid is set on it below.
        StringListPtr options(CSL::SetNameValue(nullptr, "DST_SRS", wkt));
        const ProjGate gate;
        transformer.reset(CreateGenImgProjTransformer2(source.get(), nullptr, options.get()));
    }
    if (!transformer) {
        AfxTraceTime("ConvertImageProject: no transformer for %s", src);
        return 0;
    }

    double suggested[6] = {};
    double extent[4] = {};
    int pixels = 0, lines = 0;
    {
        const ProjGate gate;
        if (SuggestedWarpOutput2(source.get(), GenImgProjTransform, transformer.get(), suggested, &pixels, &lines,
                                 extent, 0) != CE_None)
            return 0;
    }
    // The grid is rebuilt as north-up from the suggested extent: the origin is the top left corner
    // (minX, maxY) and rows run down with a negative height. Adding 0.5 rounds the size to the
    // nearest pixel: an extent 1000 wide with pixels of 3 gives 333.83, so 333 columns.
    const double minX = extent[0], minY = extent[1], maxX = extent[2], maxY = extent[3];
    const double pixelHeight = std::fabs(suggested[5]);
    double geoTransform[6] = {minX, suggested[1], 0.0, maxY, 0.0, -pixelHeight};
    const int width = int((maxX - minX) / suggested[1] + 0.5);
    const int height = int((maxY - minY) / pixelHeight + 0.5);

    // The source's sample type is kept: 16-bit and float data (elevations)
    // would be clipped in bytes.
    int dataType = GetRasterDataType(GetRasterBand(source.get(), 1));
    // Create takes one type for all bands, so the union is the type that can hold each of them;
    // Byte with Int16 gives Int16.
    for (int b = 2; b <= bandCount; ++b)
        dataType = DataTypeUnion(dataType, GetRasterDataType(GetRasterBand(source.get(), b)));

    // Declared before the output dataset, so that on an early return the dataset is closed first
    // and its file removed afterwards.
    CPendingOutput pending{std::filesystem::path(dst)};
    if (!pending.IsValid()) {
        AfxTraceTime("ConvertImageProject: cannot write beside %s", dst);
        return 0;
    }
    // GDAL writes over the empty file mkstemp left. The format is GeoTIFF whatever extension dst
    // has.
    DatasetPtr output(Create(GetDriverByName("GTiff"), pending.Path(), width, height, bandCount, dataType, nullptr));
    if (!output) {
        AfxTraceTime("ConvertImageProject: cannot create %s", dst);
        return 0;
    }
    {
        const ProjGate gate;
        SetProjection(output.get(), wkt);
    }
    SetGeoTransform(output.get(), geoTransform);
    // From here on the transformer gives pixel and line positions in the output instead of map
    // coordinates, which is what the warp needs.
    SetGenImgProjTransformerDstGeoTransform(transformer.get(), geoTransform);

    // The approximation must go before the general transformer it wraps.
    ApproxTransformerPtr approx(CreateApproxTransformer(GenImgProjTransform, transformer.get(), 0.125));

    WarpOptionsPtr options(static_cast<GDALWarpOptions*>(CreateWarpOptions()));
    // The output starts as 0, so pixels no source data reaches stay 0. The list may move when it
    // grows, hence the assignment back.
    options->papszWarpOptions = CSL::SetNameValue(options->papszWarpOptions, "INIT_DEST", "0");
    options->eResampleAlg = GDALResampleAlg(resampleAlg);
    // Without a callback the default set by CreateWarpOptions stays. A callback that returns 0
    // stops the warp, which then counts as failed.
    if (progress) {
        options->pfnProgress = progress;
        options->pProgressArg = progressArg;
    }
    options->hSrcDS = source.get();
    options->hDstDS = output.get();
    options->nBandCount = bandCount;
    // Bands map one to one, and GDAL numbers them from 1.
    options->panSrcBands = AllocateForGdal<int>(bandCount);
    options->panDstBands = AllocateForGdal<int>(bandCount);
    for (int b = 0; b < bandCount; ++b)
        options->panSrcBands[b] = options->panDstBands[b] = b + 1;
    options->pfnTransformer = GatedApproxTransform;
    options->pTransformerArg = approx.get();

    // Source no-data, per band; a band without one gets a value no sample has.
    bool anyNoData = false;
    // Gathered apart from the options because the arrays are attached only if some band has a
    // no-data value. With -9999 on band 1 and none on band 2, this holds -9999 and -123456.789.
    std::unique_ptr<double[]> noDataValues(new double[size_t(bandCount)]);
    for (int b = 0; b < bandCount; ++b) {
        int has = 0;
        const double value = GetRasterNoDataValue(GetRasterBand(source.get(), b + 1), &has);
        noDataValues[size_t(b)] = has ? value : -123456.789;
        anyNoData = anyNoData || has;
    }
    if (anyNoData) {
        options->padfSrcNoDataReal = AllocateForGdal<double>(bandCount);
        options->padfSrcNoDataImag = AllocateForGdal<double>(bandCount);
        for (int b = 0; b < bandCount; ++b) {
            options->padfSrcNoDataReal[b] = noDataValues[size_t(b)];
            options->padfSrcNoDataImag[b] = 0.0;
        }
    }

    bool warped = false;
    {
        // The operation lives only in this block, so it is gone before the options and datasets it
        // uses. A null operation leaves warped false.
        WarpOperationPtr operation(CreateWarpOperation(options.get()));
        if (operation)
            warped = ChunkAndWarpImage(operation.get(), 0, 0, width, height) == CE_None;
    }
    // Torn down from user to used: the options refer to the approximation, which wraps the
    // transformer, which was built on the source.
    options.reset();
    approx.reset();
    transformer.reset();
    source.reset();

    // Errors while the last blocks are written (a full disk) surface at close.
    CPL::ErrorReset();
    // The error state was cleared just before, so a failure found after this line comes from the
    // close. Closing also has to precede Commit, or an incomplete file could take the
    // destination's name.
    output.reset();
    if (CPL::GetLastErrorType() >= CE_Failure)
        warped = false;
    if (!warped) {
        AfxTraceTime("ConvertImageProject: warping %s failed: %s", src, CPL::GetLastErrorMsg());
        return 0;
    }
    return pending.Commit() ? 1 : 0;
}

// geoTransform must have room for six doubles. A result of 1 means that the image opened, not that
// it carries georeferencing.
int GDAL::GetGeoProj(const char* path, double* geoTransform, CString& projection)
{
    BindGdalAndRegister();
    DatasetPtr dataset(Open(path, GA_ReadOnly));
    if (!dataset)
        return 0;
    GetGeoTransform(dataset.get(), geoTransform);
    // Declared after the dataset, so the gate is released before the dataset closes. The
    // projection text belongs to the dataset and is therefore read while it is open.
    const ProjGate gate;
    projection = GetProjectionRef(dataset.get());
    return 1;
}

// Gives the left edge, the bottom edge and the width in map units. With origin (500000, 4000000),
// pixels of 2 and 1000 x 800 pixels, out is 500000, 4000000 - 1600 = 3998400, and 2000. The
// rotation terms gt[2] and gt[4] are not used, so the figures fit north-up images.
int GDAL::GetGeoForDxf(const char* path, double* out)
{
    BindGdalAndRegister();
    DatasetPtr dataset(Open(path, GA_ReadOnly));
    if (!dataset)
        return 0;
    double gt[6] = {};
    GetGeoTransform(dataset.get(), gt);
    out[0] = gt[0];
    out[1] = gt[3] + GetRasterYSize(dataset.get()) * gt[5];
    out[2] = GetRasterXSize(dataset.get()) * gt[1];
    return 1;
}
