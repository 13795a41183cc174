#pragma once
// The orbit settings dialog "星体设置": a satellite's elements for reading,
// and how its orbit is drawn (name, colour, line width, icon) for changing;
// a paste button takes a new element set from the clipboard.

#include "orbitrack/TLE.h"

#include <QDialog>

#include <optional>

class CStcColor;
class CStcPathImage;
class QComboBox;
class QLineEdit;
class QPushButton;

// Runs the dialog on the record: 1 when the user closed it with OK (the
// record then holds the dialog's values), 0 otherwise (the record is as it was).
int OrbitModify(CTLE* record);

// The elements of clipboard text for the record: a two-line set (first line
// beginning with '1') keeps the record's name. False, with the reason in
// error, when the text does not parse; empty text gives false and no reason.
bool ParseOrbitPaste(const CString& clipboard, const CTLE& record, CTLE& pasted, CString& error);

class CDlgOrbit : public QDialog {
    Q_OBJECT
public:
    static constexpr int IDD = 282;
    static constexpr int IDC_ICON = 1517;
    static constexpr int IDC_COLOR = 1521;
    static constexpr int IDC_NAME = 1339;
    static constexpr int IDC_WIDTH = 1290;
    static constexpr int IDC_CATALOG = 1340;
    static constexpr int IDC_INCLINATION = 1341;
    static constexpr int IDC_RAAN = 1342;
    static constexpr int IDC_ECCENTRICITY = 1343;
    static constexpr int IDC_PERIGEE = 1344;
    static constexpr int IDC_MEAN_ANOMALY = 1345;
    static constexpr int IDC_PERIOD = 1346;
    static constexpr int IDC_EPOCH = 1347;
    static constexpr int IDC_PASTE = 1289;
    static constexpr double kDegreesPerRadian = 57.29577791868205;

    explicit CDlgOrbit(CTLE* record, QWidget* parent = nullptr);
    ~CDlgOrbit() override;

    // The epoch as the dialog shows it: "year-month-day hour:minute:second".
    static CString EpochText(double epoch);

    void OnPaste();
    void accept() override;

private:
    void ShowElements(const CTLE& tle);

    CTLE* m_pRecord;
    // The pasted set, written into the record only on OK.
    std::optional<CTLE> m_pasted;

    CStcPathImage* m_pIcon;
    CStcColor* m_pColor;
    QLineEdit* m_pName;
    QComboBox* m_pWidth;
    QLineEdit* m_pCatalog;
    QLineEdit* m_pPerigee;
    QLineEdit* m_pInclination;
    QLineEdit* m_pMeanAnomaly;
    QLineEdit* m_pPeriod;
    QLineEdit* m_pRaan;
    QLineEdit* m_pEpoch;
    QLineEdit* m_pEccentricity;
    QPushButton* m_pPaste;
};
