/*
 * Checks the arguments and the version before it installs the font substitutions and hands out a
 * token; shutting down undoes nothing.
 */
#include "gdiplus/Startup.h"

#include "gdiplus/Font.h"

namespace Gdiplus {

Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    // Reached only with valid arguments, so a refused call changes nothing.
    InstallFontSubstitutions();
    if (output)
        *output = GdiplusStartupOutput();
    *token = 1; // any non-zero token
    return Ok;
}

void GdiplusShutdown(ULONG_PTR) {}

} // namespace Gdiplus
