/*
 * Shows a modal form over a private copy of one layer's display state and hands the edited copy
 * back on OK. LayerAttrSet is the entry for callers: it builds the dialog from the caller's
 * record, and the constructor fills the widgets from it. OnOK gathers the widgets into m_state,
 * and LayerAttrSet then copies that over the record. Until that last step the caller's record
 * stays as it was, so Cancel has nothing to undo.
 */
#include "tilestore/DlgLayerAttr.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The flag is an int in the record, so a value other than 0 shows as ticked. The object name is
// made from the control id, which lets the box be found by id.
QCheckBox* NewCheck(const char* text, UINT id, int on, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(ControlName(id));
    box->setChecked(on != 0);
    return box;
}

// A colour as eight hexadecimal digits, alpha first.
QLineEdit* NewColour(UINT id, Gdiplus::Color colour, QWidget* parent)
{
    // Padding to eight digits keeps the alpha byte in view: opaque red reads FFFF0000, and blue
    // with alpha 0 reads 000000FF instead of FF.
    auto* edit = new QLineEdit(QString("%1").arg(colour.GetValue(), 8, 16, QChar('0')).toUpper(), parent);
    edit->setObjectName(ControlName(id));
    // The validator keeps other characters out but still lets a shorter text stand while the user
    // types, so ReadColour checks the length again.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9A-Fa-f]{8}"), edit));
    return edit;
}

// Falls back when the text is not exactly eight hexadecimal digits: FF00 parses as a number, but
// its length of 4 rejects it and the earlier colour is kept.
Gdiplus::Color ReadColour(const QLineEdit* edit, Gdiplus::Color fallback)
{
    bool ok = false;
    const uint value = edit->text().toUInt(&ok, 16);
    return ok && edit->text().size() == 8 ? Gdiplus::Color(ARGB(value)) : fallback;
}

} // namespace

int LayerAttrSet(CLayerState* state, QWidget* parent)
{
    // A null record gives the same answer as Cancel, without showing a dialog.
    if (!state)
        return 0;
    CDlgLayerAttr dialog(*state, parent);
    if (dialog.DoModal() != IDOK)
        return 0;
    *state = dialog.GetState();
    return 1;
}

CDlgLayerAttr::CDlgLayerAttr(const CLayerState& state, QWidget* parent) : CDialogEx(IDD, parent), m_state(state)
{
    setWindowTitle(QString::fromUtf8("图层属性"));
    m_shown = NewCheck("显示图层", IDC_SHOWN, state.m_nValue1, this);
    m_smooth = NewCheck("平滑缩放", IDC_SMOOTH, state.m_nValue2, this);
    m_colorKey = NewCheck("透明色范围", IDC_COLOR_KEY, state.m_bColorKey, this);
    m_keyLow = NewColour(IDC_KEY_LOW, state.m_colorKeyLow, this);
    m_keyHigh = NewColour(IDC_KEY_HIGH, state.m_colorKeyHigh, this);
    m_gamma = NewCheck("伽马校正", IDC_GAMMA, state.m_bGamma, this);
    m_gammaValue = new QDoubleSpinBox(this);
    m_gammaValue->setObjectName(ControlName(IDC_GAMMA_VALUE));
    // The range is set before the value, because the spin box clamps what it is given: a stored
    // gamma of 0 shows as 0.1, and OK then writes 0.1 back.
    m_gammaValue->setRange(0.1, 10);
    m_gammaValue->setSingleStep(0.1);
    m_gammaValue->setValue(state.m_fGamma);
    m_grey = NewCheck("灰度", IDC_GREY, state.m_bGrey, this);
    m_opacity = NewCheck("不透明度", IDC_OPACITY, state.m_bOpacity, this);
    m_opacityValue = new QSpinBox(this);
    m_opacityValue->setObjectName(ControlName(IDC_OPACITY_VALUE));
    // These limits make the BYTE cast in OnOK lossless.
    m_opacityValue->setRange(0, 255);
    m_opacityValue->setValue(state.m_nOpacity);
    m_inverse = NewCheck("反色", IDC_INVERSE, state.m_bInverse, this);
    m_raised = NewCheck("浮雕", IDC_RAISED, state.m_bRaised, this);
    auto* form = new QFormLayout;
    form->addRow(m_shown);
    form->addRow(m_smooth);
    form->addRow(m_colorKey);
    form->addRow(QString::fromUtf8("从 (ARGB)"), m_keyLow);
    form->addRow(QString::fromUtf8("到 (ARGB)"), m_keyHigh);
    form->addRow(m_gamma, m_gammaValue);
    form->addRow(m_grey);
    form->addRow(m_opacity, m_opacityValue);
    form->addRow(m_inverse);
    form->addRow(m_raised);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    connect(buttons, &QDialogButtonBox::accepted, this, &CDlgLayerAttr::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CDlgLayerAttr::reject);
    // Passing the dialog to the layout's constructor installs it as the dialog's own layout, and
    // the form nested in it goes along.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// Flags come back as exactly 0 or 1, whatever nonzero value they held before. The copy has to be
// complete before the base class ends the dialog, since LayerAttrSet reads it through GetState
// right afterwards.
void CDlgLayerAttr::OnOK()
{
    m_state.m_nValue1 = m_shown->isChecked() ? 1 : 0;
    m_state.m_nValue2 = m_smooth->isChecked() ? 1 : 0;
    m_state.m_bColorKey = m_colorKey->isChecked() ? 1 : 0;
    // The old bound is still in m_state here and serves as the fallback, so a half-typed colour
    // leaves that bound unchanged.
    m_state.m_colorKeyLow = ReadColour(m_keyLow, m_state.m_colorKeyLow);
    m_state.m_colorKeyHigh = ReadColour(m_keyHigh, m_state.m_colorKeyHigh);
    m_state.m_bGamma = m_gamma->isChecked() ? 1 : 0;
    m_state.m_fGamma = float(m_gammaValue->value());
    m_state.m_bGrey = m_grey->isChecked() ? 1 : 0;
    m_state.m_bOpacity = m_opacity->isChecked() ? 1 : 0;
    m_state.m_nOpacity = BYTE(m_opacityValue->value());
    m_state.m_bInverse = m_inverse->isChecked() ? 1 : 0;
    m_state.m_bRaised = m_raised->isChecked() ? 1 : 0;
    CDialogEx::OnOK();
}
