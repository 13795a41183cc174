/*
 * Lets the user enter a position as decimal degrees or as degrees, minutes, seconds and
 * hundredths, and keeps both forms in step during typing. Each edit of a coordinate field reads
 * the fields into the members without a message, converts the edited form into the other and
 * writes back all fields but the one in use. CDlgCoordLevel adds a level with copy and paste.
 * CoordInput runs that dialog and hands the decimal values back after OK.
 */
#include "geodex/DlgCoordInput.h"

#include "basekit/FileUtil.h"
#include "geodex/DataExchange.h"
#include "win/MessageBox.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <cctype>
#include <cmath>
#include <cstdlib>

using geodex::CDataExchange;

namespace {

// The single-precision values of 1/60 and 1/3600.
constexpr float MINUTE_FACTOR = 0.016666668f;
constexpr float SECOND_FACTOR = 0.00027777778f;

constexpr const char* CAPTION_LEVEL = "坐标定位";
constexpr const char* TEXT_COPIED = "坐标已复制到剪贴板";
constexpr const char* MENU_COPY = "复制";
constexpr const char* MENU_PASTE = "粘贴";

constexpr int LATITUDE_LIMIT = 90;
constexpr int LONGITUDE_LIMIT = 180;
constexpr UINT MINUTE_LIMIT = 59;
constexpr UINT HUNDREDTH_LIMIT = 99;
constexpr float LEVEL_LOW = 1;
constexpr float LEVEL_HIGH = 26;

void SkipSpaces(const char*& p)
{
    // The cast matters: isspace is undefined for negative values, which bytes above 127 have where
    // char is signed.
    while (*p && std::isspace(static_cast<unsigned char>(*p)))
        ++p;
}

// A number as "%f" reads it: leading white space, then the number.
bool ReadNumber(const char*& p, double& value)
{
    SkipSpaces(p);
    const char* end = p;
    const double v = ParseDoubleC(p, &end);
    // An end still at p means that no number was there; value then keeps its old content.
    if (end == p)
        return false;
    value = v;
    p = end;
    return true;
}

} // namespace

CDlgCoordInput::CDlgCoordInput(UINT templateId, QWidget* parent) : CDialogEx(templateId, parent)
{
    auto* layout = new QVBoxLayout(this);
    m_pGrid = new QGridLayout;
    layout->addLayout(m_pGrid);

    static constexpr const char* UNITS[] = {"", "°", "'", ".", "\""};
    const struct {
        const char* name;
        UINT first;
    } axes[] = {{"纬度", IDC_LATITUDE}, {"经度", IDC_LONGITUDE}};
    for (int row = 0; row < 2; ++row) {
        m_pGrid->addWidget(new QLabel(QString::fromUtf8(axes[row].name), this), row, 0);
        for (int i = 0; i < 5; ++i) {
            // The ids of an axis must be consecutive: the decimal field, then degrees, minutes,
            // seconds and hundredths, in step with UNITS. Edits take the odd columns 1 to 9, and
            // each unit label goes into the even column after its edit.
            QLineEdit* edit = AddEdit(axes[row].first + UINT(i), row, 1 + 2 * i);
            edit->setMaximumWidth(i == 0 ? 140 : 48);
            if (*UNITS[i])
                m_pGrid->addWidget(new QLabel(QString::fromUtf8(UNITS[i]), this), row, 2 + 2 * i);
        }
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("确定"));
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8("取消"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    // Both buttons go through OnCommand with their ids, the same entry the context menu uses.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnCommand(IDOK); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCommand(IDCANCEL); });
    layout->addWidget(buttons);
}

CDlgCoordInput::~CDlgCoordInput() = default;

QLineEdit* CDlgCoordInput::AddEdit(UINT id, int row, int column)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(ControlName(id));
    m_pGrid->addWidget(edit, row, column);
    // The dialog owns the edit as its Qt parent; the map only finds it by id.
    m_edits[id] = edit;
    // Only the user's typing: the dialog's own updates must not come back here.
    connect(edit, &QLineEdit::textEdited, this, [this, id] { OnFieldEdited(id); });
    return edit;
}

QLineEdit* CDlgCoordInput::Edit(UINT id) const
{
    const auto found = m_edits.find(id);
    // Null for an unknown id: the read functions then fail, and SetFieldText does nothing.
    return found == m_edits.end() ? nullptr : found->second;
}

