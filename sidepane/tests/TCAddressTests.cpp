// The cached-address page: its own parsers, the merge into the tree, the
// rebuild and the export under their progress dialogs (a stop half-way too),
// the tree file, the questions before losing work and the cache reset.

#include "AddressTestSupport.h"

#include "basekit/AppProfile.h"
#include "basekit/DlgProgress.h"
#include "sidepane/TCAddress.h"
#include "tilestore/ImageFile.h"
#include "tilestore/ImageMgr.h"
#include "transfile/FileXls.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

using namespace address_test;

namespace {

// What one parser call returned. names[i] and leaves[i] describe the same place.
struct Parsed {
    int result = 0;
    CTCAddress::NAMES_LIST names;
    CTCAddress::LEAVES leaves;
};

// Calls the parser without testing for null, so the layer must have one: 8, 111 and 112 do, 110
// does not.
Parsed Parse(int layer, const std::string& reply)
{
    Parsed p;
    p.result = CTCAddress::GetParser(layer)(reply.c_str(), int(reply.size()), p.names, p.leaves);
    return p;
}

// Keeps the order of the entry, which runs from the innermost name to the outermost.
std::vector<std::string> Join(const CTCAddress::NAMES& names)
{
    std::vector<std::string> out;
    for (const CString& n : names)
        out.push_back(n.str());
    return out;
}

// Every path of the tree, "a/b/c", depth first.
void Paths(const CAddress& node, const std::string& prefix, std::vector<std::string>& out)
{
    for (auto& [key, child] : node.Children()) {
        out.push_back(prefix + key);
        Paths(*child, prefix + key + "/", out);
    }
}
// The root itself is not listed: its children start with an empty prefix, so an empty tree gives
// an empty list.
std::vector<std::string> Paths(const CAddress& root)
{
    std::vector<std::string> out;
    Paths(root, "", out);
    return out;
}

// The address page of layer 8 over a reply store of the image manager.
class Page : public ::testing::Test {
protected:
    // The order matters: the page needs the world's globals, the image manager and the stored
    // layer choice when OnCreate runs, and the choice of 8 is what makes it open on layer 8.
    Page() : world({8, 111, 112})
    {
        m_previous = theImageMgr;
        mgr.OnInitialize(world.Cache().string().append("/").c_str(), 1);
        theImageMgr = &mgr;
        OpenAppProfile()->setValue("recent/addr_index", 8);
        page = std::make_unique<CTCAddress>();
        page->OnCreate();
    }
    ~Page() override
    {
        // The page ends while theImageMgr still points to mgr. A test may have ended it already;
        // resetting an empty pointer does nothing.
        page.reset();
        theImageMgr = m_previous;
    }
    // Stores into the layer the page shows at that moment, so a test must select its layer first.
    // Index 0 is saved under number 1.
    void Store(int index, const std::string& reply) const
    {
        mgr.GetImageFile(page->GetLayer())->AddImageData(unsigned(index + 1), reply.data(), int(reply.size()), 1);
    }
    int Places() const
    {
        std::vector<std::string> paths = Paths(*page->GetRoot());
        return int(paths.size());
    }

    CAddressWorld world;
    // Mutable because Store is const but adds data through it.
    mutable CImageMgr mgr;
    CImageMgr* m_previous;
    std::unique_ptr<CTCAddress> page;
};

} // namespace

