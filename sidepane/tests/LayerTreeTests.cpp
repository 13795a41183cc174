// The layer tree: icons that follow the shown flags, a click on an icon that
// sends the layer's command, the context menu's states, the single-layer
// switch and emptying a layer's tile cache.

#include "sidepane/TCLayers.h"

#include "PanelTestSupport.h"

#include "assetlib/ResMgr.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"

#include <QMenu>
#include <QTest>

#include <gtest/gtest.h>

using namespace panel_test;

namespace {

// The company number counts from 0 into companies, so 一 and 二 hang under 甲 and 三 under 乙, the pair
// that the cache question below spells 乙-三. The addresses stay on the local machine, so nothing
// here depends on an outside server.
const char* const kLayers = R"({"companies": ["甲", "乙"], "layers": [
    {"id": 1, "index": 1, "name": "一", "desc": "第一层", "company": 0, "url": "http://127.0.0.1:1/{z}/{x}/{y}"},
    {"id": 2, "index": 2, "name": "二", "desc": "第二层", "company": 0, "url": "http://127.0.0.1:1/{z}/{x}/{y}"},
    {"id": 3, "index": 3, "name": "三", "desc": "第三层", "company": 1, "url": "http://127.0.0.1:1/{z}/{x}/{y}"}]})";

class LayerTree : public ::testing::Test {
protected:
    // theRes and the shown set are in place before OnCreate, so the first icons already have 一 on
    // and 二 off.
    LayerTree() : m_world("layertree", kLayers)
    {
        theRes = &m_res;
        m_world.m_layers.EnableLayers({1});
        m_tree.OnCreate();
        // The main window's layer-menu handler, as far as the tree sees it.
        QObject::connect(&m_tree, &CTCLayers::SendCommand, [this](UINT id) {
            m_commands.push_back(id);
            MAPSERVER_PTR server = m_world.m_layers.GetLayerFromCommand(id);
            std::vector<int> shown = m_world.m_layers.GetEnableLayers();
            // Toggles by membership: from {1}, a click on 二 appends 2 and gives {1, 2}; a click on
            // 一 then erases 1 and leaves {2}.
            auto it = std::find(shown.begin(), shown.end(), server->id);
            if (it == shown.end())
                shown.push_back(server->id);
            else
                shown.erase(it);
            m_world.m_layers.EnableLayers(shown);
        });
        // Hit tests and mouse clicks work on real geometry, so the tree needs a size and must be
        // on screen before a test asks for a row's rectangle.
        m_tree.resize(300, 300);
        m_tree.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&m_tree));
    }
    // This body runs before the members are destroyed, so theRes is not left pointing at a dead
    // m_res.
    ~LayerTree() override { theRes = nullptr; }

    HTREEITEM Find(const char* text)
    {
        QTreeWidgetItemIterator it(&m_tree);
        for (; *it; ++it)
            if (m_tree.GetItemText(*it) == text)
                return *it;
        return nullptr;
    }
    // Walks along the middle of the row until HitTest reports the icon and nothing else, so no
    // indent or icon width is written down here. The point returned lies 2 pixels further in, off
    // the edge. The item must exist and its row be visible.
    QPoint IconOf(const char* text)
    {
        const QRect rect = m_tree.visualItemRect(Find(text));
        for (int x = rect.left(); x < rect.right(); ++x) {
            UINT flags = 0;
            if (m_tree.HitTest(QPoint(x, rect.center().y()), &flags) && flags == TVHT_ONITEMICON)
                return QPoint(x + 2, rect.center().y());
        }
        ADD_FAILURE() << "no icon for " << text;
        return QPoint();
    }
    QPoint LabelOf(const char* text)
    {
        const QRect rect = m_tree.visualItemRect(Find(text));
        for (int x = rect.left(); x < rect.right(); ++x) {
            UINT flags = 0;
            if (m_tree.HitTest(QPoint(x, rect.center().y()), &flags) && flags == TVHT_ONITEMLABEL)
                return QPoint(x + 3, rect.center().y());
        }
        ADD_FAILURE() << "no label for " << text;
        return QPoint();
    }
    // Builds a new menu for each question, so the answer follows the selection of that moment. The
    // entry is found by its command id, not its text; a menu without the entry also gives false.
    bool ResetEnabled()
    {
        std::unique_ptr<QMenu> menu(m_tree.BuildContextMenu());
        for (QAction* a : menu->actions())
            if (a->data().toUInt() == CTCLayers::ID_CACHE_RESET)
                return a->isEnabled();
        return false;
    }

    CPanelWorld m_world;
    CResMgr m_res;
    CTCLayers m_tree;
    std::vector<UINT> m_commands;
};

} // namespace

