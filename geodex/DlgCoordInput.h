#pragma once
// The coordinate input dialogs: latitude and longitude as decimal degrees and
// as degrees, minutes, seconds and hundredths of seconds, kept in step while
// the user types. CDlgCoordLevel ("坐标定位") adds the display level and
// copy and paste through the clipboard; CoordInput runs it.
//
// The degree fields carry a sign of their own: between -1 and 0 degrees the
// degrees field shows "-0", so such values can be read and entered.

#include "basekit/DialogEx.h"
#include "numerix/Vec.h"
#include "win/String.h"

#include <map>

class QGridLayout;
class QLineEdit;
namespace geodex {
class CDataExchange;
}

// x longitude, y latitude, z display level. 1 with the edited values on OK,
// 0 with the values unchanged on Cancel. keepPlace 0: the dialog opens at the
// mouse position.
int CoordInput(CVec3Temp<double>& position, int keepPlace);

class CDlgCoordInput : public CDialogEx {
    Q_OBJECT
public:
    static constexpr UINT IDC_LATITUDE = 1326;
    static constexpr UINT IDC_LAT_DEGREES = 1327;
    static constexpr UINT IDC_LAT_MINUTES = 1328;
    static constexpr UINT IDC_LAT_SECONDS = 1329;
    static constexpr UINT IDC_LAT_HUNDREDTHS = 1330;
    static constexpr UINT IDC_LONGITUDE = 1331;
    static constexpr UINT IDC_LNG_DEGREES = 1332;
    static constexpr UINT IDC_LNG_MINUTES = 1333;
    static constexpr UINT IDC_LNG_SECONDS = 1334;
    static constexpr UINT IDC_LNG_HUNDREDTHS = 1335;

    explicit CDlgCoordInput(UINT templateId, QWidget* parent = nullptr);
    ~CDlgCoordInput() override;

    // save: read every field into the members, telling the user about the
    // first bad one; otherwise show the members in the fields, except the one
    // being typed in. FALSE when a field could not be read.
    BOOL UpdateData(BOOL save = TRUE);

    double m_dLatitude = 0;
    bool m_bLatNegative = false;
    int m_nLatDegrees = 0;
    UINT m_nLatMinutes = 0;
    UINT m_nLatSeconds = 0;
    UINT m_nLatHundredths = 0;
    double m_dLongitude = 0;
    bool m_bLngNegative = false;
    int m_nLngDegrees = 0;
    UINT m_nLngMinutes = 0;
    UINT m_nLngSeconds = 0;
    UINT m_nLngHundredths = 0;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

    // Reads (save) or shows the fields; report: a message for a bad field.
    virtual bool DoDataExchange(bool save, bool report);

    void OnChangeLatitude();
    void OnChangeLongitude();
    void OnChangeLatitudeSub(UINT id);
    void OnChangeLongitudeSub(UINT id);

    // negative: the value's own sign, needed where degrees is 0.
    static void DFM_Decimal(double& out, bool negative, int degrees, UINT minutes, UINT seconds, UINT hundredths);
    static void Decimal_DFM(double value, bool& negative, int& degrees, UINT& minutes, UINT& seconds,
                            UINT& hundredths);

    // Splits both decimal values into their fields (members only).
    void SplitDecimals();
    QLineEdit* AddEdit(UINT id, int row, int column);
    QLineEdit* Edit(UINT id) const;
    // Reads a degrees field with its sign, or shows it unless it is being typed in.
    void ExchangeDegrees(bool save, UINT id, int& degrees, bool& negative, int limit, geodex::CDataExchange& dx);

    QGridLayout* m_pGrid;
    int m_nEditing = 0; // the control being typed in, 0 when none

private:
    void OnFieldEdited(UINT id);
    std::map<UINT, QLineEdit*> m_edits;
};

class CDlgCoordLevel : public CDlgCoordInput {
    Q_OBJECT
public:
    static constexpr UINT IDD = 206;
    static constexpr UINT IDC_LEVEL = 1361;
    static constexpr UINT ID_EDIT_COPY = 57634;
    static constexpr UINT ID_EDIT_PASTE = 57637;
    static constexpr float DEFAULT_PASTE_LEVEL = 10.0f;

    explicit CDlgCoordLevel(QWidget* parent = nullptr);
    ~CDlgCoordLevel() override;

    BOOL OnCommand(UINT id) override;

    // "lon, lat, level" or "lon, lat" (level 10), as the paste reads it.
    // FALSE, and nothing changed, when the text matches neither.
    static BOOL ParseCoordText(const char* text, double& longitude, double& latitude, float& level);

    float m_fLevel = DEFAULT_PASTE_LEVEL;
    int m_nKeepPlace = 1;

protected:
    BOOL OnInitDialog() override;
    bool DoDataExchange(bool save, bool report) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    void OnCopy();
    void OnPaste();
};
