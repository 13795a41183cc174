#pragma once
// CDlgEmpty: a dialog without controls of its own (template 254): OK and Cancel.

#include "basekit/DialogEx.h"

class CDlgEmpty : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 254;

    explicit CDlgEmpty(QWidget* parent = nullptr);
};
