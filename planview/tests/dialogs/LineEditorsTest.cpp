// The vertex list of a polyline and the run settings dialog.

#include "planview/DILines.h"
#include "planview/DlgLineRun.h"
#include "planview/ListLinePoints.h"
#include "planview/tests/ScopedOption.h"
#include "planview/tests/dialogs/DialogTestSupport.h"

#include "basekit/AppProfile.h"
#include "paintkit/StcColor.h"
#include "terrainkit/SRTM.h"
#include "testing/Testing.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QSpinBox>
#include <QTest>

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using V2 = CVec2Temp<double>;

// An SRTM tile N00E000 whose height is the sample's column.
fs::path WriteEquatorTile()
{
    constexpr int TILE = 1201;
    const fs::path dem = ts::MakeTempFolder("list-dem");
    fs::create_directories(dem / "srtm");
    std::vector<unsigned char> bytes;
    bytes.reserve(size_t(TILE) * TILE * 2);
    for (int row = 0; row < TILE; ++row)
        for (int col = 0; col < TILE; ++col) {
            bytes.push_back((unsigned char)(col >> 8));
            bytes.push_back((unsigned char)(col & 0xff));
        }
    ts::WriteFileBytes(dem / "srtm" / "N00E000.hgt", bytes);
    return dem;
}

class ScopedSrtm {
public:
    explicit ScopedSrtm(const fs::path& folder) : m_option("list-dem-option"), m_srtm(folder.c_str())
    {
        theOption->m_nDemSource = 1;
        m_previous = theSrtm;
        theSrtm = &m_srtm;
    }
    ~ScopedSrtm() { theSrtm = m_previous; }

private:
    ScopedOption m_option;
    CSRTM m_srtm;
    CSRTM* m_previous = nullptr;
};

void SetViewSelected(int on)
{
    OpenAppProfile()->setValue("recent/view_selected_pt", on);
}

std::vector<V2> Vertices(int n)
{
    std::vector<V2> v;
    for (int i = 0; i < n; ++i)
        v.emplace_back(0.1 + i * 0.05, 0.5);
    return v;
}

TEST(ListLinePoints, ColumnsFollowTheAltitudesAndRowsTheVertices)
{
    std::vector<V2> v = Vertices(3);
    CDILines plain(v, nullptr, "a");
    std::vector<float> heights{10, 20.5f};
    CDILines high(v, &heights, "b");
    high.m_vAltitudes.resize(2);
    {
        CListLinePoints list;
        list.SetPoints(&high);
        ASSERT_EQ(list.GetColumnCount(), 4);
        EXPECT_EQ(list.headerItem()->text(3), "高度");
        EXPECT_EQ(list.GetItemText(1, 0), CString("1"));
        EXPECT_EQ(list.GetItemText(1, 1), CString("0.150000"));
        EXPECT_EQ(list.GetItemText(1, 2), CString("0.500000"));
        EXPECT_EQ(list.GetItemText(1, 3), CString("20.500000"));
        EXPECT_EQ(list.GetItemText(2, 3), CString(""));
        list.SetPoints(&plain);
        EXPECT_EQ(list.GetColumnCount(), 3);
        EXPECT_EQ(list.GetItemCount(), 3);
        // It stays removed for this control.
        list.SetPoints(&high);
        EXPECT_EQ(list.GetColumnCount(), 3);
        list.SetPoints(nullptr);
        EXPECT_EQ(list.GetItemCount(), 0);
    }
}

TEST(ListLinePoints, ViewSelectedOptionDecidesTheMarkAndSurvivesARestart)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    std::vector<V2> v = Vertices(4);
    CDILines line(v, nullptr, "a");
    SetViewSelected(0);
    {
        CListLinePoints list;
        EXPECT_EQ(list.m_bViewSelected, 0);
        list.SetPoints(&line);
        list.SelectRow(2);
        EXPECT_TRUE(map.m_viewPoints.empty());
        list.OnViewSelectPoint();
        ASSERT_EQ(map.m_viewPoints.size(), 1u);
        EXPECT_EQ(map.m_viewPoints[0].x, DBL_MAX);
        list.m_bViewSelected = 1;
    }
    {
        CListLinePoints list;
        EXPECT_EQ(list.m_bViewSelected, 1);
        list.SetPoints(&line);
        list.SelectRow(1);
        ASSERT_FALSE(map.m_viewPoints.empty());
        EXPECT_EQ(map.m_viewPoints.back().x, v[1].x);
        EXPECT_EQ(line.GetSelected(), 1);
        list.OnCommand(CListLinePoints::ID_LOCATE);
        ASSERT_EQ(map.m_located.size(), 1u);
        EXPECT_EQ(map.m_located[0].x, v[1].x);
        list.m_bViewSelected = 0;
    }
}

