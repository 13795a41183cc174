/*
 * Edits one shortcut value by splitting it into a key choice and three modifier boxes, then
 * joining them again. The caller sets m_dwAccel, OnInitDialog spreads it over the controls, and
 * OnOK writes it back. A refused OK leaves m_dwAccel unchanged.
 */
#include "DlgAccelKey.h"

#include "AccelFile.h"

#include "win/Accel.h"
#include "win/MessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CDlgAccelKey::CDlgAccelKey(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle("快捷键定义");
    m_cmbKey = new QComboBox(this);
    m_cmbKey->setObjectName(ControlName(1340));
    m_chkCtrl = new QCheckBox("CTRL", this);
    m_chkCtrl->setObjectName(ControlName(1341));
    m_chkAlt = new QCheckBox("ALT", this);
    m_chkAlt->setObjectName(ControlName(1342));
    m_chkShift = new QCheckBox("SHIFT", this);
    m_chkShift->setObjectName(ControlName(1343));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The standard buttons get names built from their command ids, like the other controls here.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgAccelKey::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgAccelKey::reject);

    auto* keyRow = new QHBoxLayout;
    keyRow->addWidget(new QLabel("按键", this));
    keyRow->addWidget(m_cmbKey, 1);
    auto* modifiers = new QHBoxLayout;
    modifiers->addWidget(m_chkCtrl);
    modifiers->addWidget(m_chkAlt);
    modifiers->addWidget(m_chkShift);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(keyRow);
    layout->addLayout(modifiers);
    layout->addWidget(buttons);
}

BOOL CDlgAccelKey::OnInitDialog()
{
    m_cmbKey->clear();
    for (const CAccelFile::KEY_NAME& key : CAccelFile::KEY_NAMES)
        m_cmbKey->addItem(QString::fromUtf8(key.name), int(key.vk));
    // findData gives -1 for a code not in the list, which leaves the box without a choice and
    // makes OnOK ask for one.
    m_cmbKey->setCurrentIndex(m_cmbKey->findData(int(m_dwAccel >> 16)));
    m_chkCtrl->setChecked(m_dwAccel & FCONTROL);
    m_chkAlt->setChecked(m_dwAccel & FALT);
    m_chkShift->setChecked(m_dwAccel & FSHIFT);
    return TRUE;
}

void CDlgAccelKey::OnOK()
{
    // A stored code the name table lacks shows no key: one must be chosen.
    if (m_cmbKey->currentIndex() < 0) {
        AfxMessageBox("请选择一个按键。", MB_OK | MB_ICONWARNING);
        return;
    }
    // The value is built from zero, so flags other than these three are lost: key 0x74 with CTRL
    // gives 0x00740000 | 8 = 0x00740008.
    DWORD value = DWORD(m_cmbKey->currentData().toInt()) << 16;
    if (m_chkCtrl->isChecked())
        value |= FCONTROL;
    if (m_chkAlt->isChecked())
        value |= FALT;
    if (m_chkShift->isChecked())
        value |= FSHIFT;
    // Stored before the base handler runs, so the new value is in place by the time the caller
    // sees the dialog's result.
    m_dwAccel = value;
    CDialogEx::OnOK();
}
