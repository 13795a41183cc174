// A region job's state file, read back as a job continues from it.

#include "FuzzSupport.h"

#include "jobdesk/StcWorkTileDown.h"
#include "jobdesk/StcWorkTileExport.h"
#include "layerhub/MapServer.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("tiledown.job", data, size);
    WORK_VALUES values;
    if (ParseWorkState(reinterpret_cast<const char*>(data), size, values)) {
        std::vector<CVec2Temp<double>> points;
        for (const auto& [key, value] : values)
            (void)ParseWorkPoints(value, points);
    }
    auto server = std::make_shared<MAPSERVER>();
    server->id = 12;
    CStcWorkTileDown job;
    job.SetServers({server});
    job.SetStateFolder(std::filesystem::path(path).parent_path().string().c_str());
    // Without a tile engine the job reads its state and starts nothing.
    (void)job.ContinueDowndload();
    // The mosaic export reads the same form from its own file.
    fuzz::WriteFile("tileexport.job", data, size);
    CStcWorkTileExport mosaic(nullptr, 0, nullptr);
    mosaic.SetServers({server});
    mosaic.SetStateFolder(std::filesystem::path(path).parent_path().string().c_str());
    (void)mosaic.ContinueExport();
    return 0;
}
