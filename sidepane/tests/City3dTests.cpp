// The 3D-city tree of the favourites page: the table's cities, their saved
// centres in "ct.3d", opening a city on the 2D map, "修改" and "重置"
// against the map engine, and the city-list dialog.

#include "sidepane/DlgCityList.h"
#include "sidepane/DlgSidepaneFavorite.h"
#include "sidepane/TC3dCity.h"
#include "sidepane/TCFavorite.h"

#include "PanelTestSupport.h"

#include "geodex/CoordMgr.h"
#include "layerhub/MapServer.h"
#include "tilestore/MapLayer.h"
#include "tilestore/MapMgr.h"
#include "win/WindowMessage.h"

#include <QMenu>

#include <gtest/gtest.h>

using namespace panel_test;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;
using V = CVec3Temp<double>;

namespace {

// The 2D map's window as far as the tree sees it: the messages it gets.
class CMessageWindow : public QWidget {
public:
    // Window messages are taken as handled and recorded in order; other events go on to QWidget.
    // wParam is narrowed to int so that it compares directly with a table row.
    bool event(QEvent* e) override
    {
        if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
            m_messages.emplace_back(m->m_message, int(m->m_wParam));
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<std::pair<UINT, int>> m_messages;
};

// The map engine showing a 3D-city source, without a window.
class CCityMap : public CMapMgr {
public:
    // The previous map comes back in the destructor. The tests declare the map before the tree, so
    // the tree is destroyed first, while the2dMap still points here.
    CCityMap() : m_previous(the2dMap) { the2dMap = this; }
    ~CCityMap() override { the2dMap = m_previous; }
    VIEW_TYPE GetViewType() override { return VIEW_PD; }
    const char* GetViewName() override { return "PDView"; }
    int CreateWnd(unsigned long, QWidget*, unsigned int) override { return 1; }
    QWidget* GetWnd() override { return &m_window; }
    void CalcLayout(int) override { ++m_nLayouts; }

    // Shows the source of that id (index the same), the city at the centre.
    void ShowCity(int sourceId, int row, const V& centre)
    {
        auto server = std::make_shared<MAPSERVER>();
        server->id = sourceId;
        server->index = sourceId;
        server->coord = 11;
        // The list holds raw pointers, so the old layers are deleted before the new list replaces
        // them.
        for (CMapLayer* l : m_layers)
            delete l;
        m_layers = {new CMapLayer(server, nullptr)};
        // Each source has its own camera: 55 uses the second, other ids the first. The pointer has
        // to be switched before SetCamera, which writes through it.
        m_pCamera = sourceId == 55 ? &m_vCameraB : &m_vCameraA;
        SetCamera(*m_pCamera, centre, row);
    }
    V Camera()
    {
        V camera;
        int row = 0;
        GetCity3dCamera(camera, row);
        return camera;
    }

    CMessageWindow m_window;
    int m_nLayouts = 0;

private:
    CChildView* m_previous;
};

// A row with an empty id is a heading and is passed over; -1 means that the table has no city.
int FirstCity()
{
    for (int row = 0; row < CCoordMgr::City3dCount(); ++row)
        if (CCoordMgr::City3dItem(row).id[0])
            return row;
    return -1;
}

int CityCount()
{
    int n = 0;
    for (int row = 0; row < CCoordMgr::City3dCount(); ++row)
        n += CCoordMgr::City3dItem(row).id[0] != '\0';
    return n;
}

} // namespace

class City3d : public ::testing::Test {
protected:
    City3d() : m_world("city3d") {}
    // The tree is given its folder as text with a closing slash; File() is the path of the saved
    // centres in that same folder.
    std::string Cache() const { return m_world.Cache().string() + "/"; }
    std::filesystem::path File() const { return m_world.Cache() / CTC3dCity::FILE_NAME; }