TEST(AddressPageParsers, Cases)
{
    {
        // Result 1 with no names means the reply was understood but holds no place; a refused
        // reply gives 0, as the empty Baidu one below does.
        const Parsed p = Parse(8, Fixture("google_postal_only.json"));
        EXPECT_EQ(p.result, 1);
        EXPECT_TRUE(p.names.empty()) << "a postal code alone names no place";
    }
    {
        const Parsed p = Parse(8, Fixture("google_nobounds.json"));
        EXPECT_EQ(p.result, 1);
        EXPECT_TRUE(p.names.empty()) << "without bounds no level";
    }
    {
        const Parsed p = Parse(8, Fixture("google_chain.json"));
        ASSERT_EQ(p.names.size(), 1u);
        // The house number comes first and the country last, the reverse of the path in the tree.
        EXPECT_EQ(Join(p.names[0]), (std::vector<std::string>{"1", "某路", "某区", "某市", "某省", "中国"}));
        EXPECT_EQ(p.leaves[0].m_vPosition.z, 16);
        EXPECT_DOUBLE_EQ(p.leaves[0].m_vPosition.x, 116.41);
    }
    {
        const Parsed p = Parse(111, Fixture("baidu_reverse.json"));
        EXPECT_EQ(p.result, 1);
        ASSERT_EQ(p.names.size(), 1u);
        EXPECT_EQ(Join(p.names[0]), (std::vector<std::string>{"1号", "东长安街", "东城区", "北京市", "北京市"}));
        EXPECT_DOUBLE_EQ(p.leaves[0].m_vPosition.y, 39.91);
    }
    EXPECT_EQ(Parse(111, Fixture("baidu_reverse_empty.json")).result, 0);
    {
        const Parsed p = Parse(112, Fixture("amap_two.json"));
        ASSERT_EQ(p.names.size(), 2u);
        // Without a district chain the names are grid cells of a hundredth, a tenth and a whole
        // degree. 前门 at 116.4056, 39.9101 gives floor(11640.56) and floor(3991.01), so
        // "11640,3991", then "1164,399" and "116,39".
        EXPECT_EQ(Join(p.names[1]), (std::vector<std::string>{"前门", "11640,3991", "1164,399", "116,39"}));
        EXPECT_EQ(Join(p.names[0]), (std::vector<std::string>{"天安门", "11640,3990", "1164,399", "116,39"}));
    }
    {
        // West and south of the origin the cells round down, as east and north do.
        const Parsed p = Parse(112, Fixture("amap_west_south.json"));
        ASSERT_EQ(p.names.size(), 2u);
        // A longitude such as -74.0445 gives -7405, -741 and -75. Cutting toward zero would give
        // -7404, -740 and -74, and would make the cells around zero twice as wide.
        EXPECT_EQ(Join(p.names[0]), (std::vector<std::string>{"自由女神像", "-7405,4068", "-741,406", "-75,40"}));
        EXPECT_EQ(Join(p.names[1]), (std::vector<std::string>{"悉尼歌剧院", "15121,-3386", "1512,-339", "151,-34"}));
    }
    EXPECT_EQ(CTCAddress::GetParser(110), nullptr);
}

TEST(AddressPageParsers, EveryCutOfEveryFixture)
{
    for (const char* name : {"google_chain.json", "google_postal_only.json", "baidu_reverse.json", "amap_two.json",
                             "amap_west_south.json"}) {
        const std::string reply = Fixture(name);
        // Runs from the empty reply up to and including the whole one.
        for (size_t n = 0; n <= reply.size(); ++n) {
            // A copy of just n bytes with no terminating zero, so a parser has to go by the length
            // it is given. For n = 0 the data pointer may be null.
            std::vector<char> cut(reply.begin(), reply.begin() + long(n));
            // Each cut also goes to the parsers of the other services, which have to cope with a
            // foreign format.
            for (int layer : {8, 111, 112}) {
                CTCAddress::NAMES_LIST names;
                CTCAddress::LEAVES leaves;
                CTCAddress::GetParser(layer)(cut.data(), int(n), names, leaves);
                // The merge pairs the two lists by index, so they must stay equally long even when
                // a reply breaks off in the middle of a place.
                EXPECT_EQ(names.size(), leaves.size());
            }
        }
    }
}

