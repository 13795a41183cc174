// Export projects (".kep"): any bytes read as a project.

#include "FuzzSupport.h"

#include "app/shell/ExportProject.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const EXPORT_PROJECT project = ParseExportProject(reinterpret_cast<const char*>(data), size);
    // A polygon never has more points than the text has separators.
    if (project.bounds.size() > size)
        std::abort();
    (void)project.IsGoogleEarth();
    return 0;
}
