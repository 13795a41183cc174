/*
 * Puts test-owned objects behind the program's global pointers for as long as a scope lasts, then
 * puts the former ones back. A world writes its catalogue and services text to disk and sets up
 * the layer manager and the services from those files, so the panels run on the program's own
 * classes. The view manager does the same for the map pointers with views that only record calls.
 * A view looks up theLayers at the moment it is asked, so its answer follows the world in force
 * then. Nested worlds or managers must end in reverse order, or an outdated pointer is restored.
 */
#pragma once
// What the side-bar panel tests share: a world of the program's globals
// (layer catalogue, options with their folders, services file, profile) below
// a fresh folder, and map views that record what they were asked.

#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "orbitrack/TLE.h"
#include "planview/ChildView.h"
#include "testing/Testing.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace panel_test {

// Creates the folders above the file first and replaces earlier content. Binary mode keeps line
// ends and zero bytes exactly as given.
inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that can't be opened reads as an empty string, so a misspelt fixture name shows up only
// in the expectations that follow.
inline std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string Fixture(const std::string& kind, const std::string& name)
{
    return ReadText(testing_support::SourceFolder() / "tests" / "data" / kind / name);
}

// A map view without a window: its kind, its shown layers, a centre, and
// what it was asked (places, orbits).
class CRecordingView : public CChildView {
public:
    explicit CRecordingView(VIEW_TYPE type = VIEW_PD) : m_type(type) { m_vCenter = {100, 30, 8}; }
    VIEW_TYPE GetViewType() override { return m_type; }
    const char* GetViewName() override { return "RecordingView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return m_wnd; }
    // Appends to out without clearing it. The view's own type comes first; the enabled layers
    // follow only for the 2D map, and only while theLayers is set.
    void GetViewLayers(std::vector<int>& out) override
    {
        out.push_back(m_type);
        if (m_type == VIEW_PD && theLayers)
            for (int id : theLayers->GetEnableLayers())
                out.push_back(id);
    }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    void Locate(CVec3Temp<double> centre, int record) override
    {
        m_located.push_back(centre);
        m_records.push_back(record);
        // A height of 0 keeps the current one: from {100, 30, 8}, a call with {10, 20, 0} leads to
        // {10, 20, 8}. m_located still holds the 0, so tests see what the caller passed.
        m_vCenter = {centre.x, centre.y, centre.z == 0 ? m_vCenter.z : centre.z};
    }
    // A null orbit is recorded under an empty name, so the call still counts.
    void AddOrbit(CTLE* tle, int add) override { m_orbits.emplace_back(tle ? tle->m_strName : CString(), add); }

    VIEW_TYPE m_type;
    QWidget* m_wnd = nullptr;
    std::vector<CVec3Temp<double>> m_located;
    std::vector<int> m_records;
    std::vector<std::pair<CString, int>> m_orbits;
};

// A view switch over a 2D map and a globe: switching makes that one active.
class CRecordingViewMgr : public CViewMgr {
public:
    // The former pointers are stored in the initializer list, before the body overwrites them.
    CRecordingViewMgr() : m_previous{theActiveView, the2dMap, theViewMgr}
    {
        m_views = {&m_map, &m_globe};
        theActiveView = &m_map;
        the2dMap = &m_map;
        theViewMgr = this;
    }
    // The body runs before the members are destroyed, so the globals stop pointing at m_map and
    // m_globe while both still exist.
    ~CRecordingViewMgr() override
    {
        theActiveView = m_previous.active;
        the2dMap = m_previous.map;
        theViewMgr = m_previous.mgr;
    }
    void SwitchView(VIEW_TYPE type) override
    {
        m_switches.push_back(type);
        // Every type other than VIEW_PD selects the globe. the2dMap stays on m_map whichever view
        // is active.
        theActiveView = type == VIEW_PD ? static_cast<CChildView*>(&m_map) : &m_globe;
    }

    CRecordingView m_map{VIEW_PD};
    CRecordingView m_globe{VIEW_3D};
    std::vector<VIEW_TYPE> m_switches;

private:
    struct {
        CChildView* active;
        CChildView* map;
        CViewMgr* mgr;
    } m_previous;
};

// theLayers with the layers of the given ids (company 0, shown when listed
// in shown), theOption with its folders below a fresh folder, theServices
// with the given lines, and an empty theRegFile.
class CPanelWorld {
public:
    // Empty layersJson means the three default layers below; empty services still produces a
    // services.ini, one without lines.
    explicit CPanelWorld(const std::string& name, const std::string& layersJson = std::string(),
                         const std::string& services = std::string())
        : m_folder(testing_support::MakeTempFolder(name)),
          m_previous{theLayers, theOption, theServices, theRegFile}
    {
        const std::string json = layersJson.empty()
                                     ? R"({"companies": ["公司"], "layers": [
            {"id": 1, "index": 1, "name": "一", "url": "http://127.0.0.1:1/{z}/{x}/{y}"},
            {"id": 2, "index": 2, "name": "二", "url": "http://127.0.0.1:1/{z}/{x}/{y}"},
            {"id": 3, "index": 3, "name": "三", "url": "http://127.0.0.1:1/{z}/{x}/{y}"}]})"
                                     : layersJson;
        WriteText(m_folder / "layers.json", json);
        m_layers.LoadLayers((m_folder / "layers.json").c_str());
        theLayers = &m_layers;

        std::filesystem::create_directories(m_folder / "cache" / "temp");
        std::filesystem::create_directories(m_folder / "program");
        m_option.m_strCachePath = (m_folder / "cache").string() + "/";
        m_option.m_strTempPath = (m_folder / "cache" / "temp").string() + "/";
        m_option.m_strExePath = (m_folder / "program").string() + "/";
        theOption = &m_option;

        WriteText(m_folder / "program" / "services.ini", services);
        // Built only now because the services file has to be in its folder first; this is why
        // m_services is a pointer and not a plain member.
        m_services = std::make_unique<CServices>((m_folder / "program").string().append("/").c_str());
        theServices = m_services.get();
        theRegFile = &m_reg;
    }
    // Restores the globals before the members they point to are destroyed.
    ~CPanelWorld()
    {
        theLayers = m_previous.layers;
        theOption = m_previous.option;
        theServices = m_previous.services;
        theRegFile = m_previous.reg;
    }
    std::filesystem::path Cache() const { return m_folder / "cache"; }
    std::filesystem::path Program() const { return m_folder / "program"; }
    std::filesystem::path Folder() const { return m_folder; }

    CLayerMgr m_layers;
    COption m_option;
    std::unique_ptr<CServices> m_services;
    CRegFile m_reg;

private:
    std::filesystem::path m_folder;
    struct {
        CLayerMgr* layers;
        COption* option;
        CServices* services;
        CRegFile* reg;
    } m_previous;
};

} // namespace panel_test
