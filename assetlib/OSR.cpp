/*
 * Turns coordinate system definitions from one text form into another through GDAL. Each
 * conversion binds the library, takes the ProjGate, fills a fresh reference from its input and
 * exports that reference as text. Definition files are read before the gate is taken. Smart
 * pointers own the reference and the exported string, so early returns free them.
 */
#include "assetlib/OSR.h"

#include "assetlib/CPL.h"
#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"

#include "basekit/ProjGate.h"

#include <ogr_srs_api.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

OSR::SpatialReferenceH (*OSR::NewSpatialReference)(const char*) = nullptr;
void (*OSR::DestroySpatialReference)(SpatialReferenceH) = nullptr;
int (*OSR::ImportFromWkt)(SpatialReferenceH, char**) = nullptr;
int (*OSR::ImportFromESRI)(SpatialReferenceH, char**) = nullptr;
int (*OSR::ExportToProj4)(SpatialReferenceH, char**) = nullptr;
int (*OSR::ExportToWkt)(SpatialReferenceH, char**) = nullptr;
int (*OSR::SetFromUserInput)(SpatialReferenceH, const char*) = nullptr;
void (*OSR::SetAxisMappingStrategy)(SpatialReferenceH, int) = nullptr;

// A member, because the table includes the private SetAxisMappingStrategy.
template <class Fn>
void OSR::ForEachEntry(Fn fn)
{
    KELVAR_BIND_ENTRY(fn, NewSpatialReference, OSRNewSpatialReference);
    KELVAR_BIND_ENTRY(fn, DestroySpatialReference, OSRDestroySpatialReference);
    KELVAR_BIND_ENTRY(fn, ImportFromWkt, OSRImportFromWkt);
    KELVAR_BIND_ENTRY(fn, ImportFromESRI, OSRImportFromESRI);
    KELVAR_BIND_ENTRY(fn, ExportToProj4, OSRExportToProj4);
    KELVAR_BIND_ENTRY(fn, ExportToWkt, OSRExportToWkt);
    KELVAR_BIND_ENTRY(fn, SetFromUserInput, OSRSetFromUserInput);
    KELVAR_BIND_ENTRY(fn, SetAxisMappingStrategy, OSRSetAxisMappingStrategy);
}

int OSR::LoadModule()
{
    assetlib_binding::CBindingLock lock;
    // The first entry stands for the whole table: a failed BindLibrary nulls it, so a later call
    // tries again.
    if (NewSpatialReference)
        return 1;
    // Tried ahead of CPL::LoadModule, so a library that cannot be opened yields 0 without reaching
    // CPL's binder.
    if (!assetlib_binding::OpenLibrary(KELVAR_GDAL_LIBRARY))
        return 0;
    // The wrappers free what the library hands out with CPL::Free.
    CPL::LoadModule();
    return assetlib_binding::BindLibrary(KELVAR_GDAL_LIBRARY, [](auto fn) { ForEachEntry(fn); }) ? 1 : 0;
}

namespace {

struct SpatialReferenceDestroyer {
    void operator()(void* srs) const { OSR::DestroySpatialReference(srs); }
};
using SpatialReferencePtr = std::unique_ptr<void, SpatialReferenceDestroyer>;

struct CplFree {
    void operator()(char* p) const { CPL::Free(p); }
};
using CplStringPtr = std::unique_ptr<char, CplFree>;

// The file's whole text up to its first zero byte; false when it cannot be read.
bool ReadDefinitionFile(const char* path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    // c_str() ends at the first zero byte: nine bytes read as "GEOG", a zero and "CS84" shrink to
    // the four of "GEOG".
    text.resize(std::string(text.c_str()).size());
    return true;
}

// PROJ.4 export of an imported reference; the string changes only on success.
int ExportProj4(void* srs, CString& proj4)
{
    char* exported = nullptr;
    const int err = OSR::ExportToProj4(srs, &exported);
    // Owned before the error check, so a string handed out along with an error is freed too.
    CplStringPtr owner(exported);
    if (err != OGRERR_NONE || !exported)
        return 0;
    proj4 = exported;
    return 1;
}

} // namespace

void* OSR::NewReference()
{
    void* srs = NewSpatialReference(nullptr);
    // GDAL 3 follows the authorities' axis order (latitude first for
    // EPSG:4326); the system's coordinates are longitude first.
    if (srs)
        SetAxisMappingStrategy(srs, OAMS_TRADITIONAL_GIS_ORDER);
    return srs;
}

void* OSR::Create()
{
    if (!LoadModule())
        return nullptr;
    // LoadModule has to come first: NewReference calls through pointers that are null until then.
    const ProjGate gate;
    return NewReference();
}

int OSR::WktToProj4(const char* path, CString& proj4)
{
    if (!LoadModule())
        return 0;
    std::string text;
    if (!ReadDefinitionFile(path, text))
        return 0;
    // Declared before srs and so destroyed after it: the reference is also released under the
    // gate.
    const ProjGate gate;
    SpatialReferencePtr srs(NewReference());
    if (!srs)
        return 0;
    // ImportFromWkt moves the pointer it is given past the text it has read, so it gets a separate
    // one and text keeps its buffer.
    char* cursor = text.data();
    ImportFromWkt(srs.get(), &cursor);
    return ExportProj4(srs.get(), proj4);
}

int OSR::EsriToProj4(const char* path, CString& proj4)
{
    if (!LoadModule())
        return 0;
    std::string text;
    if (!ReadDefinitionFile(path, text))
        return 0;
    const ProjGate gate;
    SpatialReferencePtr srs(NewReference());
    if (!srs)
        return 0;
    // GDAL takes a null-terminated list of strings; the whole file goes in as a single element.
    char* lines[] = {text.data(), nullptr};
    if (ImportFromESRI(srs.get(), lines) != OGRERR_NONE)
        return 0;
    return ExportProj4(srs.get(), proj4);
}

int OSR::Proj4ToWkt(const char* text, CString& wkt)
{
    if (!LoadModule())
        return 0;
    const ProjGate gate;
    SpatialReferencePtr srs(NewReference());
    if (!srs)
        return 0;
    if (SetFromUserInput(srs.get(), text ? text : "") != OGRERR_NONE)
        return 0;
    char* exported = nullptr;
    const int err = ExportToWkt(srs.get(), &exported);
    CplStringPtr owner(exported);
    // Unlike ExportProj4, this overwrites the output even on an export error, with whatever was
    // exported or an empty string; the earlier returns leave it alone.
    wkt = exported ? exported : "";
    return err == OGRERR_NONE ? 1 : 0;
}
