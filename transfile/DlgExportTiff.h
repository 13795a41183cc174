#pragma once
// CDlgExportTiff: dialog 334 "TIFF 导出设置": compression, and the
// coordinate system an exported GeoTIFF is converted to.

#include <QDialog>

class CCmbProj;
class QCheckBox;
class QComboBox;

class CDlgExportTiff : public QDialog {
public:
    static constexpr int IDD = 334;
    static constexpr int HELP_ID = 10073;

    explicit CDlgExportTiff(QWidget* parent = nullptr);
    void accept() override;

    // "TFC": 0 不压缩, 1 JPEG, 2 LZW. Kept as a long; a value an older
    // profile stored as a bool reads as its 0 or 1.
    long m_nCompress = 0;
    long m_nProjection = 0; // "TFP": index of the system list
    int m_bProjection = 0;  // "TFB"

private:
    QComboBox* m_comboCompress = nullptr;
    CCmbProj* m_comboProj = nullptr;
    QCheckBox* m_checkProjection = nullptr;
};
