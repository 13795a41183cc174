// The local address library dialog: the list of the box's cache, its sorting
// and the double click.

#include "AddressTestSupport.h"

#include "sidepane/CmbAddress.h"
#include "sidepane/DlgAddressLib.h"
#include "sidepane/LCAddressLib.h"

#include <QHeaderView>
#include <QTimer>

#include <gtest/gtest.h>

using namespace address_test;

namespace {

// Reads the rows in their shown order, so two calls around a click tell whether the click moved
// anything.
std::vector<std::string> Column(CLCAddressLib& list, int column)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.GetItemCount(); ++i)
        out.push_back(list.GetItemText(i, column).str());
    return out;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.OnCreate();
        box.OnCommand(CCmbAddress::ID_ADDRESS_SELECT_FIRST + 3);
    }
    // The level travels as the third component of the position, next to longitude and latitude.
    void Add(const char* name, double lng, double lat, int zoom)
    {
        const CVec3Temp<double> p{lng, lat, double(zoom)};
        box.AddAddress(ADDRESS{name, 19}, 0, 0, &p);
    }
    CAddressWorld world;
    CMapView view;
    CCmbAddress box;
};

} // namespace

TEST_F(Library, AnEmptyCacheOpensAnEmptyList)
{
    CDlgAddressLib dialog(&box);
    // DoModal blocks until the dialog ends, so the closing call is queued first and runs inside
    // the dialog's own event loop. The list can still be read afterwards because the dialog object
    // lives on.
    QTimer::singleShot(0, &dialog, [&] { dialog.EndDialog(IDOK); });
    dialog.DoModal();
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    EXPECT_EQ(dialog.windowTitle().toStdString(), "本地搜索地址库");
}

TEST_F(Library, SortingAndIndexes)
{
    Add("西安", 108.94, 34.34, 0);
    Add("北京", 116.40, 39.90, 0);
    Add("广州", 113.26, 23.13, 0);
    Add("成都", 104.07, 30.67, 0);
    CDlgAddressLib dialog(&box);
    QTimer::singleShot(0, &dialog, [&] { dialog.EndDialog(IDOK); });
    dialog.DoModal();
    CLCAddressLib& list = *dialog.GetList();
    ASSERT_EQ(list.GetItemCount(), 4);

    list.OnColumnClick(2);
    const std::vector<std::string> one = Column(list, 2);
    list.OnColumnClick(2);
    std::vector<std::string> other = Column(list, 2);
    std::reverse(other.begin(), other.end());
    EXPECT_EQ(one, other) << "the second click sorts the other way";
    // The first click may sort either way; what counts is one consistent direction, compared as
    // text.
    EXPECT_TRUE(std::is_sorted(one.begin(), one.end()) || std::is_sorted(one.rbegin(), one.rend()));

    const std::vector<std::string> before = Column(list, 1);
    list.OnColumnClick(0);
    EXPECT_EQ(Column(list, 1), before) << "idx sorts nothing";
    // The index column numbers the rows as they stand and does not travel with them, so it still
    // reads 0 to 3 after the sorts on column 2.
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0", "1", "2", "3"}));

    // Names in code page 936 order: 北 (bei), 成 (cheng), 广 (guang), 西 (xi).
    list.m_nSortDirections = 0;
    list.OnColumnClick(1);
    std::vector<std::string> names = Column(list, 1);
    // Either direction is accepted. By Unicode value 广州 would come before 成都, so the expected
    // order tells a code page 936 sort from a plain string sort.
    if (names.front() != "北京")
        std::reverse(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"北京", "成都", "广州", "西安"}));
    EXPECT_EQ(Column(list, 0), (std::vector<std::string>{"0", "1", "2", "3"}));
}

TEST_F(Library, DoubleClickLocatesAndLevelZeroKeepsTheZoom)
{
    Add("北京", 116.40, 39.90, 0);
    CDlgAddressLib dialog(&box);
    QTimer::singleShot(0, &dialog, [&] { dialog.EndDialog(IDOK); });
    dialog.DoModal();
    dialog.OnDblclkList();
    EXPECT_TRUE(view.m_located.empty()) << "nothing selected";
    dialog.GetList()->SelectRow(0);
    dialog.OnDblclkList();
    ASSERT_EQ(view.m_located.size(), 1u);
    EXPECT_DOUBLE_EQ(view.m_vCenter.x, 116.40);
    // The address was stored with level 0, yet the view's z is 8: a stored 0 must not be taken
    // over as a zoom.
    EXPECT_EQ(view.m_vCenter.z, 8);
}
