#pragma once
// "快捷键定义": one shortcut's key and modifiers.

#include "basekit/DialogEx.h"

class QCheckBox;
class QComboBox;

class CDlgAccelKey : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 299;

    explicit CDlgAccelKey(QWidget* parent = nullptr);

    // Set before the dialog runs, read after OK: key code << 16 | flags
    // (the dialog never sets the virtual-key flag 0x01).
    DWORD m_dwAccel = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_cmbKey;
    QCheckBox* m_chkCtrl;
    QCheckBox* m_chkAlt;
    QCheckBox* m_chkShift;
};