TEST_F(Page, MergeRules)
{
    CAddress leaf;
    leaf.m_vPosition = {1, 2, 3};
    CAddress other;
    other.m_vPosition = {7, 8, 9};
    // Entries are merged from the last to the first.
    CTCAddress::NAMES_LIST names{{"1", "某路", "某区"}, {"旗杆"}, {"子"}};
    CTCAddress::LEAVES leaves{leaf, other, other};
    page->AddAddress(names, leaves);
    // The merge uses up the list it is given, so a caller can't merge the same names twice.
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(Paths(*page->GetRoot()),
              (std::vector<std::string>{"子", "子/旗杆", "某区", "某区/某路", "某区/某路/1"}));
    // Every new node, the intermediate ones too, is a copy of its entry's leaf.
    EXPECT_EQ(page->GetRoot()->GetChild("某区")->m_vPosition.x, 1);
    // Existing nodes keep their positions; a new one-name entry after a long
    // one goes below the root again.
    CTCAddress::NAMES_LIST more{{"2", "某路", "某区"}, {"别处"}};
    CTCAddress::LEAVES moreLeaves{other, other};
    page->AddAddress(more, moreLeaves);
    // The second entry's leaf has x = 7, but 某区 exists already and keeps 1; only the new node "2"
    // takes the 7.
    EXPECT_EQ(page->GetRoot()->GetChild("某区")->m_vPosition.x, 1);
    EXPECT_EQ(page->GetRoot()->GetChild("某区")->GetChild("某路")->GetChild("2")->m_vPosition.x, 7);
    EXPECT_TRUE(page->GetRoot()->GetChild("别处"));
}

TEST_F(Page, RebuildThroughTheWorkerSavesTheTree)
{
    Store(0, Fixture("google_chain.json"));
    // This reply names no place, so all six paths expected below come from the first one.
    Store(1, Fixture("google_postal_only.json"));
    testing_support::ScopedMessageBoxAnswers answers({IDYES});
    page->OnRebuildAddress();
    EXPECT_EQ(Paths(*page->GetRoot()),
              (std::vector<std::string>{"中国", "中国/某省", "中国/某省/某市", "中国/某省/某市/某区",
                                        "中国/某省/某市/某区/某路", "中国/某省/某市/某区/某路/1"}));
    EXPECT_EQ(page->GetCount(), 1) << "the top level shows";
    ASSERT_TRUE(std::filesystem::exists(page->GetTreePath().str()));
    // A second page on the same layer reads the tree file that the rebuild saved; equal paths show
    // that writing and reading agree.
    CTCAddress again;
    again.OnCreate();
    EXPECT_EQ(Paths(*again.GetRoot()), Paths(*page->GetRoot()));
}

TEST_F(Page, ALayerWithoutAParserReadsNothingAndWritesNoErrorFile)
{
    world.m_layers.LoadLayers((world.Folder() / "layers.json").c_str());
    // Error files go to this folder, which makes it possible to check both that none appears and
    // that one does.
    page->m_strTempFolder = (world.Cache() / "temp").string().append("/").c_str();
    Store(0, Fixture("baidu_reverse_empty.json"));
    // Layer 8 reads it as a Google reply (nothing, no error); Baidu's parser
    // refuses it into the error file.
    testing_support::ScopedMessageBoxAnswers answers({IDYES});
    page->OnRebuildAddress();
    EXPECT_TRUE(std::filesystem::is_empty(world.Cache() / "temp"));
    // Entries count from ID_ADDRESS_SELECT_FIRST in the order of the world's ids: +0 is 8, +1 is
    // 111 and +2 is 112.
    page->OnAddressSelect(CTCAddress::ID_ADDRESS_SELECT_FIRST + 1);
    ASSERT_EQ(page->GetLayer(), 111);
    // The same reply again, now in the store of layer 111, where the parser returns 0 for it. The
    // 0 in the error file's name is the reply's index, not its stored number 1.
    Store(0, Fixture("baidu_reverse_empty.json"));
    Store(1, Fixture("baidu_reverse.json"));
    page->OnRebuildAddress();
    EXPECT_TRUE(std::filesystem::exists(world.Cache() / "temp" / "Error 111-0.htm"));
    // The refused reply does not end the run: the good one after it is still merged.
    EXPECT_EQ(Paths(*page->GetRoot()).front(), "北京市");
}