TEST(ListLinePoints, MenuGreysWhatNeedsARowOrACopy)
{
    std::vector<V2> v = Vertices(2);
    CDILines line(v, nullptr, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    auto enabled = [&](int row) {
        std::unique_ptr<QMenu> menu(list.BuildContextMenu(row));
        QStringList out;
        for (QAction* a : menu->actions())
            out << (a->isSeparator() ? "-" : a->text() + (a->isEnabled() ? "" : "(x)"));
        return out;
    };
    EXPECT_EQ(enabled(-1), QStringList({"定位(x)", "-", "复制(x)", "粘贴(x)", "删除(x)", "-", "删除重复点"}));
    list.SelectRow(0);
    list.OnEditCopy();
    EXPECT_EQ(enabled(0), QStringList({"定位", "-", "复制", "粘贴", "删除", "-", "删除重复点"}));
}

TEST(ListLinePoints, DeleteAndDeleteSamePointsKeepRowsAndVerticesTogether)
{
    CRecordingView map;
    ScopedViews views(&map, &map);
    std::vector<V2> v{{1, 1}, {1, 1}, {2, 2}, {2, 2}, {2, 2}, {3, 3}};
    CDILines line(v, nullptr, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    list.OnCommand(CListLinePoints::ID_DELETE_SAME);
    EXPECT_EQ(line.m_vCoords.size(), 3u);
    EXPECT_EQ(list.GetItemCount(), 3);
    EXPECT_EQ(list.GetItemText(2, 1), CString("3.000000"));
    EXPECT_EQ(list.GetItemText(2, 0), CString("2"));
    EXPECT_EQ(map.m_viewPoints.back().x, DBL_MAX);

    list.SelectRow(1);
    list.OnCommand(CListLinePoints::ID_EDIT_CLEAR);
    EXPECT_EQ(line.m_vCoords.size(), 2u);
    EXPECT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 1), CString("3.000000"));
    // Nothing selected: nothing deleted.
    list.clearSelection();
    list.OnCommand(CListLinePoints::ID_EDIT_CLEAR);
    EXPECT_EQ(line.m_vCoords.size(), 2u);
}

TEST(ListLinePoints, PastedVertexTakesTheCopiedPositionAndTheGroundHeight)
{
    ScopedSrtm srtm(WriteEquatorTile());
    CRecordingView map;
    ScopedViews views(&map, &map);
    std::vector<V2> v = Vertices(6);
    std::vector<float> heights(6, 7.0f);
    CDILines line(v, &heights, "a");
    CListLinePoints list;
    list.SetPoints(&line);
    list.SelectRow(3);
    list.OnCommand(CListLinePoints::ID_EDIT_COPY);
    list.clearSelection();
    list.SelectRow(5);
    list.OnCommand(CListLinePoints::ID_EDIT_PASTE);
    ASSERT_EQ(line.m_vCoords.size(), 7u);
    EXPECT_EQ(list.GetItemCount(), 7);
    EXPECT_EQ(line.m_vCoords[5].x, v[3].x);
    EXPECT_EQ(line.m_vAltitudes[5], float(std::floor(v[3].x * 1200 + 0.5)));
    EXPECT_NE(line.m_vAltitudes[5], -9999.0f);
    EXPECT_EQ(list.GetSelectedRows(), std::vector<int>{5});
    EXPECT_EQ(list.GetItemText(5, 1), CString("0.250000"));
    EXPECT_EQ(list.GetItemText(6, 1), CString("0.350000"));
}

