#pragma once
// GDAL's raster functions, bound at run time from the GDAL library the program
// was built against, and the wrappers the system calls. Enumerations travel as
// int (GDALDataType, GDALAccess, GDALRWFlag, CPLErr, GDALResampleAlg): gdal.h
// gives callers their values.

#include "win/String.h"

class GDAL {
public:
    using DatasetH = void*;
    using DriverH = void*;
    using RasterBandH = void*;
    using TransformerFunc = int (*)(void* arg, int dstToSrc, int count, double* x, double* y, double* z,
                                    int* success);
    // Fraction done, message, user argument; returns non-zero to go on.
    using ProgressFunc = int (*)(double complete, const char* message, void* arg);

    // 1 when the table is bound (now or before), 0 when the library is missing.
    static int LoadModule();

    // Reprojects a raster into a GeoTIFF in the coordinate system of a PROJ.4
    // (or any user-input) text, keeping band count and sample type. The
    // destination is replaced only when the whole conversion succeeded; 1 then.
    static int ConvertImageProject(const char* src, const char* dst, const char* proj4, ProgressFunc progress,
                                   void* progressArg, int resampleAlg);
    // The six geotransform values and the projection text; 1 when the file opened.
    static int GetGeoProj(const char* path, double* geoTransform, CString& projection);
    // Left edge, y of the lower edge and width in ground units; 1 when the file opened.
    static int GetGeoForDxf(const char* path, double* out);

    static void (*AllRegister)();
    static int (*GetDriverCount)();
    static DriverH (*GetDriver)(int index);
    static DriverH (*GetDriverByName)(const char* name);
    static void (*DestroyDriverManager)();
    static const char* (*GetDriverShortName)(DriverH driver);
    static const char* (*GetDriverLongName)(DriverH driver);
    static const char* (*GetDriverHelpTopic)(DriverH driver);
    static const char* (*GetDriverCreationOptionList)(DriverH driver);
    static DatasetH (*Create)(DriverH driver, const char* path, int width, int height, int bands, int dataType,
                              char** options);
    static DatasetH (*Open)(const char* path, int access);
    static void (*Close)(DatasetH dataset);
    static void (*FlushCache)(DatasetH dataset);
    static int (*DatasetRasterIO)(DatasetH dataset, int rwFlag, int xOff, int yOff, int xSize, int ySize,
                                  void* buffer, int bufXSize, int bufYSize, int bufType, int bandCount,
                                  int* bandMap, int pixelSpace, int lineSpace, int bandSpace);
    static int (*GetRasterCount)(DatasetH dataset);
    static int (*GetRasterXSize)(DatasetH dataset);
    static int (*GetRasterYSize)(DatasetH dataset);
    static RasterBandH (*GetRasterBand)(DatasetH dataset, int band);
    static double (*GetRasterNoDataValue)(RasterBandH band, int* success);
    static int (*SetProjection)(DatasetH dataset, const char* wkt);
    static const char* (*GetProjectionRef)(DatasetH dataset);
    static int (*SetGeoTransform)(DatasetH dataset, double* geoTransform);
    static int (*GetGeoTransform)(DatasetH dataset, double* geoTransform);
    static void* (*CreateGenImgProjTransformer2)(DatasetH src, DatasetH dst, char** options);
    static int (*SuggestedWarpOutput2)(DatasetH src, TransformerFunc transformer, void* transformArg,
                                       double* geoTransform, int* pixels, int* lines, double* extent, int options);
    static void (*SetGenImgProjTransformerDstGeoTransform)(void* transformArg, const double* geoTransform);
    static int (*GenImgProjTransform)(void* arg, int dstToSrc, int count, double* x, double* y, double* z,
                                      int* success);
    static void (*DestroyGenImgProjTransformer)(void* transformArg);
    static void* (*CreateApproxTransformer)(TransformerFunc transformer, void* transformArg, double maxError);
    static void (*DestroyApproxTransformer)(void* approxArg);
    static int (*ApproxTransform)(void* arg, int dstToSrc, int count, double* x, double* y, double* z,
                                  int* success);
    static void* (*CreateWarpOperation)(const void* warpOptions);
    static void (*DestroyWarpOperation)(void* operation);
    static void* (*CreateWarpOptions)();                    // GDALWarpOptions*
    static void (*DestroyWarpOptions)(void* warpOptions);
    static int (*ChunkAndWarpImage)(void* operation, int dstXOff, int dstYOff, int dstXSize, int dstYSize);
    // Beyond the system's table: the reprojection keeps sample types with them.
    static int (*GetRasterDataType)(RasterBandH band);
    static int (*DataTypeUnion)(int a, int b);

private:
    template <class Fn>
    static void ForEachEntry(Fn fn);
};
