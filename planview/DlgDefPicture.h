#pragma once
// The default name and picture of new picture items.

#include "planview/DlgDefLines.h"

class CStcDIPictue;

class CDlgDefPicture : public CDlgDefBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 303;
    explicit CDlgDefPicture(QWidget* parent = nullptr);

    CString m_strName;
    CStcDIPictue* m_stcPicture;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields() override;
    void WriteKeys() override;

private:
    QLineEdit* m_name;
};
