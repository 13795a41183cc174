/*
 * Declares the polygon defaults dialog on the frame shared through CDlgDefBase.
 */
#pragma once
// The default style of new polygons.

#include "planview/DlgDefLines.h"

class QCheckBox;

class CDlgDefPolygon : public CDlgDefBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 295;
    explicit CDlgDefPolygon(QWidget* parent = nullptr);

    CString m_strName;
    int m_nLineWidth;
    int m_bFill;
    // The colour controls own the current colours; read m_color from them, as no separate copy is
    // kept here.
    CStcColor* m_stcLine;
    CStcColor* m_stcFill;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields() override;
    void WriteKeys() override;

private:
    QLineEdit* m_name;
    QComboBox* m_lineWidth;
    QCheckBox* m_fill;
};
