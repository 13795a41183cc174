/*
 * Edits the UTM zone stored for one key slot and can derive it from a longitude. DoDataExchange
 * moves values between the members and the fields; OnCompute reads the fields, lets ComputeZone
 * work and shows the outcome. OnOK reads the fields again, checks the zone range and only then
 * writes the profile. The zone itself is loaded in OnInitDialog, so a value put into m_nZone
 * before the dialog is shown is replaced.
 */
#include "geodex/DlgProjZone.h"

#include "geodex/DataExchange.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <climits>

using geodex::CDataExchange;

namespace {

constexpr const char* PROJ_ZONE_CAPTION = "坐标系设置";
// The single-precision value of 1/6; the products stay in double, so a
// longitude on a zone border keeps a fraction above the border.
constexpr float ZONE_FACTOR = 0.16666667f;
// Row of "6度带" in the combo box, which depends on the order of the addItem calls in the
// constructor.
constexpr int SIX_DEGREE_ROW = 1;

QLineEdit* NewEdit(QWidget* parent, UINT id)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(ControlName(id));
    return edit;
}

QCheckBox* NewCheck(QWidget* parent, UINT id, const char* text)
{
    auto* check = new QCheckBox(QString::fromUtf8(text), parent);
    check->setObjectName(ControlName(id));
    return check;
}

} // namespace

