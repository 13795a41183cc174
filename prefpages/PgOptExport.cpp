/*
 * Combines table-driven fields with five picker controls that the exchange table does not handle.
 * The constructor creates the pickers, OnInitDialog loads them from theOption, and OnApply copies
 * them back before the base class applies the rest. A new picker therefore needs a line in each of
 * the three places.
 */
#include "PgOptExport.h"

#include "opt/Option.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "paintkit/StcPathImage.h"

#include <QFormLayout>

#define INT_FIELD(expr) [](COption& o) -> int& { return o.expr; }

std::vector<OPTION_EXCHANGE> CPgOptExport::ExchangeTable()
{
    using E = OPTION_EXCHANGE;
    // The empty braces in the rows with bounds stand for the list of choices, so that the two
    // numbers after them, such as 0 and 100 for the JPG quality, reach the right members.
    return {
        {1217, "水印", E::INDEX, INT_FIELD(m_WaterMark.m_nMode), nullptr, {"无水印", "中心水印", "随机水印"}},
        {1357, "水印文字", E::TEXT, nullptr, [](COption& o) -> CString& { return o.m_WaterMark.m_strText; }},
        {1325, "导出JPG图像品质", E::INT, INT_FIELD(m_nJpegQuality), nullptr, {}, 0, 100},
        {1205, "线粗", E::INDEX, INT_FIELD(m_Graticule.m_nLineWidth), nullptr,
         {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}},
        {1312, "分格", E::INT, INT_FIELD(m_Graticule.m_nColumns), nullptr, {}, 1, 100},
        {1313, "分格", E::INT, INT_FIELD(m_Graticule.m_nRows), nullptr, {}, 1, 100},
        {1285, "记录日志", E::CHECK, INT_FIELD(m_bLog)},
        {1493, "脱机拼图", E::CHECK, INT_FIELD(m_bOfflineMosaic)},
        {1425, "浏览", E::CHECK, INT_FIELD(m_Graticule.m_bInView)},
        {1426, "拼图", E::CHECK, INT_FIELD(m_Graticule.m_bInMosaic)},
        {11000, "水印图像", E::CHECK, INT_FIELD(m_WaterMark.m_bImage)},
        {11001, "水印文字", E::CHECK, INT_FIELD(m_WaterMark.m_bText)},
    };
}

CPgOptExport::CPgOptExport(QWidget* parent) : COptionPage(IDD, HELP_ID, "显示、拼图", ExchangeTable(), parent)
{
    m_clrHollowFill = new CStcColor(this, 1522);
    m_clrGridLine = new CStcColor(this, 1521);
    m_fontGrid = new CStcFont(this, 1515);
    m_fontWaterMark = new CStcFont(this, 1516);
    m_image = new CStcPathImage(this, 11002);
    Form()->addRow("镂空填充色", m_clrHollowFill);
    Form()->addRow("线色", m_clrGridLine);
    Form()->addRow("字体", m_fontGrid);
    Form()->addRow("水印字体", m_fontWaterMark);
    Form()->addRow("水印图像", m_image);
    // The element type is spelled out because the pickers belong to three classes, from which a
    // bare braced list could not deduce a common one.
    for (QWidget* picker : std::initializer_list<QWidget*>{m_clrHollowFill, m_clrGridLine, m_fontGrid, m_fontWaterMark, m_image})
        picker->setMinimumSize(120, 24);
}

BOOL CPgOptExport::OnInitDialog()
{
    COption& option = *theOption;
    m_clrHollowFill->SetColor(option.m_clrHollowFill);
    m_clrGridLine->SetColor(option.m_Graticule.m_clrLine);
    // The cast assigns just the CGdiFont part of the picker; the control itself is a widget and
    // cannot be assigned. The font data has to be in place before CreateFontA builds the font from
    // it.
    static_cast<CGdiFont&>(*m_fontGrid) =
        CGdiFont(option.m_Graticule.m_bstrFont, option.m_Graticule.m_nFontSize, option.m_Graticule.m_clrFont);
    m_fontGrid->m_bShortDlg = 1;
    m_fontGrid->CreateFontA();
    m_fontGrid->SetText(GRID_SAMPLE);
    static_cast<CGdiFont&>(*m_fontWaterMark) = option.m_WaterMark.m_font;
    m_fontWaterMark->m_bShortDlg = 1;
    m_fontWaterMark->CreateFontA();
    // The watermark picker shows the real watermark text as its sample, whereas the grid picker
    // uses a fixed coordinate.
    m_fontWaterMark->SetText(option.m_WaterMark.m_strText);
    m_image->Load(option.m_WaterMark.m_strImage);
    return COptionPage::OnInitDialog();
}

// Expects OnInitDialog to have run: on a page that was never shown the pickers have not been
// loaded, and copying them would overwrite the stored colours, fonts and image path.
// CShOption::OnOK keeps to this by skipping such pages.
BOOL CPgOptExport::OnApply()
{
    COption& option = *theOption;
    // The grid stores face, size and colour as separate fields, while the watermark keeps a whole
    // font object.
    option.m_Graticule.m_bstrFont = m_fontGrid->m_strFace;
    option.m_Graticule.m_nFontSize = m_fontGrid->m_nSize;
    option.m_Graticule.m_clrFont = m_fontGrid->m_color;
    option.m_WaterMark.m_font = *m_fontWaterMark; // face, size, colour, alignment, flags, style
    option.m_Graticule.m_clrLine = m_clrGridLine->m_color;
    option.m_clrHollowFill = m_clrHollowFill->m_color;
    option.m_WaterMark.m_strImage = m_image->m_strPath;
    return COptionPage::OnApply();
}
