#pragma once
// What the track importer targets share: the import dialog with its
// importers opened up, and a map view without a window as the 2D map that
// keeps what it is given until the input is done.

#include "FuzzSupport.h"

#include "planview/DI_Base.h"
#include "planview/tests/TestView.h"
#include "transfile/DlgKmz.h"

#include <string>

namespace fuzz {

class TrackImporter : public CDlgKmz {
public:
    using CDlgKmz::ImportArcAreas;
    using CDlgKmz::ImportCSV;
    using CDlgKmz::ImportGpsVel;
    using CDlgKmz::ImportGpx;
    using CDlgKmz::ImportGpxTimeLine;
    using CDlgKmz::ImportKcd;
    using CDlgKmz::ImportKPS;
    using CDlgKmz::ImportKPSTimeLine;
    using CDlgKmz::ImportLog;
    using CDlgKmz::ImportNmea;
    using CDlgKmz::ImportOsm;
    using CDlgKmz::ImportPlt;
    using CDlgKmz::ImportPltTimeLine;
    using CDlgKmz::ImportWpt;
    using CDlgKmz::ImportRTK;
};

// Held by a target's LLVMFuzzerTestOneInput after its Session: the input as
// a file of that name, the dialog, and the 2D map, emptied at the end.
class TrackRun {
public:
    TrackRun(const char* name, const uint8_t* data, size_t size) : m_path(WriteFile(name, data, size))
    {
        static TrackImporter* dialog = new TrackImporter();
        static CTestView* map = new CTestView();
        m_dialog = dialog;
        m_map = map;
        the2dMap = theActiveView = map;
    }
    ~TrackRun()
    {
        for (const auto& place : m_dialog->Places()) {
            std::vector<CVec3Temp<double>> points;
            place->GetCoords(points);
        }
        m_dialog->Clear();
        m_map->m_items.clear();
        m_map->m_added.clear();
        the2dMap = theActiveView = nullptr;
    }
    TrackRun(const TrackRun&) = delete;
    TrackRun& operator=(const TrackRun&) = delete;

    const char* Path() const { return m_path.c_str(); }
    TrackImporter& Dialog() { return *m_dialog; }

private:
    std::string m_path;
    TrackImporter* m_dialog;
    CTestView* m_map;
};

} // namespace fuzz
