#pragma once
// The layer attribute dialog: one layer's display state (its CLayerState):
// colour key, gamma, grey output, opacity, inversion, relief, and the two
// display values the layer catalogue gives them (shown, smooth scaling).

#include "basekit/DialogEx.h"
#include "paintkit/LayerState.h"

class QCheckBox;
class QDoubleSpinBox;
class QLineEdit;
class QSpinBox;

// Edits the record modally; 1 on OK (the record then holds the choice), 0
// on Cancel (unchanged).
int LayerAttrSet(CLayerState* state, QWidget* parent = nullptr);

class CDlgLayerAttr : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 341;
    static constexpr UINT IDC_COLOR_KEY = 3411;
    static constexpr UINT IDC_KEY_LOW = 3412;
    static constexpr UINT IDC_KEY_HIGH = 3413;
    static constexpr UINT IDC_GAMMA = 3414;
    static constexpr UINT IDC_GAMMA_VALUE = 3415;
    static constexpr UINT IDC_GREY = 3416;
    static constexpr UINT IDC_OPACITY = 3417;
    static constexpr UINT IDC_OPACITY_VALUE = 3418;
    static constexpr UINT IDC_INVERSE = 3419;
    static constexpr UINT IDC_RAISED = 3420;
    static constexpr UINT IDC_SHOWN = 3421;
    static constexpr UINT IDC_SMOOTH = 3422;

    explicit CDlgLayerAttr(const CLayerState& state, QWidget* parent = nullptr);
    // The record as the fields say (after OK: the choice).
    const CLayerState& GetState() const { return m_state; }

protected:
    void OnOK() override;

private:
    CLayerState m_state;
    QCheckBox* m_colorKey;
    QLineEdit* m_keyLow;
    QLineEdit* m_keyHigh;
    QCheckBox* m_gamma;
    QDoubleSpinBox* m_gammaValue;
    QCheckBox* m_grey;
    QCheckBox* m_opacity;
    QSpinBox* m_opacityValue;
    QCheckBox* m_inverse;
    QCheckBox* m_raised;
    QCheckBox* m_shown;
    QCheckBox* m_smooth;
};