CDlgProjZone::CDlgProjZone(int index, int slot, QWidget* parent)
    : CDialogEx(IDD, parent), m_nIndex(index), m_nSlot(slot)
{
    if (theRegFile) {
        m_fLongitude = theRegFile->GetFloat("PrjLng", 120.0f);
        m_nZoneWidth = int(theRegFile->GetLong("PrjZnt", 0));
    }
    setWindowTitle(QString::fromUtf8(PROJ_ZONE_CAPTION));

    m_pZone = NewEdit(this, IDC_ZONE);
    m_pPlus500km = NewCheck(this, IDC_PLUS_500KM, "+500km");
    m_pCentralMeridian = NewEdit(this, IDC_CENTRAL_MERIDIAN);
    m_pZoneWidth = new QComboBox(this);
    m_pZoneWidth->setObjectName(ControlName(IDC_ZONE_WIDTH));
    m_pZoneWidth->addItem(QString::fromUtf8("3度带"));
    m_pZoneWidth->addItem(QString::fromUtf8("6度带"));
    m_pLongitude = NewEdit(this, IDC_LONGITUDE);
    m_pPlusZone = NewCheck(this, IDC_PLUS_ZONE, "+带号");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("带号"), this), 0, 0);
    grid->addWidget(m_pZone, 0, 1);
    grid->addWidget(m_pPlus500km, 0, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("中央子午线"), this), 1, 0);
    grid->addWidget(m_pCentralMeridian, 1, 1);
    grid->addWidget(m_pZoneWidth, 1, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("经度"), this), 2, 0);
    grid->addWidget(m_pLongitude, 2, 1);
    grid->addWidget(m_pPlusZone, 2, 2);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* compute = buttons->addButton(QString::fromUtf8("计算"), QDialogButtonBox::ActionRole);
    compute->setObjectName(ControlName(ID_COMPUTE));
    QPushButton* ok = buttons->addButton(QString::fromUtf8("确定"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(ControlName(IDOK));
    QPushButton* cancel = buttons->addButton(QString::fromUtf8("取消"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(ControlName(IDCANCEL));
    connect(compute, &QPushButton::clicked, this, [this] { OnCommand(ID_COMPUTE); });
    connect(ok, &QPushButton::clicked, this, [this] { OnCommand(IDOK); });
    connect(cancel, &QPushButton::clicked, this, [this] { OnCommand(IDCANCEL); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

CDlgProjZone::~CDlgProjZone() = default;

BOOL CDlgProjZone::OnInitDialog()
{
    CString key;
    // Slot 1 reads "utm84_1". OnOK builds the same key, so both formats have to change together.
    key.Format("utm84_%d", m_nSlot);
    m_nZone = theRegFile ? int(theRegFile->GetLong(key, DEFAULT_ZONE)) : DEFAULT_ZONE;
    m_pPlus500km->setEnabled(false);
    m_pPlusZone->setEnabled(false);
    m_pCentralMeridian->setEnabled(false);
    m_pZoneWidth->setEnabled(false);
    // Replaces the width taken from the profile: ComputeZone works with six-degree zones, and the
    // box is disabled, so OnOK stores this row.
    m_nZoneWidth = SIX_DEGREE_ROW;
    DoDataExchange(false);
    return TRUE;
}

bool CDlgProjZone::DoDataExchange(bool save)
{
    if (!save) {
        CString text;
        text.Format("%d", m_nZone);
        geodex::SetFieldText(m_pZone, text);
        m_pPlus500km->setChecked(m_bPlus500km);
        geodex::SetFieldText(m_pCentralMeridian, geodex::FloatText(m_fCentralMeridian));
        m_pZoneWidth->setCurrentIndex(m_nZoneWidth);
        geodex::SetFieldText(m_pLongitude, geodex::FloatText(m_fLongitude));
        m_pPlusZone->setChecked(m_bPlusZone);
        return true;
    }
    CDataExchange dx(true);
    // Any integer is let through here, so that a compute can replace a zone that is out of range;
    // OnOK applies the real limits.
    dx.Int(m_pZone, m_nZone, INT_MIN, INT_MAX);
    dx.Float(m_pCentralMeridian, m_fCentralMeridian, -FLT_MAX, FLT_MAX);
    dx.Float(m_pLongitude, m_fLongitude, -180.0f, 180.0f);
    // The boxes are read only after all three numbers have been accepted.
    if (dx.Failed())
        return false;
    m_bPlus500km = m_pPlus500km->isChecked();
    m_nZoneWidth = m_pZoneWidth->currentIndex();
    m_bPlusZone = m_pPlusZone->isChecked();
    return true;
}

BOOL CDlgProjZone::OnCommand(UINT id)
{
    if (id == ID_COMPUTE) {
        OnCompute();
        return TRUE;
    }
    return CDialogEx::OnCommand(id);
}

void CDlgProjZone::ComputeZone(float longitude, int& zone, float& centralMeridian)
{
    // Rounds longitude / 6 up. For 121 the cut gives 20, the test raises it to 21, and the
    // meridian is 21 * 6 - 3 = 123. For -75 cutting -12.5 towards zero already rounds up to -12,
    // which gives -75.
    int zone6 = int(longitude * ZONE_FACTOR);
    if (longitude > zone6 * 6)
        ++zone6;
    centralMeridian = float(zone6 * 6 - 3);

    // Counts six-degree zones from -180 and rounds up, so 121 gives 50.17 and zone 51. The cast to
    // double matters on a border: at 120 the product is about 50.0000015 and still rises to 51,
    // while in float it would collapse to 50.
    const double utm = double(longitude + 180.0f) * ZONE_FACTOR;
    zone = int(utm);
    if (utm > zone)
        ++zone;
    // Longitude -180 gives 0 and 180 gives 61: neither is a UTM zone.
    zone = std::clamp(zone, FIRST_UTM_ZONE, LAST_UTM_ZONE);
}

void CDlgProjZone::OnCompute()
{
    if (!DoDataExchange(true))
        return;
    ComputeZone(m_fLongitude, m_nZone, m_fCentralMeridian);
    // The result has to go back into the fields, because OnOK reads the fields and not the
    // members.
    DoDataExchange(false);
}

void CDlgProjZone::OnOK()
{
    if (!DoDataExchange(true))
        return;
    // A zone outside 1..60 makes every later conversion fail without a word.
    CDataExchange dx(true);
    // Reads the zone a second time with its limits: 61 passes DoDataExchange but stops here, with
    // the dialog still open and nothing stored.
    if (!dx.Int(m_pZone, m_nZone, FIRST_UTM_ZONE, LAST_UTM_ZONE))
        return;
    if (theRegFile) {
        theRegFile->SetFloat("PrjLng", m_fLongitude);
        theRegFile->SetLong("PrjZnt", m_nZoneWidth);
        CString key;
        key.Format("utm84_%d", m_nSlot);
        theRegFile->SetLong(key, m_nZone);
    }
    EndDialog(IDOK);
}
