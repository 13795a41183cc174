#pragma once
// The coordinate-system choice dialog "坐标系选择": the system conversions use
// ("CoordinateIdx") and whether to ask before each one ("CoordinateDefault").
// CCoordinate::ProjectSelect shows it; CCoordinate::GetProjPrompted asks
// through it when the profile says so.

#include "basekit/DialogEx.h"

class CCmbProj;
class QCheckBox;

class CDlgProjSelect : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDD = 291;
    static constexpr UINT IDC_SYSTEM = 1320;
    static constexpr UINT IDC_REMIND = 1319;
    static constexpr UINT HELP_ID = 10111;

    explicit CDlgProjSelect(QWidget* parent = nullptr);
    ~CDlgProjSelect() override;

    BOOL m_bRemind = FALSE; // "CoordinateDefault"
    int m_nIndex = 0;       // "CoordinateIdx"

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    CCmbProj* m_pSystem;
    QCheckBox* m_pRemind;
};
