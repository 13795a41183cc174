// The GDAL functions the program's libraries call, each loading GDAL the
// first time one is called: GDAL and the 44 libraries it brings (about
// 180,000 relocations) are not loaded and relocated at every start, only
// when a map, import or export needs them. The declarations are GDAL's own,
// so a signature here that differs from its header does not compile.

#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <ogr_api.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

// Takes the return type out of a function type, so that KELVAR_FORWARD can be given a bare name.
// For int(GDALDatasetH) it yields int. Only the specialisations below are defined, so a type that
// fits neither of them stops the build.
template <class F>
struct Result;
template <class R, class... A>
struct Result<R(A...)> {
    using type = R;
};
// Since C++17 noexcept is part of a function's type, so a function declared noexcept does not
// match the specialisation above and needs this one.
template <class R, class... A>
struct Result<R(A...) noexcept> {
    using type = R;
};

// Gives the handle of the loaded GDAL. The function-local static runs its initialiser once, and
// other threads that arrive meanwhile wait for it to finish, so callers get either a usable handle
// or no return at all.
void* Library()
{
    // Loaded once, from whichever thread calls first.
    static void* const library = [] {
        // RTLD_NOW binds the functions GDAL refers to here, so an unresolved one shows as a failed
        // load and not in the middle of some later call. RTLD_LOCAL keeps GDAL's names out of the
        // scope in which libraries loaded afterwards look up theirs.
        void* handle = ::dlopen(KELVAR_GDAL_SONAME, RTLD_NOW | RTLD_LOCAL);
        // The forwarders return whatever type GDAL's header gives, so they have no common way to
        // report a failed load. The process therefore ends here, with the loader's own reason on
        // stderr.
        if (!handle) {
            std::fprintf(stderr, "GDAL cannot be loaded: %s\n", ::dlerror());
            std::abort();
        }
        // The handle is not closed in this code: the pointers the forwarders keep in their statics
        // point into the library and must stay valid as long as a forwarder can be called.
        return handle;
    }();
    return library;
}

// Finds one GDAL function by its exported name and returns it as the pointer type F. F comes from
// GDAL's header, while dlsym knows only the name and checks no types.
template <class F>
F Entry(const char* name)
{
    // The search goes through GDAL's own handle. The functions defined below bear the same names,
    // and a search of the global scope could find the forwarder itself, which would then call
    // itself without end.
    void* entry = ::dlsym(Library(), name);
    // A GDAL without this function is noticed at the first call of that one function, not when the
    // library is loaded; the other forwarders go on working until then.
    if (!entry) {
        std::fprintf(stderr, "GDAL lacks %s\n", name);
        std::abort();
    }
    // POSIX lets the void pointer from dlsym be converted to a function pointer, which standard
    // C++ leaves to the implementation.
    return reinterpret_cast<F>(entry);
}

} // namespace

