/*
 * Ties four drop-down lists to the elevation source and contour output fields of COption, through
 * the table the constructor passes to COptionPage.
 */
#include "PgOptDem.h"

#include "opt/Option.h"

#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptDem::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    // The order of the strings matters: an INDEX row ties its list to an int, so new choices
    // belong at the end.
    return {
        {1453, "Surfer", E::INDEX, INT_FIELD(m_ContourOutput.m_nSurfer), nullptr, {"自动检测", "surfer 8", "surfer 11"}},
        {1454, "AutoCAD", E::INDEX, INT_FIELD(m_ContourOutput.m_nCadProgram), nullptr, {"自动检测", "AutoCAD2004"}},
        {1206, "高程数据来源", E::INDEX, INT_FIELD(m_nDemSource), nullptr,
         {"无", "SRTM", "ASTGTM", "Google", "srtm test 、google", "google、srtm", "全球覆冰", "全球岩层"}},
        {1210, "等高线生成方法", E::INDEX, INT_FIELD(m_ContourOutput.m_nMethod), nullptr, {"orvanta", "surfer"}},
    };
}

CPgOptDem::CPgOptDem(QWidget* parent) : COptionPage(IDD, HELP_ID, "高程", ExchangeTable(), parent) {}
