#pragma once
// "显示、拼图": watermark, export quality, map grid and the colour, font and
// image pickers (loaded when the page is set up, read back on apply).

#include "OptionPage.h"

class CStcColor;
class CStcFont;
class CStcPathImage;

class CPgOptExport : public COptionPage {
    Q_OBJECT
public:
    static constexpr UINT IDD = 240;
    static constexpr UINT HELP_ID = 10123;
    static constexpr const char* GRID_SAMPLE = "12°34′56.789N";

    explicit CPgOptExport(QWidget* parent = nullptr);
    static std::vector<OPTION_EXCHANGE> ExchangeTable();

    BOOL OnApply() override;

    CStcColor* m_clrHollowFill; // 1522
    CStcColor* m_clrGridLine;   // 1521
    CStcFont* m_fontGrid;       // 1515
    CStcFont* m_fontWaterMark;  // 1516
    CStcPathImage* m_image;     // 11002

protected:
    BOOL OnInitDialog() override;
};