    CPanelWorld m_world;
};

TEST_F(City3d, Select3DSwapsTheTreesAndCitiesStartAtTheirDefaults)
{
    CDlgSidepaneFavorite page(nullptr, m_world.Program().string().c_str());
    page.resize(200, 300);
    page.show();
    // The city tree does not exist until Select3D(1) is first called. Going back to 0 hides it but
    // keeps it, so the checks below can still ask it for centres.
    EXPECT_EQ(page.m_pCity, nullptr);
    page.Select3D(1);
    ASSERT_NE(page.m_pCity, nullptr);
    EXPECT_TRUE(page.m_pCity->isVisible());
    EXPECT_FALSE(page.m_pFavorite->isVisible());
    EXPECT_EQ(page.m_pCity->size(), page.size());
    page.Select3D(0);
    EXPECT_FALSE(page.m_pCity->isVisible());
    EXPECT_TRUE(page.m_pFavorite->isVisible());

    for (int row = 0; row < CCoordMgr::City3dCount(); ++row) {
        if (!CCoordMgr::City3dItem(row).id[0])
            continue;
        // The second argument picks the centre: 1 for the first source, 0 for the second.
        EXPECT_EQ(page.m_pCity->GetCenter(row, 1), CCoordMgr::City3dItem(row).GetDefaultCenter(1)) << row;
        EXPECT_EQ(page.m_pCity->GetCenter(row, 0), CCoordMgr::City3dItem(row).GetDefaultCenter(0)) << row;
    }
}

TEST_F(City3d, ADoubleClickOpensCitiesAndNotHeadings)
{
    CCityMap map;
    CTC3dCity tree(nullptr, Cache().c_str());
    tree.OnCreate();
    HTREEITEM heading = tree.GetRootItem();
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(CCoordMgr::City3dItem(tree.GetRow(heading)).id[0], '\0');
    tree.SelectItem(heading);
    tree.OnDblclk();
    EXPECT_TRUE(map.m_window.m_messages.empty());
    HTREEITEM city = tree.GetChildItem(heading);
    tree.SelectItem(city);
    tree.OnDblclk();
    // No event loop runs between the double click and this check, so the message has to arrive
    // before OnDblclk returns. Its wParam is the city's row in the table.
    EXPECT_EQ(map.m_window.m_messages, (std::vector<std::pair<UINT, int>>{{WM_USER + 7, tree.GetRow(city)}}));
}

TEST_F(City3d, ModifyOnTheSecondSourceKeepsTheFirstAndResetRestores)
{
    const int row = FirstCity();
    const V def1 = CCoordMgr::City3dItem(row).GetDefaultCenter(1), def0 = CCoordMgr::City3dItem(row).GetDefaultCenter(0);
    // Differs from the default in x and y, so a centre that was not saved cannot pass for one that
    // was.
    const V moved(def0.x + 3, def0.y - 2, def0.z);
    {
        CCityMap map;
        CTC3dCity tree(nullptr, Cache().c_str());
        tree.OnCreate();
        map.ShowCity(55, row, moved);
        // OnModify takes the centre from the map's camera, and the source on show decides which of
        // the two centres it replaces.
        tree.OnModify();
        EXPECT_EQ(tree.GetCenter(row, 0), moved);
        EXPECT_EQ(tree.GetCenter(row, 1), def1);
    } // written as the tree goes
    {
        CCityMap map;
        CTC3dCity tree(nullptr, Cache().c_str());
        tree.OnCreate();
        // A new tree knows the moved centre only from the file that the first tree wrote in its
        // destructor.
        EXPECT_EQ(tree.GetCenter(row, 0), moved);
        EXPECT_EQ(tree.GetCenter(row, 1), def1);
        map.ShowCity(55, row, moved);
        // Reset acts on the city and source on show: it restores the saved centre, moves the
        // camera back and lays the map out again. The map is new in this block, so its layout
        // count started at 0.
        tree.OnReset();
        EXPECT_EQ(tree.GetCenter(row, 0), def0);
        EXPECT_EQ(map.Camera(), def0);
        EXPECT_EQ(map.m_nLayouts, 1);
        // On the first source the first centre changes.
        const V there(def1.x + 1, def1.y + 1, def1.z);
        map.ShowCity(54, row, there);
        tree.OnModify();
        EXPECT_EQ(tree.GetCenter(row, 1), there);
        EXPECT_EQ(tree.GetCenter(row, 0), def0);
    }
}

TEST_F(City3d, TheFileHoldsOneTriplePerCityAndATruncatedOneKeepsTheTriplesBefore)
{
    {
        // Creating and destroying a tree without changing anything is enough to write the file,
        // with the defaults as its centres.
        CTC3dCity tree(nullptr, Cache().c_str());
        tree.OnCreate();
    }
    const std::vector<BYTE> bytes = ReadFileBytes(File());
    std::vector<std::string> ids;
    testing_support::LoadArchive(bytes, [&](CArchive& ar) {
        // A record is the city's id followed by its two centres. No count goes before them, so
        // reading runs until the bytes are used up.
        while (ar.RemainingBytes() > 0) {
            CString id;
            V a, b;
            ar >> id >> a >> b;
            ids.push_back(id.GetString());
        }
    });
    std::vector<std::string> expected;
    for (int row = 0; row < CCoordMgr::City3dCount(); ++row)
        if (CCoordMgr::City3dItem(row).id[0])
            expected.push_back(CCoordMgr::City3dItem(row).id);
    // Comparing the lists also fixes the order: cities stand in table order, and headings are not
    // written.
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(int(ids.size()), CityCount());

    // The first triple changed, the file cut inside the second.
    const int row = FirstCity();
    const V changed(1, 2, 3);
    // The id is the same as in the original first record and the centres have a fixed size, so the
    // new record is exactly as long as the one it replaces.
    std::vector<BYTE> cut = testing_support::StoreArchive([&](CArchive& ar) {
        ar << CString(CCoordMgr::City3dItem(row).id) << changed << changed;
    });
    const size_t firstTriple = cut.size();
    // firstTriple is therefore also where the second record starts in the original bytes. Twenty
    // bytes of it always end inside the record, whose two centres alone take 48.
    cut.insert(cut.end(), bytes.begin() + long(firstTriple), bytes.begin() + long(firstTriple) + 20);
    WriteFileBytes(File(), cut);
    CITY3D_CENTER_MAP centres;
    // The reader reports the damage by returning false but leaves the complete records in the map,
    // here one.
    EXPECT_FALSE(ReadCity3dCenters(cut.data(), cut.size(), centres));
    EXPECT_EQ(centres.size(), 1u);
    {
        CTC3dCity tree(nullptr, Cache().c_str());
        tree.OnCreate();
        // The tree uses what could be read instead of falling back to the default for this city.
        EXPECT_EQ(tree.GetCenter(row, 1), changed);
    }
    // The damaged bytes are kept unchanged under a second name, so they are still there after the
    // tree has gone.
    EXPECT_EQ(ReadFileBytes(File().string() + ".bad"), cut);
}

TEST(CityList, OpensOffscreenAndFreesItsRecords)
{
    auto dialog = std::make_unique<CDlgCityList>();
    // The region is added with an empty id and serves as parent of the two cities. It has a record
    // of its own, which makes the count below 3.
    QTreeWidgetItem* north = dialog->AddCity("华北", "");
    dialog->AddCity("北京", "beijing", north);
    dialog->AddCity("天津", "tianjin", north);
    dialog->show();
    EXPECT_EQ(dialog->GetRecordCount(), 3);
    dialog->m_tree->SelectItem(north->child(1));
    // child(1) is the second city added, and the double click returns its id, not the name shown.
    EXPECT_EQ(dialog->OnDblclk(), CString("tianjin"));
    dialog.reset(); // the leak checker sees the records go
}
