#pragma once
// CDlgExportDem: dialog 332 "DEM导出设置": the offset added to exported
// elevation points.

#include <QDialog>

class QCheckBox;
class QLineEdit;

class CDlgExportDem : public QDialog {
public:
    static constexpr int IDD = 332;

    explicit CDlgExportDem(QWidget* parent = nullptr);
    void accept() override;

    int m_bOffset = 0;
    double m_dOffset[3] = {0, 0, 0}; // longitude/X, latitude/Y, height/Z

private:
    QCheckBox* m_checkOffset = nullptr;
    QLineEdit* m_edits[3] = {};
};
