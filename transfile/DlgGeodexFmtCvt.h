#pragma once
// CDlgGeodexFmtCvt (dialog 305, "坐标格式转换工具"): longitude/latitude
// pairs between decimal degrees, degrees-minutes-seconds text and D.FFMM.
// The conversion runs on the worker "CoordFmtConvert" behind a progress
// dialog; the worker writes the dialog's texts, never a control.

#include "transfile/DlgGeodexCvtBase.h"

#include <string_view>

class QCheckBox;
class QComboBox;
class QSpinBox;

class CDlgGeodexFmtCvt : public CDlgGeodexCvtBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 305;
    static constexpr UINT HELP_ID = 10112;
    enum : UINT {
        IDC_SRC_FORMAT = 1313,
        IDC_DST_FORMAT = 1315,
        IDC_INSERT_SPLIT = 1533,
        IDC_SKIP = 1379,
        IDC_SKIP_SPIN = 1303,
        IDC_SRC_LATFIRST = 1370,
        IDC_DST_LATFIRST = 1371,
    };

    // Everything a conversion needs, apart from the dialog.
    struct SETTINGS {
        int srcFormat = 1; // 0 degrees, 1 degrees-minutes-seconds, 2 D.FFMM
        int dstFormat = 0; // 0 degrees, 1 degrees-minutes-seconds
        int srcLatFirst = 0;
        int dstLatFirst = 0;
        int skip = 0;
        CString srcSplit = ",", dstSplit = ",";
        CString srcDegree = "°", srcMinute = "′", srcSecond = "″";
        CString dstDegree = "°", dstMinute = "′", dstSecond = "″";
        CString srcWest = "W", srcEast = "E", srcSouth = "S", srcNorth = "N";
        CString dstWest = "西经", dstEast = "东经", dstSouth = "南纬", dstNorth = "北纬";
    };

    explicit CDlgGeodexFmtCvt(QWidget* parent = nullptr);
    ~CDlgGeodexFmtCvt() override;

    void Convert() override;
    BOOL UpdateData(BOOL save = TRUE) override;
    BOOL OnCommand(UINT id) override;

    // One source line: false when it gives no point (too few separators
    // for the columns to skip).
    static bool ParseLine(const SETTINGS& settings, std::string_view line, double& lon, double& lat);
    // The result text of a source text, a CR LF ended line a point.
    static CString ConvertText(const SETTINGS& settings, const CString& source);
    // A value in the result format 1 with its hemisphere word.
    static CString FormatDfm(const SETTINGS& settings, double value, bool latitude);

    SETTINGS m_set;

protected:
    BOOL OnInitDialog() override;

private:
    void ReadProfile();
    void WriteProfile() const;
    void ShowInsertButton();
    void OnInsertSplit();

    QComboBox* m_cmbSrc;
    QComboBox* m_cmbDst;
    QCheckBox* m_chkSrcLatFirst;
    QCheckBox* m_chkDstLatFirst;
    QSpinBox* m_spinSkip;
    QPushButton* m_btnInsert;
    QLineEdit* m_marks[14]; // the mark and word edits, in the order of kMarkIds
};