TEST(DlgLineRun, NarrowWithoutTimesAndWidenedByTheTimeButton)
{
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    CDlgLineRun dlg(&line, nullptr);
    ShowAndSettle(dlg);
    EXPECT_EQ(dlg.windowTitle(), "动态设置");
    EXPECT_FALSE(dlg.m_listTime->isVisible());
    EXPECT_EQ(dlg.width(), dlg.m_nCollapsedWidth);
    EXPECT_LT(dlg.m_nCollapsedWidth, dlg.m_nFullWidth);
    const int height = dlg.height();
    dlg.OnCommand(CDlgLineRun::IDC_TIME_EXPAND);
    EXPECT_TRUE(dlg.m_listTime->isVisible());
    EXPECT_EQ(dlg.width(), dlg.m_nFullWidth);
    EXPECT_EQ(dlg.height(), height);
    EXPECT_EQ(dlg.m_listTime->GetItemCount(), 0);
    dlg.OnCommand(CDlgLineRun::IDC_TIME_EXPAND);
    EXPECT_EQ(dlg.width(), dlg.m_nCollapsedWidth);
    dlg.reject();
}

TEST(DlgLineRun, SpeedLabelFollowsTheMoveMode)
{
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    CDlgLineRun dlg(&line, nullptr);
    ShowAndSettle(dlg);
    const char* labels[] = {"移动速度(km/h)", "点显耗时(ms)", "速度系数"};
    for (int mode = 2; mode >= 0; --mode) {
        Control<QComboBox>(&dlg, 1251)->setCurrentIndex(mode);
        dlg.OnSelchangeMoveType();
        EXPECT_EQ(Control<QLabel>(&dlg, 1252)->text(), QString::fromUtf8(labels[mode]));
        EXPECT_EQ(line.m_runItem->m_nMoveMode, mode);
    }
    dlg.reject();
}

TEST(DlgLineRun, TimeListShowsEachVertexTimeInLocalTime)
{
    const char* old = getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", "UTC-8", 1);
    tzset();
    std::vector<V2> v = Vertices(3);
    CDILines line(v, nullptr, "a");
    line.m_runItem.Edit().m_nStartTime = 1700000000; // 2023-11-14 22:13:20 UTC
    line.m_runItem.Edit().m_vTimes = {0, 60, 3600};
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        EXPECT_TRUE(dlg.m_listTime->isVisible());
        ASSERT_EQ(dlg.m_listTime->GetItemCount(), 3);
        EXPECT_EQ(dlg.m_listTime->GetItemText(0, 1), CString("23-11-15 06-13-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(1, 1), CString("23-11-15 06-14-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(2, 1), CString("23-11-15 07-14-20"));
        EXPECT_EQ(dlg.m_listTime->GetItemText(2, 0), CString("2"));
        dlg.reject();
    }
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(DlgLineRun, OkAppliesColourLinesAndAlignmentWhileCancelKeepsOnlyWhatWasTaken)
{
    std::vector<V2> v = Vertices(4);
    CDILines line(v, nullptr, "a");
    line.m_runItem.Edit().m_ptAlign = CPoint(3, 4);
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1257)->text(), "3");
        Control<QSpinBox>(&dlg, 1259)->setValue(1);
        Control<QSpinBox>(&dlg, 1260)->setValue(-1);
        EXPECT_EQ(Control<QSpinBox>(&dlg, 1259)->value(), 0);
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1257)->text(), "4");
        EXPECT_EQ(Control<QLineEdit>(&dlg, 1258)->text(), "3");
        dlg.m_stcColor->SetColor(Gdiplus::Color(0xff123456));
        Control<QComboBox>(&dlg, 1212)->setCurrentIndex(7);
        Control<QComboBox>(&dlg, 1212)->activated(7);
        dlg.reject();
    }
    EXPECT_EQ(line.m_runItem->m_nWidth, 7);
    EXPECT_EQ(line.m_runItem->m_ptAlign, CPoint(3, 4));
    EXPECT_NE(line.m_runItem->m_clrColor.GetValue(), 0xff123456u);
    EXPECT_TRUE(line.m_runItem->m_vLengths.empty());
    {
        CDlgLineRun dlg(&line, nullptr);
        ShowAndSettle(dlg);
        Control<QSpinBox>(&dlg, 1259)->setValue(1);
        dlg.m_stcColor->SetColor(Gdiplus::Color(0xff123456));
        Control<QLineEdit>(&dlg, 1356)->setText("250");
        dlg.OnCommand(IDOK);
        EXPECT_EQ(dlg.result(), IDOK);
    }
    EXPECT_EQ(line.m_runItem->m_ptAlign, CPoint(4, 4));
    EXPECT_EQ(line.m_runItem->m_clrColor.GetValue(), 0xff123456u);
    EXPECT_EQ(line.m_runItem->m_fSpeed, 250.0f);
    EXPECT_EQ(line.m_runItem->m_vLengths.size(), 3u);
}

} // namespace