TEST_F(LayerTree, ALabelClickSelectsAndAnIconClickToggles)
{
    EXPECT_EQ(m_tree.GetItemImage(Find("一")), CLayerMgr::LAYER_IMAGE_SHOWN);
    EXPECT_EQ(m_tree.GetItemImage(Find("二")), CLayerMgr::LAYER_IMAGE_HIDDEN);
    EXPECT_EQ(Find("二")->toolTip(0), QStringLiteral("第二层"));

    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, Qt::NoModifier, LabelOf("二"));
    EXPECT_EQ(m_tree.GetSelectedItem(), Find("二"));
    EXPECT_TRUE(m_commands.empty());

    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, Qt::NoModifier, IconOf("二"));
    // One id in the whole list: the label click before it must have sent none.
    EXPECT_EQ(m_commands, std::vector<UINT>{ID_LAYER_FIRST + 1});
    EXPECT_EQ(m_world.m_layers.GetEnableLayers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(m_tree.GetItemImage(Find("二")), CLayerMgr::LAYER_IMAGE_SHOWN);

    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, Qt::NoModifier, IconOf("一"));
    EXPECT_EQ(m_world.m_layers.GetEnableLayers(), std::vector<int>{2});
    EXPECT_EQ(m_tree.GetItemImage(Find("一")), CLayerMgr::LAYER_IMAGE_HIDDEN);

    // A group's icon does nothing.
    m_commands.clear();
    QTest::mouseClick(m_tree.viewport(), Qt::LeftButton, Qt::NoModifier, IconOf("甲"));
    EXPECT_TRUE(m_commands.empty());
}

TEST_F(LayerTree, CacheResetIsGreyedOnGroupsAndAsksTwice)
{
    m_tree.setCurrentItem(nullptr);
    EXPECT_FALSE(ResetEnabled());
    m_tree.SelectItem(Find("甲"));
    EXPECT_FALSE(ResetEnabled());
    m_tree.SelectItem(Find("三"));
    EXPECT_TRUE(ResetEnabled());

    CImageMgr images;
    images.OnInitialize(m_world.Cache().string().append("/").c_str(), 1);
    theImageMgr = &images;
    MAPSERVER_PTR three = m_world.m_layers.GetMapServerById(3);
    CImageFile* file = images.GetImageFile(three.get());
    ASSERT_NE(file, nullptr);
    const char tile[] = "not a picture, a tile all the same";
    // Four x values give four different keys, so the count is exactly 4.
    for (long x = 0; x < 4; ++x)
        ASSERT_TRUE(file->AddImageData(three->TileKey(x, 0, 2), tile, sizeof tile, 1));
    ASSERT_EQ(file->GetImageCount(), 4);
    // A No to the first question must end the matter with one box shown; Yes and then No shows
    // both. In either round the 4 tiles stay.
    for (std::vector<int> answers : {std::vector<int>{IDNO}, std::vector<int>{IDYES, IDNO}}) {
        testing_support::ScopedMessageBoxAnswers asked(answers);
        m_tree.OnCacheReset();
        EXPECT_EQ(file->GetImageCount(), 4);
        ASSERT_EQ(asked.Asked().size(), answers.size());
        EXPECT_EQ(asked.Asked()[0].text, CString("此操作将重置【乙-三】缓存,原数据将全部丢失,请慎重选择,确认要继续?"));
    }
    {
        testing_support::ScopedMessageBoxAnswers yes({IDYES, IDYES});
        m_tree.OnCacheReset();
        ASSERT_EQ(yes.Asked().size(), 2u);
        EXPECT_EQ(yes.Asked()[1].text, CString("为了防止误操作,再次提醒您慎重选择,确定要将【乙-三】缓存清空?"));
    }
    // The same CImageFile object is asked again, so the reset has to empty it in place while a
    // caller still holds the pointer.
    EXPECT_EQ(file->GetImageCount(), 0);
    // images is local to this test, so the global pointer is cleared before the object goes.
    theImageMgr = nullptr;
}

TEST_F(LayerTree, TheSingleLayerSwitchIsSavedInTheOptions)
{
    m_world.m_option.m_bSingleLayer = 0;
    m_tree.OnSingleLayer();
    EXPECT_EQ(m_world.m_option.m_bSingleLayer, 1);
    // A second COption reads from the same program folder, so the 1 must have reached the file and
    // not just m_option in memory.
    COption read;
    read.m_strExePath = m_world.m_option.m_strExePath;
    ASSERT_EQ(read.LoadOption(), 1);
    EXPECT_EQ(read.m_bSingleLayer, 1);
    std::unique_ptr<QMenu> menu(m_tree.BuildContextMenu());
    // The switch has to stay the first entry of the menu for this check to look at the right
    // action.
    EXPECT_TRUE(menu->actions()[0]->isChecked());
}
