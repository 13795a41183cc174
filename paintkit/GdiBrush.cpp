/*
 * Setting a colour gives this value a new brush, while copies made earlier keep the old one.
 */
#include "paintkit/GdiBrush.h"

#include "paintkit/Gdiplus.h"

void CGdiBrush::SetSolidColor(Gdiplus::Color color)
{
    m_pBrush.reset(CGdiplus::GetSolidBrush(color));
}

Gdiplus::Color CGdiBrush::GetSolidColor() const
{
    Gdiplus::Color color;
    if (auto* solid = dynamic_cast<Gdiplus::SolidBrush*>(m_pBrush.get()))
        solid->GetColor(&color);
    return color;
}