void CDlgCoordInput::OnFieldEdited(UINT id)
{
    if (id == IDC_LATITUDE)
        OnChangeLatitude();
    else if (id == IDC_LONGITUDE)
        OnChangeLongitude();
    else if (id >= IDC_LAT_DEGREES && id <= IDC_LAT_HUNDREDTHS)
        OnChangeLatitudeSub(id);
    else if (id >= IDC_LNG_DEGREES && id <= IDC_LNG_HUNDREDTHS)
        OnChangeLongitudeSub(id);
}

void CDlgCoordInput::DFM_Decimal(double& out, bool negative, int degrees, UINT minutes, UINT seconds,
                                 UINT hundredths)
{
    const double x = (hundredths * 0.01 + seconds) * SECOND_FACTOR;
    // The flag is needed when degrees is 0, which cannot carry a sign: negative with 0 degrees 30
    // minutes gives about -0.5. Minutes and seconds always lead away from zero, so -12 degrees 30
    // minutes gives about -12.5, not -11.5.
    if (degrees < 0 || negative)
        out = -std::abs(degrees) - minutes * MINUTE_FACTOR - x;
    else
        out = degrees + minutes * MINUTE_FACTOR + x;
}

void CDlgCoordInput::Decimal_DFM(double value, bool& negative, int& degrees, UINT& minutes, UINT& seconds,
                                 UINT& hundredths)
{
    negative = value < 0;
    // Each step truncates and passes on the remainder. For -12.5078125 degrees is -12 and f is
    // 0.5078125 * 60 = 30.46875, so minutes is 30; 0.46875 * 60 = 28.125 gives 28 seconds, and
    // 0.125 * 100 gives 12 hundredths. The sign survives in negative and degrees alone.
    degrees = int(value);
    double f = std::fabs(value - degrees) * 60;
    minutes = UINT(f);
    f = (f - minutes) * 60;
    seconds = UINT(f);
    hundredths = UINT((f - seconds) * 100);
}

// For positions that come from outside the fields: the caller's at the start, and a pasted one.
void CDlgCoordInput::SplitDecimals()
{
    Decimal_DFM(m_dLatitude, m_bLatNegative, m_nLatDegrees, m_nLatMinutes, m_nLatSeconds, m_nLatHundredths);
    Decimal_DFM(m_dLongitude, m_bLngNegative, m_nLngDegrees, m_nLngMinutes, m_nLngSeconds, m_nLngHundredths);
}

void CDlgCoordInput::ExchangeDegrees(bool save, UINT id, int& degrees, bool& negative, int limit, CDataExchange& dx)
{
    QLineEdit* edit = Edit(id);
    if (save) {
        int value = 0;
        if (dx.Int(edit, value, -limit, limit)) {
            degrees = value;
            // The text "-0" reads as the integer 0, so the sign is also taken from the text;
            // otherwise -0 degrees 30 minutes would become +0.5.
            negative = value < 0 || edit->text().trimmed().startsWith('-');
        }
    } else if (int(id) != m_nEditing) {
        CString text;
        // Formatting the integer 0 would drop the minus sign, and the next read would then make
        // the coordinate positive.
        if (negative && degrees == 0)
            text = "-0";
        else
            text.Format("%d", degrees);
        geodex::SetFieldText(edit, text);
    }
}

// With save, moves the fields into the members, otherwise the members into the fields. A failed
// read does not undo the earlier ones: members before the bad field already hold new values, those
// from it on keep their old ones.
bool CDlgCoordInput::DoDataExchange(bool save, bool report)
{
    CDataExchange dx(report);
    const auto decimal = [&](UINT id, double& value, int limit) {
        // The result can be dropped because dx remembers the failure for the return value below.
        if (save)
            dx.Double(Edit(id), value, -limit, limit);
        else if (int(id) != m_nEditing)
            geodex::SetFieldText(Edit(id), geodex::DoubleText(value));
    };
    const auto part = [&](UINT id, UINT& value, UINT limit) {
        if (save) {
            dx.UInt(Edit(id), value, 0, limit);
        } else if (int(id) != m_nEditing) {
            CString text;
            text.Format("%u", value);
            geodex::SetFieldText(Edit(id), text);
        }
    };

    decimal(IDC_LATITUDE, m_dLatitude, LATITUDE_LIMIT);
    ExchangeDegrees(save, IDC_LAT_DEGREES, m_nLatDegrees, m_bLatNegative, LATITUDE_LIMIT, dx);
    part(IDC_LAT_MINUTES, m_nLatMinutes, MINUTE_LIMIT);
    part(IDC_LAT_SECONDS, m_nLatSeconds, MINUTE_LIMIT);
    part(IDC_LAT_HUNDREDTHS, m_nLatHundredths, HUNDREDTH_LIMIT);
    decimal(IDC_LONGITUDE, m_dLongitude, LONGITUDE_LIMIT);
    ExchangeDegrees(save, IDC_LNG_DEGREES, m_nLngDegrees, m_bLngNegative, LONGITUDE_LIMIT, dx);
    part(IDC_LNG_MINUTES, m_nLngMinutes, MINUTE_LIMIT);
    part(IDC_LNG_SECONDS, m_nLngSeconds, MINUTE_LIMIT);
    part(IDC_LNG_HUNDREDTHS, m_nLngHundredths, HUNDREDTH_LIMIT);
    return !dx.Failed();
}