// Stops the progress dialog that opens next once its worker reported some progress.
class StopHalfWay {
public:
    // Must exist before the call that opens the dialog, because that call blocks. The timer fires
    // inside the dialog's own event loop and polls there every millisecond.
    StopHalfWay()
    {
        QObject::connect(&m_poll, &QTimer::timeout, [this] {
            // While no modal widget is open, or one of another type is, the cast gives null and
            // polling goes on.
            if (auto* dlg = qobject_cast<CDlgProgress*>(QApplication::activeModalWidget())) {
                // The worker thread updates the progress, so it is read under the dialog's lock.
                CSingleLock lock(&dlg->m_cs, TRUE);
                if (dlg->m_fProgress > 0) {
                    // The lock is released before reject(), so the dialog closes without this
                    // thread holding it. Stopping the timer first limits the effect to a single
                    // dialog.
                    lock.Unlock();
                    m_poll.stop();
                    dlg->reject();
                }
            }
        });
        m_poll.start(1);
    }

private:
    QTimer m_poll;
};

TEST_F(Page, AStoppedExportKeepsWhatItWrote)
{
    page->OnAddressSelect(CTCAddress::ID_ADDRESS_SELECT_FIRST + 2); // AMap
    const std::string reply = Fixture("amap_two.json");
    // Two places in each of 3000 replies make 6000 lines for a full export; fewer prove that the
    // stop took effect. The number has to be large enough for the worker to be still running when
    // the timer fires.
    for (int i = 0; i < 3000; ++i)
        Store(i, reply);
    const std::string path = (testing_support::MakeTempFolder("stop") / "places.txt").string();
    StopHalfWay stop;
    // A stopped export still returns true. The corners are north-west and south-east, here the
    // whole world.
    ASSERT_TRUE(page->Export(path.c_str(), {-180, 90}, {180, -90}));
    std::ifstream in(path, std::ios::binary);
    size_t lines = 0;
    for (std::string line; std::getline(in, line);)
        ++lines;
    EXPECT_GT(lines, 0u);
    EXPECT_LT(lines, 6000u);
}

TEST_F(Page, AStoppedRebuildKeepsAndSavesWhatItMerged)
{
    for (int i = 0; i < 3000; ++i) {
        CString name;
        name.Format("路%d", i);
        std::string chain = Fixture("google_chain.json");
        // Gives every reply its own street, 路0 to 路2999, below the same district, so the
        // district's children count the merged replies.
        chain.replace(chain.find("某路"), std::string("某路").size(), name.GetString());
        Store(i, chain);
    }
    testing_support::ScopedMessageBoxAnswers answers({IDYES});
    StopHalfWay stop;
    page->OnRebuildAddress();
    const CAddress* district = page->GetRoot()->GetChild("中国")->GetChild("某省")->GetChild("某市")->GetChild("某区");
    ASSERT_TRUE(district);
    const size_t merged = district->Children().size();
    EXPECT_GT(merged, 0u);
    EXPECT_LT(merged, 3000u);
    // The file must hold the partial tree as it stood at the stop, which a fresh page confirms by
    // reading it back.
    CTCAddress again;
    again.OnCreate();
    EXPECT_EQ(Paths(*again.GetRoot()), Paths(*page->GetRoot()));
}

