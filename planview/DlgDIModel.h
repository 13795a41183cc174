#pragma once
// The 3D model placemark property dialog: its preview and position.

#include "planview/DlgDIBase.h"

class CDlgDIModel : public CDlgDIBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 322;
    CDlgDIModel(CDI_Base* item, QWidget* parent);

protected:
    void ShowFields() override;
    void OnOK() override;
};
