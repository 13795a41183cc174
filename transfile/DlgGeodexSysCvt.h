#pragma once
// CDlgGeodexSysCvt (dialog 290, "坐标系转换工具"): points "x,y[,z]" a line,
// reprojected between two systems of geodex's list on the worker
// "CoordConvert" behind a progress dialog. Both systems' projection texts
// are settled on the window's thread first, so that a custom system asks for
// its file there and never on the worker.

#include "transfile/DlgGeodexCvtBase.h"
#include "numerix/Vec.h"

#include <functional>
#include <string_view>
#include <vector>

class CCmbProj;
class QCheckBox;
class QSpinBox;

class CDlgGeodexSysCvt : public CDlgGeodexCvtBase {
    Q_OBJECT
public:
    static constexpr UINT IDD = 290;
    static constexpr UINT HELP_ID = 10111;
    enum : UINT { IDC_SRC_SYSTEM = 1313, IDC_DST_SYSTEM = 1315, IDC_SKIP = 1379, IDC_LATFIRST = 1370 };

    struct SETTINGS {
        int src = 0;
        int dst = 1;
        int skip = 0;
        int latFirst = 0;
        CString split = ",";
    };
    // A point of the source text and the line (from 1) it came from.
    struct SOURCE_POINT {
        CVec3Temp<double> point;
        int line = 0;
    };

    explicit CDlgGeodexSysCvt(QWidget* parent = nullptr);
    ~CDlgGeodexSysCvt() override;

    void Convert() override;
    BOOL UpdateData(BOOL save = TRUE) override;

    // One line: false when it gives no point.
    static bool ParseLine(const SETTINGS& settings, std::string_view line, CVec3Temp<double>& point);
    // The points of a source text; stop (may be empty) is asked before each
    // line and ends the reading, progress (may be empty) gets the fraction read.
    template <class STOP, class PROGRESS>
    static std::vector<SOURCE_POINT> ReadPoints(const SETTINGS& settings, const CString& source, STOP&& stop,
                                                PROGRESS&& progress);
    // Converts the source text: TRUE with the result text, FALSE with the
    // reason for the user (result empty).
    static BOOL ConvertText(const SETTINGS& settings, const CString& source, CString& result, CString& error,
                            const std::function<bool()>& stop = {}, const std::function<void(float)>& progress = {});

    SETTINGS m_set;

protected:
    bool OffersKcd() const override { return true; }

private:
    void ReadProfile();
    void WriteProfile() const;

    CCmbProj* m_cmbSrc;
    CCmbProj* m_cmbDst;
    QSpinBox* m_spinSkip;
    QCheckBox* m_chkLatFirst;
};