TEST_F(Page, ExportToTextAndWorkbook)
{
    page->OnAddressSelect(CTCAddress::ID_ADDRESS_SELECT_FIRST + 2); // AMap
    Store(0, Fixture("amap_two.json"));
    Store(1, Fixture("amap_west_south.json"));
    const auto folder = testing_support::MakeTempFolder("export");
    const std::string text = (folder / "places.txt").string();
    // 天安门 at 116.4012 lies on the west edge: strict bounds leave it out.
    ASSERT_TRUE(page->Export(text.c_str(), {116.4012, 40}, {117, 39}));
    std::ifstream in(text, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each line has the position with six decimals, then the names from the outermost cell to the
    // place, run together without separators: 116,39 then 1164,399 then 11640,3991 then 前门. It
    // ends in CR LF, which the binary read keeps visible.
    EXPECT_EQ(written, "116.405600,39.910100 : 116,391164,39911640,3991前门\r\n");

    const std::string book = (folder / "places.xls").string();
    ASSERT_TRUE(page->Export(book.c_str(), {-180, 90}, {180, -90}));
    CFileXls xls;
    ASSERT_TRUE(xls.Open(book.c_str()));
    EXPECT_EQ(xls.GetData(0, 0).str(), "序号");
    EXPECT_EQ(xls.GetData(0, 3).str(), "名称");
    EXPECT_EQ(xls.GetData(1, 0).str(), "1");
    // One heading row and four places, two from each fixture; numbering starts at 1 in the row
    // below the heading.
    EXPECT_EQ(xls.GetRowCount(), 5);
    xls.Close();

    const std::string empty = (folder / "empty.txt").string();
    // No place lies in this box. The export still succeeds: the text file has no bytes, while the
    // workbook keeps its heading row.
    ASSERT_TRUE(page->Export(empty.c_str(), {0, 1}, {1, 0}));
    EXPECT_EQ(std::filesystem::file_size(empty), 0u);
    const std::string emptyBook = (folder / "empty.xls").string();
    ASSERT_TRUE(page->Export(emptyBook.c_str(), {0, 1}, {1, 0}));
    CFileXls header;
    ASSERT_TRUE(header.Open(emptyBook.c_str()));
    EXPECT_EQ(header.GetRowCount(), 1);
    header.Close();

    testing_support::ScopedMessageBoxAnswers answers({IDOK});
    // The export does not create a missing folder; it returns false after one message.
    EXPECT_FALSE(page->Export((folder / "no such folder" / "x.txt").string().c_str(), {-180, 90}, {180, -90}));
    ASSERT_EQ(answers.Asked().size(), 1u) << "the user is told";
}

TEST_F(Page, AFailedSaveKeepsTheTreeModifiedAndSaysSo)
{
    CAddress leaf;
    // By the merge rules 乙 is handled first and 甲 goes below it, so the first item at the top
    // level is 乙.
    CTCAddress::NAMES_LIST names{{"甲"}, {"乙"}};
    CTCAddress::LEAVES leaves{leaf, leaf};
    page->AddAddress(names, leaves);
    // The merge changes only the nodes. A rename works on an item of the control, so the items
    // must be inserted first.
    page->InsertAddress(page->GetRoot(), TVI_ROOT);
    ASSERT_EQ(page->OnEndlabeledit(page->GetRootItem(), "丙"), 1);
    EXPECT_EQ(page->IsModified(), 1);
    page->m_strCacheFolder = (world.Folder() / "missing").string().append("/").c_str();
    testing_support::ScopedMessageBoxAnswers answers({IDOK});
    EXPECT_FALSE(page->SaveAddress());
    // The flag has to survive the failure, or the later question about saving would not come and
    // the rename would be lost.
    EXPECT_EQ(page->IsModified(), 1);
    EXPECT_EQ(answers.Asked().size(), 1u);
    page->m_strCacheFolder = "";
    EXPECT_TRUE(page->SaveAddress());
    EXPECT_EQ(page->IsModified(), 0);
}

TEST_F(Page, RenameSwitchAndEndAskToSave)
{
    CAddress leaf;
    CTCAddress::NAMES_LIST names{{"甲"}, {"乙"}};
    CTCAddress::LEAVES leaves{leaf, leaf};
    page->AddAddress(names, leaves);
    page->InsertAddress(page->GetRoot(), TVI_ROOT);
    HTREEITEM first = page->GetRootItem();
    const CString sibling = page->GetItemText(page->GetNextSiblingItem(first));
    EXPECT_EQ(page->OnEndlabeledit(first, sibling), 0) << "a sibling's name is refused";
    // Neither the merge nor the refused rename counts as a change; only the accepted rename below
    // does.
    EXPECT_EQ(page->IsModified(), 0);
    ASSERT_EQ(page->OnEndlabeledit(first, "丁"), 1);
    {
        testing_support::ScopedMessageBoxAnswers answers({IDYES});
        // Yes saves the tree of layer 8 before the page moves on to 111, hence 8.adr, named after
        // the layer that was left.
        page->OnAddressSelect(CTCAddress::ID_ADDRESS_SELECT_FIRST + 1);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(answers.Asked()[0].text.str(), CTCAddress::SAVE_QUESTION);
    }
    EXPECT_EQ(page->GetLayer(), 111);
    EXPECT_TRUE(std::filesystem::exists(world.Cache() / "8.adr"));
    // The end of the panel asks as well.
    page->OnAddressSelect(CTCAddress::ID_ADDRESS_SELECT_FIRST);
    // The renamed node comes back from the saved file. Nothing was changed on layer 111, so
    // switching back needs no answer.
    EXPECT_TRUE(page->GetRoot()->GetChild("丁"));
    ASSERT_EQ(page->OnEndlabeledit(page->GetRootItem(), "戊"), 1);
    testing_support::ScopedMessageBoxAnswers answers({IDNO});
    // Ends the page while the answers are still in scope; the fixture's own reset then finds an
    // empty pointer.
    page.reset();
    EXPECT_EQ(answers.Asked().size(), 1u);
}

TEST_F(Page, TheResetAsksTwice)
{
    Store(0, Fixture("google_chain.json"));
    // This pointer is read after the resets too, so a reset has to empty the store in place and
    // not replace it.
    CImageFile* store = mgr.GetImageFile(8);
    {
        // Yes and then No: the second question alone can still prevent the loss, and the stored
        // reply stays.
        testing_support::ScopedMessageBoxAnswers answers({IDYES, IDNO});
        page->OnCacheReset();
        EXPECT_EQ(answers.Asked().size(), 2u);
        EXPECT_EQ(store->GetImageCount(), 1);
    }
    {
        // A No to the first question ends it, and the second is not asked.
        testing_support::ScopedMessageBoxAnswers answers({IDNO});
        page->OnCacheReset();
        EXPECT_EQ(answers.Asked().size(), 1u);
        EXPECT_EQ(store->GetImageCount(), 1);
    }
    // The single listed answer serves both questions, so both get a Yes and the store is emptied.
    testing_support::ScopedMessageBoxAnswers answers({IDYES});
    page->OnCacheReset();
    EXPECT_EQ(answers.Asked().size(), 2u);
    EXPECT_NE(answers.Asked()[0].text.str().find("【地址8-POI】"), std::string::npos);
    EXPECT_EQ(store->GetImageCount(), 0);
}

TEST_F(Page, DamagedTreeFileGivesAnEmptyTree)
{
    std::filesystem::create_directories(world.Cache());
    // The length is given because the text contains zero bytes; without it the string would end at
    // the first one, after five characters.
    WriteText(world.Cache() / "8.adr", std::string("\x04root\x00\x00\x00\x00", 9));
    CTCAddress damaged;
    damaged.OnCreate();
    // A file that can't be used must still leave a root, since the page's other methods work from
    // it.
    ASSERT_TRUE(damaged.GetRoot());
    EXPECT_TRUE(damaged.GetRoot()->Children().empty());
}
