#pragma once
// What the address tests share: a map view that records where it was sent,
// a layer catalogue with address layers, the services file with the hosts of
// the test server, and the fixture replies.

#include "layerhub/LayerMgr.h"
#include "opt/Option.h"
#include "opt/RegFile.h"
#include "opt/Services.h"
#include "planview/ChildView.h"
#include "testing/Testing.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace address_test {

inline std::string Fixture(const std::string& name)
{
    std::ifstream in(testing_support::SourceFolder() / "tests" / "data" / "address" / name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A 2D map without a window: a centre, a box around it, and the places it
// was asked to go to. Level 0 keeps the zoom, as the 2D map does.
class CMapView : public CChildView {
public:
    CMapView() : m_previous{theActiveView, the2dMap}
    {
        theActiveView = this;
        the2dMap = this;
        m_vCenter = {100, 30, 8};
    }
    ~CMapView() override
    {
        theActiveView = m_previous[0];
        the2dMap = m_previous[1];
    }
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return nullptr; }
    void GetViewLayers(std::vector<int>& out) override { out.push_back(VIEW_PD); }
    void GetViewBound(CVec2Temp<double>& lt, CVec2Temp<double>& br) override
    {
        lt = m_lt;
        br = m_rb;
    }
    CVec3Temp<double> GetViewCenter() override { return m_vCenter; }
    void Locate(CVec3Temp<double> centre, int record) override
    {
        m_located.push_back(centre);
        m_records.push_back(record);
        m_vCenter = {centre.x, centre.y, centre.z == 0 ? m_vCenter.z : centre.z};
    }

    CVec2Temp<double> m_lt{116.0, 40.2}, m_rb{116.8, 39.6};
    std::vector<CVec3Temp<double>> m_located;
    std::vector<int> m_records;

private:
    CChildView* m_previous[2];
};

// theLayers with the address layers the tests name (ids in catalogue order),
// theOption with its folders below a fresh folder, theServices with the given
// lines, and an empty theRegFile.
class CAddressWorld {
public:
    explicit CAddressWorld(const std::vector<int>& addressLayers = {8, 111, 112, 110},
                           const std::string& services = std::string())
        : m_folder(testing_support::MakeTempFolder("address")),
          m_previous{theLayers, theOption, theServices, theRegFile}
    {
        std::string json = "{\"companies\": [\"c\"], \"layers\": [";
        for (size_t i = 0; i < addressLayers.size(); ++i) {
            const int id = addressLayers[i];
            json += (i ? "," : "") + std::string("{\"id\": ") + std::to_string(id) + ", \"index\": " +
                    std::to_string(id) + ", \"name\": \"地址" + std::to_string(id) +
                    "\", \"kind\": 12, \"address\": 1}";
        }
        json += "]}";
        WriteText(m_folder / "layers.json", json);
        m_layers.LoadLayers((m_folder / "layers.json").c_str());
        theLayers = &m_layers;

        std::filesystem::create_directories(m_folder / "cache" / "temp");
        std::filesystem::create_directories(m_folder / "program" / "data");
        m_option.m_strCachePath = (m_folder / "cache").string() + "/";
        m_option.m_strTempPath = (m_folder / "cache" / "temp").string() + "/";
        m_option.m_strExePath = (m_folder / "program").string() + "/";
        theOption = &m_option;

        WriteText(m_folder / "program" / "services.ini", services);
        m_services = std::make_unique<CServices>((m_folder / "program").string().append("/").c_str());
        theServices = m_services.get();
        theRegFile = &m_reg;
    }
    ~CAddressWorld()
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

} // namespace address_test