BOOL CDlgCoordInput::UpdateData(BOOL save)
{
    // Reading through here, as OK and Copy do, reports a bad field; the change handlers call
    // DoDataExchange directly to stay silent.
    return DoDataExchange(save, save) ? TRUE : FALSE;
}

BOOL CDlgCoordInput::OnInitDialog()
{
    // The caller has set only the decimal values, so the parts must be derived before the fields
    // are filled.
    SplitDecimals();
    UpdateData(FALSE);
    return TRUE;
}

void CDlgCoordInput::OnOK()
{
    // A bad field keeps the dialog open, with the focus on that field.
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDlgCoordInput::OnChangeLatitude()
{
    // Unfinished text such as a lone "-" fails here, and the other fields stay as they are until
    // the text is a number again.
    if (!DoDataExchange(true, false)) {
        Edit(IDC_LATITUDE)->setFocus();
        return;
    }
    // Must follow the read, which has just loaded the parts from their fields, still those of the
    // previous latitude.
    Decimal_DFM(m_dLatitude, m_bLatNegative, m_nLatDegrees, m_nLatMinutes, m_nLatSeconds, m_nLatHundredths);
    // Spares this field from the write below. Otherwise typing "12." would be turned back into
    // "12" at once, and no decimals could be entered.
    m_nEditing = IDC_LATITUDE;
    DoDataExchange(false, false);
    // Zero stands for no field, so a later UpdateData(FALSE) fills them all again.
    m_nEditing = 0;
}

void CDlgCoordInput::OnChangeLongitude()
{
    if (!DoDataExchange(true, false)) {
        Edit(IDC_LONGITUDE)->setFocus();
        return;
    }
    // As for the latitude, this replaces the old parts that the read has loaded.
    Decimal_DFM(m_dLongitude, m_bLngNegative, m_nLngDegrees, m_nLngMinutes, m_nLngSeconds, m_nLngHundredths);
    m_nEditing = IDC_LONGITUDE;
    DoDataExchange(false, false);
    m_nEditing = 0;
}

void CDlgCoordInput::OnChangeLatitudeSub(UINT id)
{
    if (!DoDataExchange(true, false)) {
        Edit(id)->setFocus();
        return;
    }
    // The other direction: the read has loaded the old decimal, and the parts now replace it. The
    // sign flag was set by ExchangeDegrees during the same read.
    DFM_Decimal(m_dLatitude, m_bLatNegative, m_nLatDegrees, m_nLatMinutes, m_nLatSeconds, m_nLatHundredths);
    m_nEditing = int(id);
    DoDataExchange(false, false);
    m_nEditing = 0;
}

void CDlgCoordInput::OnChangeLongitudeSub(UINT id)
{
    if (!DoDataExchange(true, false)) {
        Edit(id)->setFocus();
        return;
    }
    DFM_Decimal(m_dLongitude, m_bLngNegative, m_nLngDegrees, m_nLngMinutes, m_nLngSeconds, m_nLngHundredths);
    // Only the edited part is spared; the decimal field and the other parts are rewritten.
    m_nEditing = int(id);
    DoDataExchange(false, false);
    m_nEditing = 0;
}

// ---------------------------------------------------------------------------

CDlgCoordLevel::CDlgCoordLevel(QWidget* parent) : CDlgCoordInput(IDD, parent)
{
    setWindowTitle(QString::fromUtf8(CAPTION_LEVEL));
    // Row 2 follows the two axis rows, which the base constructor has already put into m_pGrid.
    m_pGrid->addWidget(new QLabel(QString::fromUtf8("显示级别"), this), 2, 0);
    AddEdit(IDC_LEVEL, 2, 1)->setMaximumWidth(140);
}

CDlgCoordLevel::~CDlgCoordLevel() = default;

BOOL CDlgCoordLevel::OnInitDialog()
{
    CDlgCoordInput::OnInitDialog();
    // Zero moves the dialog to the mouse cursor; other values leave its position alone.
    if (m_nKeepPlace == 0)
        move(QCursor::pos());
    return TRUE;
}

bool CDlgCoordLevel::DoDataExchange(bool save, bool report)
{
    // Must end the pass on failure: the base uses its own CDataExchange, so the one below would
    // not know of the failure and could show a second message.
    if (!CDlgCoordInput::DoDataExchange(save, report))
        return false;
    CDataExchange dx(report);
    if (save)
        dx.Float(Edit(IDC_LEVEL), m_fLevel, LEVEL_LOW, LEVEL_HIGH);
    else if (m_nEditing != int(IDC_LEVEL))
        geodex::SetFieldText(Edit(IDC_LEVEL), geodex::FloatText(m_fLevel));
    return !dx.Failed();
}

BOOL CDlgCoordLevel::OnCommand(UINT id)
{
    if (id == ID_EDIT_COPY) {
        OnCopy();
        return TRUE;
    }
    if (id == ID_EDIT_PASTE) {
        OnPaste();
        return TRUE;
    }
    // Other ids, OK and Cancel among them, belong to the base.
    return CDlgCoordInput::OnCommand(id);
}

void CDlgCoordLevel::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    QAction* copy = menu.addAction(QString::fromUtf8(MENU_COPY));
    copy->setData(ID_EDIT_COPY);
    QAction* paste = menu.addAction(QString::fromUtf8(MENU_PASTE));
    paste->setData(ID_EDIT_PASTE);
    // exec returns null when the menu is closed without a choice.
    if (QAction* chosen = menu.exec(event->globalPos()))
        OnCommand(chosen->data().toUInt());
}

