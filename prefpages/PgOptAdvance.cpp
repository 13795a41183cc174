/*
 * Builds a form of check boxes and drop-down lists from a table alone. The constructor hands
 * ExchangeTable() to COptionPage, and each row ties a control number to one int of COption. The
 * page overrides neither OnInitDialog nor OnApply, so a new setting of these kinds needs only a
 * new row.
 */
#include "PgOptAdvance.h"

#include "opt/Option.h"

// The lambda returns a reference, so the one accessor serves both to read the field and to store
// it; expr may reach into a nested struct, as m_SideBar.m_bLayerLib does.
#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptAdvance::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    // Rows are filled by position: the nullptr in the INDEX rows holds the place of the text
    // accessor, so that the choices land in the member after it.
    return {
        {1137, "天气", E::CHECK, INT_FIELD(m_bWeather)},
        {1126, "OruxMaps 数据库", E::CHECK, INT_FIELD(m_bOruxMapsDB)},
        {1284, "标题栏显示图层名", E::CHECK, INT_FIELD(m_bLayerNameInTitle)},
        {1127, "地图发布服务", E::CHECK, INT_FIELD(m_bMapService)},
        {1128, "地标记录图层", E::CHECK, INT_FIELD(m_bPlacemarkLayer)},
        {1129, "启动自动回首页", E::CHECK, INT_FIELD(m_bStartAtHome)},
        {1130, "地标库", E::CHECK, INT_FIELD(m_SideBar.m_bPlacemarkLib)},
        {1133, "图层库", E::CHECK, INT_FIELD(m_SideBar.m_bLayerLib)},
        {1131, "公交查询", E::CHECK, INT_FIELD(m_SideBar.m_bBusQuery)},
        {1132, "边界查询", E::CHECK, INT_FIELD(m_SideBar.m_bBoundaryQuery)},
        {1136, "世界边界", E::CHECK, INT_FIELD(m_SideBar.m_bWorldBoundary)},
        {1134, "行政地名", E::CHECK, INT_FIELD(m_SideBar.m_bAdminPlaceNames)},
        {1135, "显示地名", E::CHECK, INT_FIELD(m_bShowPlaceNames)},
        {1138, "视图切换同步", E::CHECK, INT_FIELD(m_bSyncViews)},
        {1139, "显示标志", E::CHECK, INT_FIELD(m_bShowLogo)},
        {1140, "显示图标", E::CHECK, INT_FIELD(m_SideBar.m_bTabIcons)},
        {1388, "面积", E::INDEX, INT_FIELD(m_nAreaUnit), nullptr, {"平方米", "平方公里", "亩", "公顷"}},
        {1390, "坐标", E::INDEX, INT_FIELD(m_nCoordFormat), nullptr, {"度", "度分秒"}},
        {1389, "长度", E::INDEX, INT_FIELD(m_nLengthUnit), nullptr, {"米", "千米"}},
        {1391, "标尺", E::INDEX, INT_FIELD(m_nRulerUnit), nullptr, {"屏幕1cm", "100像素"}},
    };
}

CPgOptAdvance::CPgOptAdvance(QWidget* parent) : COptionPage(IDD, HELP_ID, "高级", ExchangeTable(), parent) {}