// Defines one forwarder. The parameter and argument lists arrive in their own parentheses, so
// their commas do not split the macro's arguments, and they are pasted in whole: GDALClose becomes
// a function GDALClose (GDALDatasetH a0) whose body ends in return entry (a0). The static is
// separate for each function, so the name is looked up at its first call and later calls go
// straight through the pointer. Returning the call's result also works for void functions, since
// C++ allows returning a void expression.
#define KELVAR_FORWARD(name, params, args)                                                                             \
    Result<decltype(::name)>::type name params                                                                         \
    {                                                                                                                  \
        static const auto entry = Entry<decltype(&::name)>(#name);                                                     \
        return entry args;                                                                                             \
    }

extern "C" {
// To add a function, write its parameters as in GDAL's header and repeat their names in the same
// order in the last list: two swapped arguments of one type would still compile. Where such a
// function is passed as a callback, as CPLQuietErrorHandler can be, GDAL receives the address of
// the forwarder, which leads back into GDAL.
KELVAR_FORWARD(CPLErrorReset, (), ())
KELVAR_FORWARD(CPLGetLastErrorMsg, (), ())
KELVAR_FORWARD(CPLGetLastErrorType, (), ())
KELVAR_FORWARD(CPLPopErrorHandler, (), ())
KELVAR_FORWARD(CPLPushErrorHandler, (CPLErrorHandler a0), (a0))
KELVAR_FORWARD(CPLQuietErrorHandler, (CPLErr a0, CPLErrorNum a1, const char* a2), (a0, a1, a2))
KELVAR_FORWARD(CSLDestroy, (char** papszStrList), (papszStrList))
KELVAR_FORWARD(CSLSetNameValue, (char** papszStrList, const char* pszName, const char* pszValue), (papszStrList, pszName, pszValue))
KELVAR_FORWARD(GDALAllRegister, (), ())
KELVAR_FORWARD(GDALClose, (GDALDatasetH a0), (a0))
KELVAR_FORWARD(GDALComputeMedianCutPCT, (GDALRasterBandH hRed, GDALRasterBandH hGreen, GDALRasterBandH hBlue, int (*pfnIncludePixel)(int, int, void*), int nColors, GDALColorTableH hColorTable, GDALProgressFunc pfnProgress, void* pProgressArg), (hRed, hGreen, hBlue, pfnIncludePixel, nColors, hColorTable, pfnProgress, pProgressArg))
KELVAR_FORWARD(GDALCreate, (GDALDriverH hDriver, const char* a1, int a2, int a3, int a4, GDALDataType a5, CSLConstList a6), (hDriver, a1, a2, a3, a4, a5, a6))
KELVAR_FORWARD(GDALCreateColorTable, (GDALPaletteInterp a0), (a0))
KELVAR_FORWARD(GDALCreateCopy, (GDALDriverH a0, const char* a1, GDALDatasetH a2, int a3, CSLConstList a4, GDALProgressFunc a5, void* a6), (a0, a1, a2, a3, a4, a5, a6))
KELVAR_FORWARD(GDALDatasetGetLayer, (GDALDatasetH a0, int a1), (a0, a1))
KELVAR_FORWARD(GDALDatasetGetLayerByName, (GDALDatasetH a0, const char* a1), (a0, a1))
KELVAR_FORWARD(GDALDatasetGetLayerCount, (GDALDatasetH a0), (a0))
KELVAR_FORWARD(GDALDestroyColorTable, (GDALColorTableH a0), (a0))
KELVAR_FORWARD(GDALDitherRGB2PCT, (GDALRasterBandH hRed, GDALRasterBandH hGreen, GDALRasterBandH hBlue, GDALRasterBandH hTarget, GDALColorTableH hColorTable, GDALProgressFunc pfnProgress, void* pProgressArg), (hRed, hGreen, hBlue, hTarget, hColorTable, pfnProgress, pProgressArg))
KELVAR_FORWARD(GDALGetBlockSize, (GDALRasterBandH a0, int* pnXSize, int* pnYSize), (a0, pnXSize, pnYSize))
KELVAR_FORWARD(GDALGetCacheMax64, (), ())
KELVAR_FORWARD(GDALGetDriver, (int a0), (a0))
KELVAR_FORWARD(GDALGetDriverByName, (const char* a0), (a0))
KELVAR_FORWARD(GDALGetDriverCount, (), ())
KELVAR_FORWARD(GDALGetDriverShortName, (GDALDriverH a0), (a0))
KELVAR_FORWARD(GDALGetGeoTransform, (GDALDatasetH a0, double* a1), (a0, a1))
KELVAR_FORWARD(GDALGetMetadataItem, (GDALMajorObjectH a0, const char* a1, const char* a2), (a0, a1, a2))
KELVAR_FORWARD(GDALGetRasterBand, (GDALDatasetH a0, int a1), (a0, a1))
KELVAR_FORWARD(GDALGetRasterCount, (GDALDatasetH a0), (a0))
KELVAR_FORWARD(GDALGetRasterNoDataValue, (GDALRasterBandH a0, int* a1), (a0, a1))
KELVAR_FORWARD(GDALGetRasterXSize, (GDALDatasetH a0), (a0))
KELVAR_FORWARD(GDALGetRasterYSize, (GDALDatasetH a0), (a0))
KELVAR_FORWARD(GDALOpen, (const char* pszFilename, GDALAccess eAccess), (pszFilename, eAccess))
KELVAR_FORWARD(GDALOpenEx, (const char* pszFilename, unsigned int nOpenFlags, const char *const* papszAllowedDrivers, const char *const* papszOpenOptions, const char *const* papszSiblingFiles), (pszFilename, nOpenFlags, papszAllowedDrivers, papszOpenOptions, papszSiblingFiles))
KELVAR_FORWARD(GDALRasterIO, (GDALRasterBandH hRBand, GDALRWFlag eRWFlag, int nDSXOff, int nDSYOff, int nDSXSize, int nDSYSize, void* pBuffer, int nBXSize, int nBYSize, GDALDataType eBDataType, int nPixelSpace, int nLineSpace), (hRBand, eRWFlag, nDSXOff, nDSYOff, nDSXSize, nDSYSize, pBuffer, nBXSize, nBYSize, eBDataType, nPixelSpace, nLineSpace))
KELVAR_FORWARD(GDALSetCacheMax64, (GIntBig nBytes), (nBytes))
KELVAR_FORWARD(GDALSetGeoTransform, (GDALDatasetH a0, double* a1), (a0, a1))
KELVAR_FORWARD(GDALSetProjection, (GDALDatasetH a0, const char* a1), (a0, a1))
KELVAR_FORWARD(GDALSetRasterColorTable, (GDALRasterBandH a0, GDALColorTableH a1), (a0, a1))
KELVAR_FORWARD(GDALSetRasterNoDataValue, (GDALRasterBandH a0, double a1), (a0, a1))
KELVAR_FORWARD(GDALVersionInfo, (const char* a0), (a0))
KELVAR_FORWARD(OGR_FD_GetFieldIndex, (OGRFeatureDefnH a0, const char* a1), (a0, a1))
KELVAR_FORWARD(OGR_F_Destroy, (OGRFeatureH a0), (a0))
KELVAR_FORWARD(OGR_F_GetFieldAsString, (OGRFeatureH a0, int a1), (a0, a1))
KELVAR_FORWARD(OGR_F_GetGeometryRef, (OGRFeatureH a0), (a0))
KELVAR_FORWARD(OGR_GT_Flatten, (OGRwkbGeometryType eType), (eType))
KELVAR_FORWARD(OGR_G_Area, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_G_DestroyGeometry, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_G_GetGeometryCount, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_G_GetGeometryRef, (OGRGeometryH a0, int a1), (a0, a1))
KELVAR_FORWARD(OGR_G_GetGeometryType, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_G_GetPointCount, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_G_GetX, (OGRGeometryH a0, int a1), (a0, a1))
KELVAR_FORWARD(OGR_G_GetY, (OGRGeometryH a0, int a1), (a0, a1))
KELVAR_FORWARD(OGR_G_GetZ, (OGRGeometryH a0, int a1), (a0, a1))
KELVAR_FORWARD(OGR_G_PointOnSurface, (OGRGeometryH a0), (a0))
KELVAR_FORWARD(OGR_L_GetLayerDefn, (OGRLayerH a0), (a0))
KELVAR_FORWARD(OGR_L_GetNextFeature, (OGRLayerH a0), (a0))
KELVAR_FORWARD(OGR_L_ResetReading, (OGRLayerH a0), (a0))
}
