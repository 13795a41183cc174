#pragma once
// GDAL's spatial references, bound at run time, and the text conversions the
// system calls. The wrappers return 0 (or null) when the GDAL library is
// missing; they never end the program.

#include "win/String.h"

class OSR {
public:
    using SpatialReferenceH = void*;

    // A new empty spatial reference with longitude-first axis order; null when
    // the library is missing. Destroy it with DestroySpatialReference.
    static void* Create();
    // The PROJ.4 text of the WKT in a text file; 1 when produced, else the
    // string is left as it was.
    static int WktToProj4(const char* path, CString& proj4);
    // The PROJ.4 text of an ESRI .prj file; 1 when produced, else the string
    // is left as it was.
    static int EsriToProj4(const char* path, CString& proj4);
    // The WKT of a PROJ.4 text (or any user input GDAL reads: "EPSG:4326",
    // WKT, ...); 1 when produced.
    static int Proj4ToWkt(const char* text, CString& wkt);

    static SpatialReferenceH (*NewSpatialReference)(const char* wkt);
    static void (*DestroySpatialReference)(SpatialReferenceH srs);
    static int (*ImportFromWkt)(SpatialReferenceH srs, char** wkt);
    static int (*ImportFromESRI)(SpatialReferenceH srs, char** lines);
    static int (*ExportToProj4)(SpatialReferenceH srs, char** proj4);
    static int (*ExportToWkt)(SpatialReferenceH srs, char** wkt);
    static int (*SetFromUserInput)(SpatialReferenceH srs, const char* text);

private:
    // 1 when bound (now or before), 0 when the library is missing.
    static int LoadModule();
    // Create's reference, under the caller's fork gate.
    static void* NewReference();

    static void (*SetAxisMappingStrategy)(SpatialReferenceH srs, int strategy);
    template <class Fn>
    static void ForEachEntry(Fn fn);
};
