/*
 * Edits one satellite record in a modal dialog: the constructor fills the widgets from the record,
 * and only accept writes back to it. A paste is parsed into a scratch object, held in m_pasted and
 * shown in the read-only fields, so leaving by any way other than OK drops it. The record is
 * borrowed, not owned, and must outlive the dialog. With a null record the widgets are not filled,
 * and neither paste nor OK writes anything.
 */
#include "orbitrack/DlgOrbit.h"

#include "orbitrack/SGP.h"
#include "orbitrack/SGP_Time.h"

#include "basekit/FileUtil.h"
#include "paintkit/StcColor.h"
#include "paintkit/StcPathImage.h"
#include "win/MessageBox.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
constexpr int IDOK_BUTTON = 1;
constexpr int IDCANCEL_BUTTON = 2;

QString FloatText(double value)
{
    // The float fields show single precision values, as they are kept.
    CString text;
    // %g keeps six significant digits, so 247.4627 is shown as 247.463.
    text.Format("%g", double(float(value)));
    return QString::fromUtf8(text.GetString());
}

// The parent owns the field. The decimal id becomes the object name, so the epoch field is found
// as "1347".
QLineEdit* MakeDisplayField(QWidget* parent, int id)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(QString::number(id));
    field->setReadOnly(true);
    return field;
}
} // namespace

// Parses into a local CSGP and copies the elements out only on success, so a refused text leaves
// pasted untouched.
bool ParseOrbitPaste(const CString& clipboard, const CTLE& record, CTLE& pasted, CString& error)
{
    error.Empty();
    CString text = clipboard;
    // Leading blanks and line breaks go first, so that the test for '1' sees the first real
    // character and text[0] is not read from an empty string.
    text.TrimLeft();
    if (text.IsEmpty())
        return false;
    if (text[0] == '1')
        text = record.m_strName + "\n" + text;
    CSGP parsed;
    if (!parsed.SetTleData(text)) {
        error = parsed.GetParseError();
        return false;
    }
    pasted.CloneTLE(&parsed);
    return true;
}

CDlgOrbit::CDlgOrbit(CTLE* record, QWidget* parent) : QDialog(parent), m_pRecord(record)
{
    setObjectName(QString::number(IDD));
    setWindowTitle(QString::fromUtf8("星体设置"));

    m_pIcon = new CStcPathImage(this, IDC_ICON);
    m_pIcon->setObjectName(QString::number(IDC_ICON));
    m_pIcon->setMinimumSize(48, 48);
    m_pColor = new CStcColor(this, IDC_COLOR);
    m_pColor->setObjectName(QString::number(IDC_COLOR));
    m_pColor->setMinimumSize(48, 24);
    m_pName = new QLineEdit(this);
    m_pName->setObjectName(QString::number(IDC_NAME));
    m_pWidth = new QComboBox(this);
    m_pWidth->setObjectName(QString::number(IDC_WIDTH));
    // Items 0 to 10 in this order make the list index equal to the width; the code that loads and
    // stores the width relies on that.
    for (int i = 0; i <= 10; ++i)
        m_pWidth->addItem(QString::number(i));

    m_pCatalog = MakeDisplayField(this, IDC_CATALOG);
    m_pPerigee = MakeDisplayField(this, IDC_PERIGEE);
    m_pInclination = MakeDisplayField(this, IDC_INCLINATION);
    m_pMeanAnomaly = MakeDisplayField(this, IDC_MEAN_ANOMALY);
    m_pPeriod = MakeDisplayField(this, IDC_PERIOD);
    m_pRaan = MakeDisplayField(this, IDC_RAAN);
    m_pEpoch = MakeDisplayField(this, IDC_EPOCH);
    m_pEccentricity = MakeDisplayField(this, IDC_ECCENTRICITY);

    m_pPaste = new QPushButton(QString::fromUtf8("粘贴"), this);
    m_pPaste->setObjectName(QString::number(IDC_PASTE));
    auto* ok = new QPushButton(QString::fromUtf8("确定"), this);
    ok->setObjectName(QString::number(IDOK_BUTTON));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("取消"), this);
    cancel->setObjectName(QString::number(IDCANCEL_BUTTON));

    auto* grid = new QGridLayout;
    auto label = [this](const char* text) { return new QLabel(QString::fromUtf8(text), this); };
    grid->addWidget(label("名称"), 0, 0);
    grid->addWidget(m_pName, 0, 1, 1, 3);
    grid->addWidget(label("编号"), 1, 0);
    grid->addWidget(m_pCatalog, 1, 1);
    grid->addWidget(label("偏心率"), 1, 2);
    grid->addWidget(m_pEccentricity, 1, 3);
    grid->addWidget(label("倾角"), 2, 0);
    grid->addWidget(m_pInclination, 2, 1);
    grid->addWidget(label("升交点"), 2, 2);
    grid->addWidget(m_pRaan, 2, 3);
    grid->addWidget(label("近地点"), 3, 0);
    grid->addWidget(m_pPerigee, 3, 1);
    grid->addWidget(label("平近点"), 3, 2);
    grid->addWidget(m_pMeanAnomaly, 3, 3);
    grid->addWidget(label("角速度"), 4, 0);
    grid->addWidget(m_pPeriod, 4, 1);
    grid->addWidget(label("历元"), 4, 2);
    grid->addWidget(m_pEpoch, 4, 3);
    grid->addWidget(label("颜色"), 5, 0);
    grid->addWidget(m_pColor, 5, 1);
    grid->addWidget(label("线宽"), 5, 2);
    grid->addWidget(m_pWidth, 5, 3);
    grid->addWidget(label("图标"), 6, 0);
    grid->addWidget(m_pIcon, 6, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pPaste);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    // Created on the dialog itself, this layout takes ownership of the grid and the button row
    // when they are added.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    connect(m_pPaste, &QPushButton::clicked, this, &CDlgOrbit::OnPaste);
    // OK runs the override that writes the record; Cancel runs QDialog's own reject, which knows
    // nothing of the record.
    connect(ok, &QPushButton::clicked, this, &CDlgOrbit::accept);
    connect(cancel, &QPushButton::clicked, this, &CDlgOrbit::reject);

    if (m_pRecord) {
        m_pName->setText(QString::fromUtf8(m_pRecord->m_strName.GetString()));
        // A width outside the list moves to the nearest end: 15 selects 10, and OK then stores 10.
        m_pWidth->setCurrentIndex(std::clamp(m_pRecord->m_nWidth, 0, 10));
        // Opaque colours are negative as int; the cast to unsigned keeps their 32 bits.
        m_pColor->SetColor(Gdiplus::Color(Gdiplus::ARGB(unsigned(m_pRecord->m_nColor))));
        m_pIcon->Load(m_pRecord->m_strIconPath);
        ShowElements(*m_pRecord);
    }
}

