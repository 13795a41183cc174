#pragma once
// COptionBusline: how BUSLINE::Draw draws the current bus line. Record: line
// colour (Color), line width, names flag (int32), station colour (Color),
// station size (int32), font (CGdiFont).

#include "gdiplus/Gdiplus.h"
#include "paintkit/GdiFont.h"
#include "win/Archive.h"

class COptionBusline {
public:
    COptionBusline();
    COptionBusline(const COptionBusline& other);
    COptionBusline& operator=(const COptionBusline& other);
    virtual ~COptionBusline();

    void Serialize(CArchive& ar);

    int m_bShowNames = 1;
    int m_nLineWidth = 2; // 0 or less: no route
    Gdiplus::Color m_clrLine{0xc8ff0000};
    int m_nStationSize = 3; // stations are drawn when above 0
    Gdiplus::Color m_clrStation{0x6400ff00};
    CGdiFont m_font;
};
