#pragma once
// CDlgImportDxf: dialog 333 "DXF 导入设置": closed curves become areas.

#include <QDialog>

class QCheckBox;

class CDlgImportDxf : public QDialog {
public:
    static constexpr int IDD = 333;

    explicit CDlgImportDxf(QWidget* parent = nullptr);
    void accept() override;

    int m_bClose = 0; // "DLC"

private:
    QCheckBox* m_checkClose = nullptr;
};
