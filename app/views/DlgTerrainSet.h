#pragma once
// "地形设置": the terrain surface's sample count, height formula y = ax + b
// and texture switch, with a button that applies them at once.

#include "basekit/DialogEx.h"

class QCheckBox;
class QLineEdit;

class CDlgTerrainSet : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 256;
    static constexpr UINT IDC_SAMPLE = 1350;
    static constexpr UINT IDC_FACTOR_A = 1323;
    static constexpr UINT IDC_FACTOR_B = 1322;
    static constexpr UINT IDC_TEXTURE = 1133;
    static constexpr UINT IDC_RESET = 1036;

    // Reads the profile's keys.
    explicit CDlgTerrainSet(QWidget* parent = nullptr);

    BOOL OnCommand(UINT id) override;

    long m_nSample;
    float m_fA;
    float m_fB;
    BOOL m_bTexture;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    // The fields into the members; FALSE (the user told, the field focused)
    // when one is not valid.
    BOOL SaveFields();
    void Store() const;

    QLineEdit* m_edtSample;
    QLineEdit* m_edtA;
    QLineEdit* m_edtB;
    QCheckBox* m_chkTexture;
};