CDlgOrbit::~CDlgOrbit() = default;

CString CDlgOrbit::EpochText(double epoch)
{
    int year, month, day, hour, minute, second;
    CSGP_Time::TimeNORAD(epoch, year, month, day, hour, minute, second);
    CString text;
    // Nothing is padded: 03:07:09 on 5 January 2024 reads "2024-1-5 3:7:9".
    text.Format("%d-%d-%d %d:%d:%d", year, month, day, hour, minute, second);
    return text;
}

// Angles are kept in radians and shown in degrees. Name, colour, width and icon are left alone, so
// a paste does not disturb what the user has set there.
void CDlgOrbit::ShowElements(const CTLE& tle)
{
    m_pCatalog->setText(QString::number(tle.m_nCatalog));
    m_pPerigee->setText(FloatText(tle.m_dArgPerigee * kDegreesPerRadian));
    m_pInclination->setText(FloatText(tle.m_dInclination * kDegreesPerRadian));
    m_pMeanAnomaly->setText(FloatText(tle.m_dMeanAnomaly * kDegreesPerRadian));
    // The motion is in radians per minute, so this is the period in minutes: 15.5 revolutions a
    // day give 92.9032. Zero or negative motion shows 0 instead of dividing.
    m_pPeriod->setText(FloatText(tle.m_dMeanMotion > 0.0 ? 2.0 * 3.14159265358979323846 / tle.m_dMeanMotion : 0.0));
    m_pRaan->setText(FloatText(tle.m_dRaan * kDegreesPerRadian));
    m_pEpoch->setText(QString::fromUtf8(EpochText(tle.m_dEpoch).GetString()));
    m_pEccentricity->setText(FloatText(tle.m_dEccentricity));
}

void CDlgOrbit::OnPaste()
{
    if (!m_pRecord)
        return;
    CTLE pasted;
    CString error;
    // An empty clipboard fails without a reason and is passed over silently; text that does not
    // parse brings up its reason.
    if (!ParseOrbitPaste(GetTextFromClipboard(), *m_pRecord, pasted, error)) {
        if (!error.IsEmpty())
            AfxMessageBox(error, MB_OK | MB_ICONWARNING);
        return;
    }
    // Kept until OK: Cancel leaves the record as it was.
    m_pasted = pasted;
    ShowElements(pasted);
    // One successful paste per dialog; a failed one returned above and leaves the button enabled
    // for another try.
    m_pPaste->setEnabled(false);
}

void CDlgOrbit::accept()
{
    if (m_pRecord) {
        // The clone must come first: the widgets' name, icon, colour and width then have the last
        // word over those of the pasted set, such as the random colour SetTleData draws.
        if (m_pasted)
            m_pRecord->CloneTLE(&*m_pasted);
        m_pRecord->m_strName = CString(m_pName->text().toUtf8().toStdString());
        m_pRecord->m_strIconPath = m_pIcon->m_strPath;
        m_pRecord->m_nColor = int(m_pColor->m_color.GetValue());
        m_pRecord->m_nWidth = m_pWidth->currentIndex();
    }
    // Closes the dialog with the Accepted result, which OrbitModify turns into 1.
    QDialog::accept();
}

int OrbitModify(CTLE* record)
{
    if (!record)
        return 0;
    CDlgOrbit dialog(record, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? 1 : 0;
}
