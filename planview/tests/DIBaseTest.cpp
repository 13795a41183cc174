/*
 * Tests the base class of drawing items through items that add little to it: default bodies,
 * copying, the factory, the byte record and the KML helpers. The factory turns a kind number into
 * a new item by way of a registered maker, and the item then takes its content from a record, so
 * GetDIData and SetDIData must mirror each other. The makers are shared by all tests in the
 * process, so a test that changes one works through a scoped object or puts the old maker back.
 * The test view stands for an owner that takes over the items it is given.
 */
#include "planview/DI_Base.h"
#include "planview/tests/TestItem.h"
#include "planview/tests/TestView.h"

#include "testing/Testing.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <memory>
#include <thread>

namespace {

using V2 = CVec2Temp<double>;

class CBareItem : public CDI_Base {
public:
    void Draw(Gdiplus::Graphics*) override {}
};

TEST(DI_Base, BaseBodies)
{
    CBareItem item;
    item.m_strName = "名称";
    EXPECT_EQ(item.Type(), -1);
    EXPECT_EQ(item.IsTipEnable(), 0);
    EXPECT_EQ(item.GetTipText(), CString("名称"));
    EXPECT_EQ(item.IsValid(), 1);
    EXPECT_EQ(item.Run(), 0);
    EXPECT_EQ(item.IsDynamic(), 0);
    EXPECT_EQ(item.Clone(), nullptr);
    // The base comparison answers 0 even for the item itself, so a kind has to override it before
    // duplicates can be recognised.
    EXPECT_EQ(item == &item, 0);
    // DBL_MAX in both coordinates stands for "no point selected"; zero would be a real place.
    EXPECT_EQ(item.GetSelectedPoint(), V2(DBL_MAX, DBL_MAX));
    EXPECT_EQ(item.m_vCoord, V2(0, 0));
    // Filled beforehand so that a body that writes nothing is noticed. The base writes four bytes,
    // the dots and the terminator.
    char detail[8] = "xxxxxxx";
    item.GetDetailInfo(detail);
    EXPECT_STREQ(detail, "...");
    EXPECT_EQ(item.IsDrawInvalidate(), 0);
    item.DrawInvalidate(1);
    EXPECT_EQ(item.IsDrawInvalidate(), 1);
    EXPECT_TRUE(item.IsNull());
    EXPECT_EQ(item.zmin, 2.0f);
}

TEST(DI_Base, CopyKeepsEveryMemberWithTheDatabaseId)
{
    CTestItem item;
    item.m_strName = "a";
    item.m_strText = "b";
    item.m_nID = 17;
    item.m_bModified = 1;
    item.m_nFlags = 3;
    item.m_vCoord = V2(1, 2);
    item.zmin = 4;
    item.m_points = {{1, 1}};
    CTestItem copy(item);
    // The copy carries the row number too, so a modified copy is saved to the row of its original.
    EXPECT_EQ(copy.m_nID, 17);
    EXPECT_EQ(copy.m_strText, CString("b"));
    EXPECT_EQ(copy.m_nFlags, 3);
    EXPECT_EQ(copy.m_vCoord, V2(1, 2));
    EXPECT_EQ(copy.zmin, 4.0f);
}

TEST(DI_Base, FactoryKinds)
{
    ScopedKind lines(DI_LINES, &MakeTestItem<DI_LINES>);
    ScopedKind polygon(DI_POLYGON, &MakeTestItem<DI_POLYGON>);
    // The null maker makes DI_ELLIPSE count as not registered here, although a later test gets a
    // real item for it.
    ScopedKind none(DI_ELLIPSE, nullptr);
    const struct {
        long asked;
        int type; // 0: null
    } rows[] = {
        {-1, 0},          {0, 0},           {40019, 0},   {40034, 0}, {DI_ELLIPSE, 0}, // not registered
        {DI_LINES, DI_LINES}, {DI_NEWLINES, DI_LINES}, {DI_POLYGON, DI_POLYGON}, {DI_NEWPOLYGON, DI_POLYGON},
    };
    for (const auto& row : rows) {
        std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(row.asked));
        if (!row.type) {
            EXPECT_EQ(item, nullptr) << row.asked;
            continue;
        }
        ASSERT_NE(item, nullptr) << row.asked;
        EXPECT_EQ(item->Type(), row.type) << row.asked;
    }
}

TEST(DI_Base, RecordRoundTripIsByteExact)
{
    ScopedKind kind;
    CTestItem item;
    item.m_strName = "北京 & <路线>";
    item.m_strText = "second";
    item.m_color = 0x80112233;
    item.m_points = {{116.25, 39.5}, {117, 40.125}};
    CByteArray bytes;
    item.GetDIData(bytes);
    ASSERT_GT(bytes.GetSize(), 0);

    std::unique_ptr<CDI_Base> read(CDI_Base::GetDrawItem(CTestItem::s_nType));
    ASSERT_NE(read, nullptr);
    // The second record is taken from the item just read, so a field that is lost or changed on
    // either way shows up as a difference in bytes.
    ASSERT_EQ(read->SetDIData(bytes.GetData(), bytes.GetSize()), 1);
    CByteArray again;
    read->GetDIData(again);
    ASSERT_EQ(again.GetSize(), bytes.GetSize());
    EXPECT_EQ(std::memcmp(again.GetData(), bytes.GetData(), size_t(bytes.GetSize())), 0);
    EXPECT_EQ(read->m_strName, item.m_strName);

    // The bare base: name and second text only.
    CBareItem bare, bareRead;
    bare.m_strName = "x";
    bare.GetDIData(bytes);
    EXPECT_EQ(bytes.GetSize(), 3); // two archive strings: 1 + "x", 1 + ""
    ASSERT_EQ(bareRead.SetDIData(bytes.GetData(), bytes.GetSize()), 1);
    EXPECT_EQ(bareRead.m_strName, CString("x"));
}

