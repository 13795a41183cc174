#pragma once
// CDlgRgnAddrExp: the region of an address export, with "全部" for the world.

#include "planview/DlgBound.h"

class CDlgRgnAddrExp : public CDlgBound {
    Q_OBJECT
public:
    static constexpr UINT IDD = 309;
    static constexpr UINT IDC_ALL = 1001;
    CDlgRgnAddrExp(CChildView* view, QWidget* parent);

    void OnAll();
    BOOL OnCommand(UINT id) override;
};
