#pragma once
// CDIRect: the ellipse item drawn as its rectangle; the same record.

#include "planview/DIEllipse.h"

class CDIRect : public CDIEllipse {
public:
    CDIRect();
    CDIRect(const CDIRect&) = default;
    CDIRect& operator=(const CDIRect&) = default;
    ~CDIRect() override;

    int Type() const override { return DI_RECT; }
    void Draw(Gdiplus::Graphics* g) override;

protected:
    CDIEllipse* MakeSame() const override { return new CDIRect(); }
};
