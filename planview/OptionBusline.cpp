/*
 * Holds the bus line drawing options and reads or writes them as one record. Whenever the font's
 * data are replaced, CreateFontA is called again to build the font from them.
 */
#include "planview/OptionBusline.h"

#include "paintkit/GdiArchive.h"

COptionBusline::COptionBusline() : m_font("黑体", 12, Gdiplus::Color(0xffc80000))
{
    m_font.CreateFontA();
}

COptionBusline::COptionBusline(const COptionBusline& other) : m_font(other.m_font)
{
    *this = other;
}

COptionBusline& COptionBusline::operator=(const COptionBusline& other)
{
    if (this == &other)
        return *this;
    m_bShowNames = other.m_bShowNames;
    m_nLineWidth = other.m_nLineWidth;
    m_clrLine = other.m_clrLine;
    m_nStationSize = other.m_nStationSize;
    m_clrStation = other.m_clrStation;
    m_font = other.m_font;
    m_font.CreateFontA();
    return *this;
}

COptionBusline::~COptionBusline() = default;

void COptionBusline::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        // The order is the record's layout; the reading branch below must match it, or stored
        // options no longer load correctly.
        ar << m_clrLine << m_nLineWidth << m_bShowNames << m_clrStation << m_nStationSize;
        m_font.Serialize(ar);
        return;
    }
    ar >> m_clrLine >> m_nLineWidth >> m_bShowNames >> m_clrStation >> m_nStationSize;
    m_font.Serialize(ar);
    m_font.CreateFontA();
}
