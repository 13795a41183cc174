/*
 * The caller sets the three strings before opening the dialog and reads them after OK; on Cancel
 * they still hold the old values.
 */
#pragma once
// CDlgContact: one contact card's name, contact text and photo.

#include "basekit/DialogEx.h"

class CStcDIPictue;
class QLineEdit;

class CDlgContact : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 302;
    explicit CDlgContact(QWidget* parent = nullptr);

    CString m_strName;
    CString m_strContact;
    CString m_strPhoto;
    CStcDIPictue* m_stcPhoto;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QLineEdit* m_name;
    QLineEdit* m_contact;
};
