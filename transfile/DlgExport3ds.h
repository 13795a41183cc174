#pragma once
// CDlgExport3ds: dialog 297 "3ds导出设置": flat or globe mesh, samples per
// side and the height lift y = ax + b of the 3DS terrain export.

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CDlgExport3ds : public QDialog {
public:
    static constexpr int IDD = 297;
    static constexpr int HELP_ID = 10074;
    // The samples a side that a 3DS mesh can hold (its counts are 16 bits).
    static constexpr long MIN_SAMPLE = 2;
    static constexpr long MAX_SAMPLE = 32767;

    explicit CDlgExport3ds(QWidget* parent = nullptr);
    void accept() override;

    int m_bPlain = 0;
    long m_nSample = 500;
    float m_fA = 1.0f;
    float m_fB = 0.0f;

private:
    QCheckBox* m_checkPlain = nullptr;
    QLineEdit* m_editSample = nullptr;
    QLineEdit* m_editA = nullptr;
    QLineEdit* m_editB = nullptr;
};
