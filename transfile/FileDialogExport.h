#pragma once
// CFileDialogExport: the save dialog of the picture and mosaic exports, with
// their settings below the file controls (templates 215: the 2D mosaic
// export; 216 and 286: the Google Earth views' exports). The callers set the
// public fields, run it and read the fields back.

#include "transfile/FileDialogEx.h"

#include <cstdint>

class QComboBox;
class QLineEdit;

class CFileDialogExport : public CFileDialogEx {
public:
    static constexpr const char* IMAGE_FILTER =
        "JPG 图像 (*.jpg)|*.jpg|BMP 图像 (*.bmp)|*.bmp|TIF 图像 (*.tif)|*.tif|PNG 图像 (*.png)|*.png|GIF 图像 "
        "(*.gif)|*.gif||";
    static constexpr int MAX_PICTURE_SIZE = 1000;

    // A save dialog on the template; fileName null starts from the last
    // exported picture ("RctImgExp").
    CFileDialogExport(unsigned templateId, const char* fileName, QWidget* parent = nullptr);

    // The world file's extension of a picture's ("jpg" gives "jpw"); empty
    // for any other text, "JPG" included.
    static CString GetWorldExt(const CString& imageExt);
    // The level the caller gets for the chosen one: the chosen when the
    // lowest offered is non-zero, else counted down from the highest.
    static int ResultLevel(int lowest, int highest, int chosen);

    int m_bProbe = 0;          // 1132 "探测"
    int m_bSingle = 0;         // 1130 "单图" / "全屏拼接"; 1 for TIFF
    int m_bGeographic = 0;     // always 0 afterwards
    int m_bEnableFast = 0;     // 215 offers "快速" when set
    int m_bFast = 0;           // 1109 "快速"; kept as set where not offered
    int m_bHollow = 0;         // 1110 "镂空"
    int m_bEnableLineWidth = 0;
    int m_nLineWidth = 0;      // 1394 "沿线宽度(km)", whole kilometres
    int m_nLevel = 0;          // in: lowest level offered; out: the chosen one
    int m_nMaxLevel = 0;
    int m_nWidth = 19;         // 1342
    int m_nHeight = 27;        // 1343
    float m_fViewAltitude = 0; // 1302 "视角高度(km)"
    uint32_t m_dwDelay = 100;  // 1314 "延迟时间(ms)"
    int m_nMaxWidth = MAX_PICTURE_SIZE;
    int m_nMaxHeight = MAX_PICTURE_SIZE;

protected:
    void OnInitDialog() override;
    bool OnFileNameOK() override;

private:
    // The rules of the selected type (on opening and on every change).
    void ApplyTypeRules();
    void ShowSingle();
    // The edit with an up-down pair stepping its integer within 1 to upper.
    QWidget* WithSpin(QLineEdit* edit, const int* upper);

    QCheckBox* m_checkProbe = nullptr;
    QCheckBox* m_checkSingle = nullptr;
    QCheckBox* m_checkFast = nullptr; // only where offered
    QCheckBox* m_checkHollow = nullptr;
    QLineEdit* m_editLineWidth = nullptr;
    QComboBox* m_comboLevel = nullptr;
    QLineEdit* m_editWidth = nullptr;
    QLineEdit* m_editHeight = nullptr;
    QLineEdit* m_editAltitude = nullptr;
    QLineEdit* m_editDelay = nullptr;
};
