#pragma once
// The default-style dialogs of new items (theRegFilePlanview): the polyline's.

#include "basekit/DialogEx.h"

class CStcColor;
class QComboBox;
class QLineEdit;
class QFormLayout;

// What the five default dialogs share: a form, OK and Cancel.
class CDlgDefBase : public CDialogEx {
    Q_OBJECT
public:
    CDlgDefBase(UINT id, const char* caption, QWidget* parent);

protected:
    void OnOK() override;
    // Takes the fields; false keeps the dialog open.
    virtual bool TakeFields() { return true; }
    virtual void WriteKeys() = 0;
    // Adds the OK and Cancel row; the derived constructors call it last.
    void AddButtons();
    CStcColor* AddColor(UINT id, const char* label);
    QFormLayout* m_form;
};

class CDlgDefLines : public CDlgDefBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 294;
    explicit CDlgDefLines(QWidget* parent = nullptr);

    CString m_strName;
    int m_nLineWidth;
    int m_nPointWidth;
    CStcColor* m_stcLine;
    CStcColor* m_stcPoint;

protected:
    BOOL OnInitDialog() override;
    bool TakeFields() override;
    void WriteKeys() override;

private:
    QLineEdit* m_name;
    QComboBox* m_lineWidth;
    QComboBox* m_pointWidth;
};
