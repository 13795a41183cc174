#pragma once
// CDlgExportDxf: dialog 311 "DXF 导出设置": image frames and the zoom to the
// drawing's extent when a DXF is saved.

#include <QDialog>

class QCheckBox;

class CDlgExportDxf : public QDialog {
public:
    static constexpr int IDD = 311;
    static constexpr int HELP_ID = 10072;

    explicit CDlgExportDxf(QWidget* parent = nullptr);
    void accept() override;

    int m_bImageFrame = 0; // "DEF"
    int m_bZoomExtent = 1; // "DEZ"
    // The template's projection choice is not offered here: stored as 0.
    int m_bProjection = 0; // "TFB"
    long m_nProjection = 0; // "TFP", kept as read

private:
    QCheckBox* m_checkFrame = nullptr;
    QCheckBox* m_checkZoom = nullptr;
};