TEST(DI_Base, ShortRecordsFailAndShowNothing)
{
    CTestItem item;
    item.m_strName = "name";
    item.m_points = {{1, 2}, {3, 4}, {5, 6}};
    CByteArray bytes;
    item.GetDIData(bytes);

    testing_support::ScopedMessageBoxAnswers answers;
    int failures = 0;
    // From a worker, as the item database reads records.
    std::thread worker([&] {
        // Every proper prefix is tried, from 0 bytes to one byte short of the whole, so the number
        // of failures must equal the size.
        for (int length = 0; length < bytes.GetSize(); ++length) {
            CTestItem read;
            failures += read.SetDIData(bytes.GetData(), length) == 0;
        }
    });
    worker.join();
    EXPECT_EQ(failures, bytes.GetSize());
    EXPECT_TRUE(answers.Asked().empty());

    // A vertex count far beyond the bytes there.
    std::vector<BYTE> forged(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    // The record ends with a four-byte count and three vertices of 16 bytes, so the count starts
    // 52 bytes before the end. Its low byte comes first: setting the fourth byte to 0x7f turns 3
    // into 0x7f000003, and the reader must refuse that.
    const size_t countAt = forged.size() - 3 * 16 - 4;
    forged[countAt + 3] = 0x7f;
    CTestItem read;
    EXPECT_EQ(read.SetDIData(forged.data(), int(forged.size())), 0);
    EXPECT_EQ(read.SetDIData(nullptr, 5), 0);
}

TEST(DI_Base, KmlColourSwapsRedAndBlue)
{
    EXPECT_EQ(CDI_Base::KmlColor(0xff0000ff), 0xffff0000u);
    // Alpha 80 and green 34 stay in place, while 12 and 56 change sides.
    EXPECT_EQ(CDI_Base::KmlColor(0x80123456), 0x80563412u);
    EXPECT_EQ(CDI_Base::KmlText("a&b<c>\"d'"), CString("a&amp;b&lt;c&gt;&quot;d&apos;"));
    EXPECT_EQ(CDI_Base::KmlText("北京"), CString("北京"));
}

TEST(TestView, OwnsWhatItIsGivenAndDropsDuplicates)
{
    CTestView view;
    auto* first = new CTestItem();
    first->m_strName = "a";
    first->m_points = {{1, 1}};
    view.AddDrawItem(first, 0, 1);
    auto* same = new CTestItem(*first);
    view.AddDrawItem(same, 1, 1); // deleted by the view
    EXPECT_EQ(view.m_items.size(), 1u);
    // m_added also counts the duplicate, while m_items holds just what was kept. From here on
    // `same` points to a deleted item.
    EXPECT_EQ(view.m_added.size(), 2u);
    EXPECT_EQ(view.m_nLocates, 0);

    // The first is a duplicate and is dropped, the empty one is new, so m_items grows from 1 to 2.
    // Both pointers now belong to the view.
    std::vector<CDI_Base*> more = {new CTestItem(*first), new CTestItem()};
    EXPECT_EQ(view.AddMultiDrawItems(more, 1, 1), 1);
    EXPECT_EQ(view.m_items.size(), 2u);

    CVec2Temp<double> point(116.4, 39.9);
    Gdiplus::PointF pixel;
    view.GetPosByCrood(point, pixel);
    EXPECT_FLOAT_EQ(pixel.X, 400);
    EXPECT_FLOAT_EQ(pixel.Y, 300);
    CVec2Temp<double> lt, br;
    view.GetViewBound(lt, br);
    EXPECT_LT(lt.x, br.x);
    // Latitude grows upwards, so the top left corner has the larger y.
    EXPECT_GT(lt.y, br.y);
}

} // namespace

namespace {

class CRegisteredItem : public CTestItem {
public:
    CRegisteredItem() : CTestItem(99999) {}
};
// A number the factory never answers for, so that no real kind is disturbed.
DI_REGISTER_KIND(99999, CRegisteredItem);

TEST(DI_Base, KindsRegisterFromTheirOwnSource)
{
    // RegisterKind returns the maker it replaces, and a null maker takes the kind out. The last
    // call puts the maker back and gets null, because the place was empty by then.
    CDI_Base::Maker maker = CDI_Base::RegisterKind(99999, nullptr);
    ASSERT_NE(maker, nullptr);
    std::unique_ptr<CDI_Base> item(maker());
    EXPECT_EQ(item->Type(), 99999);
    EXPECT_EQ(CDI_Base::GetDrawItem(99999), nullptr);
    EXPECT_EQ(CDI_Base::RegisterKind(99999, maker), nullptr);
}

// An item whose bound is narrower than 360 divided by it can express (found
// by the item record fuzz target): the zoom range halved infinity forever.
TEST(DI_Base, ZoomOfABoundNarrowerThanAStepEnds)
{
    std::vector<unsigned char> record = testing_support::ReadFileBytes(
        testing_support::SourceFolder() / "tests/data/itemrecord/ellipse-bound-narrower-than-a-step.bin");
    ASSERT_FALSE(record.empty());
    std::unique_ptr<CDI_Base> item(CDI_Base::GetDrawItem(DI_ELLIPSE));
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->SetDIData(record.data(), int(record.size())), 1);
    // CalcZoomFromBound works on the bound, so CalcBound has to come first. That the call returns
    // at all is the main point; the checks then hold the range within 0 to 19.
    item->CalcBound();
    item->CalcZoomFromBound();
    EXPECT_LE(item->zmax, 19.0f);
    EXPECT_GE(item->zmin, 0.0f);
}

} // namespace
