/*
 * Binds VTFLib at run time into a table of static function pointers, which start null. There are
 * no wrappers around them, so callers run LoadModule first and then call the pointers themselves.
 * One list pairs the pointers with the exported names, and Initialize doubles as the mark that
 * binding is done.
 */
#include "assetlib/VTF.h"

#include "assetlib/LibraryBinder.h"
#include "assetlib/LibraryFiles.h"

unsigned char (*VTF::Initialize)() = nullptr;
void (*VTF::Shutdown)() = nullptr;
const char* (*VTF::GetVersionString)() = nullptr;
const char* (*VTF::GetLastError)() = nullptr;
unsigned char (*VTF::CreateImage)(unsigned int*) = nullptr;
void (*VTF::DeleteImage)(unsigned int) = nullptr;
unsigned char (*VTF::BindImage)(unsigned int) = nullptr;
unsigned char (*VTF::ImageLoad)(const char*, unsigned char) = nullptr;
unsigned int (*VTF::ImageGetWidth)() = nullptr;
unsigned int (*VTF::ImageGetHeight)() = nullptr;
unsigned int (*VTF::ImageGetDepth)() = nullptr;
unsigned int (*VTF::ImageGetSize)() = nullptr;
int (*VTF::ImageGetFormat)() = nullptr;
unsigned char (*VTF::ImageConvertToRGBA8888)(unsigned char*, unsigned char*, unsigned int, unsigned int, int) = nullptr;
unsigned char* (*VTF::ImageGetData)(unsigned int, unsigned int, unsigned int, unsigned int) = nullptr;

namespace {

// VTFLib's header is not at hand: the declarations follow its C interface.
const auto forEachVtfEntry = [](auto fn) {
    // The names are plain strings, so the compiler cannot compare a pointer's signature with the
    // library's; the two have to be kept in step by hand.
    fn(VTF::Initialize, "vlInitialize");
    fn(VTF::Shutdown, "vlShutdown");
    fn(VTF::GetVersionString, "vlGetVersionString");
    fn(VTF::GetLastError, "vlGetLastError");
    fn(VTF::CreateImage, "vlCreateImage");
    fn(VTF::DeleteImage, "vlDeleteImage");
    fn(VTF::BindImage, "vlBindImage");
    fn(VTF::ImageLoad, "vlImageLoad");
    fn(VTF::ImageGetWidth, "vlImageGetWidth");
    fn(VTF::ImageGetHeight, "vlImageGetHeight");
    fn(VTF::ImageGetDepth, "vlImageGetDepth");
    fn(VTF::ImageGetSize, "vlImageGetSize");
    fn(VTF::ImageGetFormat, "vlImageGetFormat");
    fn(VTF::ImageConvertToRGBA8888, "vlImageConvertToRGBA8888");
    fn(VTF::ImageGetData, "vlImageGetData");
};

} // namespace

void VTF::LoadModule()
{
    {
        assetlib_binding::CBindingLock lock;
        // Tested under the lock: a thread that arrives during a binding waits, then finds
        // Initialize set and leaves.
        if (Initialize || assetlib_binding::BindLibrary(KELVAR_VTF_LIBRARY, forEachVtfEntry))
            return;
    }
    // Runs with the lock already released.
    assetlib_binding::LibraryLost("VTFLib losted");
}