void CDlgCoordLevel::OnCopy()
{
    // Reads the fields first, so the copy holds what the user sees and invalid input is reported
    // instead of copied.
    if (!UpdateData(TRUE))
        return;
    // Longitude comes first, the order in which ParseCoordText reads.
    CString text = FloatToString(m_dLongitude);
    text += ",";
    text += FloatToString(m_dLatitude);
    text += ",";
    text += FloatToString(m_fLevel);
    CopyTextToClipboard(text);
    AfxMessageBox(TEXT_COPIED);
}

void CDlgCoordLevel::OnPaste()
{
    const CString text = GetTextFromClipboard();
    if (text.IsEmpty())
        return;
    // A failed parse leaves all three values untouched, so unsuitable clipboard text changes
    // nothing in the dialog.
    if (!ParseCoordText(text, m_dLongitude, m_dLatitude, m_fLevel))
        return;
    // The parts still belong to the old position and would be shown beside the new decimals.
    SplitDecimals();
    UpdateData(FALSE);
}

BOOL CDlgCoordLevel::ParseCoordText(const char* text, double& longitude, double& latitude, float& level)
{
    if (!text)
        return FALSE;
    // The forms "%f, %f, %f" and "%f, %f": each comma right after its number.
    const char* p = text;
    // Kept in locals so that a failure at the second number leaves the caller's longitude as it
    // was.
    double lng = 0, lat = 0, lvl = 0;
    // Spaces may stand before a number but not before a comma: "116.5, 39.9" passes and "116.5
    // ,39.9" fails.
    if (!ReadNumber(p, lng) || *p++ != ',' || !ReadNumber(p, lat))
        return FALSE;
    // A missing or unreadable third number is no error: "116.5,39.9,x" succeeds with the default
    // level. Text after the last number read is ignored.
    if (*p == ',' && ReadNumber(++p, lvl))
        level = float(lvl);
    else
        level = DEFAULT_PASTE_LEVEL;
    longitude = lng;
    latitude = lat;
    return TRUE;
}

// Takes and returns x as longitude, y as latitude and z as level. The result is 1 after OK;
// otherwise it is 0 and position is unchanged.
int CoordInput(CVec3Temp<double>& position, int keepPlace)
{
    // Declared before dlg, so it is destroyed after it and covers the dialog's whole life.
    CResourceScope resources(geodex::ResourceHandle());
    CDlgCoordLevel dlg;
    dlg.m_dLongitude = position.x;
    dlg.m_dLatitude = position.y;
    dlg.m_fLevel = float(position.z);
    dlg.m_nKeepPlace = keepPlace;
    if (dlg.DoModal() != IDOK)
        return 0;
    position.x = dlg.m_dLongitude;
    position.y = dlg.m_dLatitude;
    // The level has passed through a field with 6 digits, so a z of 12.345678 comes back as about
    // 12.3457 even if the user changed nothing.
    position.z = dlg.m_fLevel;
    return 1;
}
