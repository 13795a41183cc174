/*
 * Passes each change of a spin box to the active view as an operation index and three values. The
 * widgets and the members mirror each other: TakeFields() copies widgets to members, ShowFields()
 * the other way. ShowFields() blocks the spin boxes' signals, so values set by code do not reach
 * the view. Create() has to run first, since it makes the controls the other methods use.
 */
#include "planview/DlgBarDesign.h"

#include "basekit/DialogEx.h"
#include "planview/ChildView.h"
#include "planview/DialogControls.h"
#include "planview/DrawItemsLock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>

using namespace planview_dlg;

CDlgBarDesign::CDlgBarDesign(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("315")); }

// Another bar may have registered itself since, so the pointer is cleared only if it still names
// this one.
CDlgBarDesign::~CDlgBarDesign()
{
    if (theDesignBar == this)
        theDesignBar = nullptr;
}

int CDlgBarDesign::Create(QWidget* parent, UINT, UINT id)
{
    if (m_bCreated)
        return 0;
    if (parent)
        setParent(parent);
    if (id)
        setProperty("controlId", id);
    auto* row = new QHBoxLayout(this);
    m_type = MakeCombo(this, 1410);
    row->addWidget(m_type);
    const char* names[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
        row->addWidget(new QLabel(Q(names[i]), this));
        m_spin[i] = new QSpinBox(this);
        m_spin[i]->setObjectName(ControlName(1411 + UINT(i)));
        m_spin[i]->setGroupSeparatorShown(false);
        m_spin[i]->setRange(-180, 180);
        row->addWidget(m_spin[i]);
        connect(m_spin[i], &QSpinBox::valueChanged, this, [this] { OnChangeChangeValue(); });
    }
    m_all = MakeCheck(this, 1414, "联动");
    row->addWidget(m_all);
    connect(m_type, &QComboBox::activated, this, [this] { OnSelchangeChangeType(); });
    connect(m_all, &QCheckBox::clicked, this, [this] { OnAll(); });
    // Set before OnInitDialog(), because Enable() returns at once while this is false.
    m_bCreated = true;
    OnInitDialog();
    return 1;
}

long CDlgBarDesign::OnInitDialog()
{
    theDesignBar = this;
    m_type->clear();
    m_type->addItems({Q("缩放"), Q("旋转"), Q("移动")});
    ShowFields();
    Enable(0);
    OnSelchangeChangeType();
    return 1;
}

void CDlgBarDesign::TakeFields()
{
    m_nType = m_type->currentIndex();
    m_nX = m_spin[0]->value();
    m_nY = m_spin[1]->value();
    m_nZ = m_spin[2]->value();
    m_bAll = m_all->isChecked();
}

void CDlgBarDesign::ShowFields()
{
    m_type->setCurrentIndex(m_nType);
    const int values[] = {m_nX, m_nY, m_nZ};
    for (int i = 0; i < 3; ++i) {
        const QSignalBlocker quiet(m_spin[i]);
        m_spin[i]->setValue(values[i]);
    }
    m_all->setChecked(m_bAll);
}

// Puts the three values back to 0, on enabling as well as on disabling, without telling the view.
// Y and Z stay disabled while m_bAll is set.
void CDlgBarDesign::Enable(int enable)
{
    if (!m_bCreated)
        return;
    m_type->setEnabled(enable);
    m_all->setEnabled(enable);
    m_spin[0]->setEnabled(enable);
    m_spin[1]->setEnabled(enable && !m_bAll);
    m_spin[2]->setEnabled(enable && !m_bAll);
    m_nX = m_nY = m_nZ = 0;
    ShowFields();
}

// The range depends on the operation. With 500 entered for index 2 (limit 1000), a change to index
// 0 (limit 10) makes setRange() cut the value to 10. The signals are blocked meanwhile, so the
// second TakeFields() is what brings the cut values into the members.
void CDlgBarDesign::OnSelchangeChangeType()
{
    TakeFields();
    static const int limits[] = {10, 180, 1000};
    const int limit = m_nType >= 0 && m_nType < 3 ? limits[m_nType] : 180;
    for (QSpinBox* spin : m_spin) {
        const QSignalBlocker quiet(spin);
        spin->setRange(-limit, limit);
    }
    TakeFields();
}

void CDlgBarDesign::OnChangeChangeValue()
{
    TakeFields();
    // Y and Z take the value of X before the view is called, so it gets three equal values.
    if (m_bAll) {
        m_nY = m_nZ = m_nX;
        ShowFields();
    }
    if (!theActiveView)
        return;
    // The view changes the selected item's vertices, which the map's workers walk.
    CDrawItemsGuard guard;
    theActiveView->ChangeDIShape(m_nType, m_nX, m_nY, m_nZ);
}

// Changes just the enabled state; Y and Z take over X at the next change of a value.
void CDlgBarDesign::OnAll()
{
    TakeFields();
    const bool enabled = m_spin[0]->isEnabled();
    m_spin[1]->setEnabled(enabled && !m_bAll);
    m_spin[2]->setEnabled(enabled && !m_bAll);
}
