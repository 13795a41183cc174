#pragma once
// CGdiBrush: a solid-brush value. Copies share the brush; it lives until the
// last value that refers to it goes.

#include "gdiplus/Gdiplus.h"

#include <memory>

class CGdiBrush {
public:
    CGdiBrush() = default;
    CGdiBrush(const CGdiBrush&) = default;
    CGdiBrush& operator=(const CGdiBrush&) = default;
    virtual ~CGdiBrush() = default;

    Gdiplus::Brush* GetBrush() const { return m_pBrush.get(); }
    void SetSolidColor(Gdiplus::Color color);
    // Opaque black while there is no brush yet.
    Gdiplus::Color GetSolidColor() const;

private:
    std::shared_ptr<Gdiplus::Brush> m_pBrush;
};
