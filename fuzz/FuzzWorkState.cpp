// A region job's state file, read back as a job continues from it.

#include "FuzzSupport.h"

#include "jobdesk/StcWorkAddrDown.h"
#include "jobdesk/StcWorkDemDown.h"
#include "jobdesk/StcWorkDemExport.h"
#include "jobdesk/StcWorkOfflineMap.h"
#include "jobdesk/StcWorkTileDown.h"
#include "jobdesk/StcWorkTileExport.h"
#include "jobdesk/StcWorkWebExport.h"
#include "layerhub/MapServer.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::Session session;
    const std::string path = fuzz::WriteFile("tiledown.job", data, size);
    fuzz::WriteFile("webexport.job", data, size);
    fuzz::WriteFile("offlinemap.job", data, size);
    for (const char* name : {"demdown.job", "demexport.job", "addrdown.job"})
        fuzz::WriteFile(name, data, size);
    WORK_VALUES values;
    if (ParseWorkState(reinterpret_cast<const char*>(data), size, values)) {
        std::vector<CVec2Temp<double>> points;
        for (const auto& [key, value] : values)
            (void)ParseWorkPoints(value, points);
    }
    auto server = std::make_shared<MAPSERVER>();
    server->id = 12;
    const std::string folder = std::filesystem::path(path).parent_path().string();
    // Without a tile engine the jobs read their state and start nothing.
    CStcWorkTileDown job;
    job.SetServers({server});
    job.SetStateFolder(folder.c_str());
    (void)job.ContinueDowndload();
    CStcWorkWebExport web;
    web.SetServers({server});
    web.SetStateFolder(folder.c_str());
    (void)web.ContinueExport();
    CStcWorkOfflineMap offline;
    offline.SetServers({server});
    offline.SetStateFolder(folder.c_str());
    (void)offline.ContinueOfflineMap();
    // The other kinds read their states too; without a store, an elevation
    // source or a reverse-geocoding address none of them starts.
    CStcWorkDemDown dem;
    dem.SetStateFolder(folder.c_str());
    (void)dem.ContinueDowndload();
    CStcWorkDemExport exporter;
    exporter.SetStateFolder(folder.c_str());
    (void)exporter.Continue();
    CStcWorkAddrDown addresses;
    addresses.SetStateFolder(folder.c_str());
    (void)addresses.ContinueDowndload();
    // The mosaic export reads the same form from its own file.
    fuzz::WriteFile("tileexport.job", data, size);
    CStcWorkTileExport mosaic(nullptr, 0, nullptr);
    mosaic.SetServers({server});
    mosaic.SetStateFolder(folder.c_str());
    (void)mosaic.ContinueExport();
    return 0;
}
