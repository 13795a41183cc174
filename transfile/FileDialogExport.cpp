/*
 * Adds rows of picture settings to a save dialog and carries their values from the profile to the
 * public fields, into the widgets and back. The constructor reads the profile and creates the
 * widgets, the caller may then change the fields, and OnInitDialog copies them into the widgets
 * when the dialog first shows. A change of file type or of the single-picture box runs through
 * ApplyTypeRules and ShowSingle, which keep m_bSingle, the box and the size row in step. OK ends
 * in OnFileNameOK, which checks the edits before it updates fields and profile.
 */
#include "transfile/FileDialogExport.h"

#include "basekit/FileFilter.h"
#include "geodex/DataExchange.h"
#include "opt/RegFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cstdlib>

namespace {

CString RememberedPicture()
{
    return theRegFile ? theRegFile->GetString("RctImgExp", "") : CString();
}

CString ExtensionOf(const CString& path)
{
    CString stem, ext;
    SplitFileExt(path, stem, ext);
    return ext;
}

QCheckBox* NewCheck(const char* text, UINT id, QWidget* parent)
{
    auto* box = new QCheckBox(QString::fromUtf8(text), parent);
    box->setObjectName(QString::number(id));
    return box;
}

QLineEdit* NewEdit(UINT id, QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    return edit;
}

QLabel* NewLabel(const char* text, QWidget* parent)
{
    return new QLabel(QString::fromUtf8(text), parent);
}

} // namespace

// The default extension and the order of the filters follow the remembered picture even when the
// caller passes a fileName, which replaces only the starting name. Widgets are created here but
// filled in OnInitDialog, because the caller sets the public fields in between.
CFileDialogExport::CFileDialogExport(unsigned templateId, const char* fileName, QWidget* parent)
    : CFileDialogEx(templateId, FALSE, ExtensionOf(RememberedPicture()), fileName ? CString(fileName) : RememberedPicture(),
                    6, GetSortFilter(RememberedPicture(), IMAGE_FILTER), parent)
{
    // int() cuts the fraction, so a missing ExpLW, read as 0.5, is offered as 0. Without a profile
    // the picture size and the delay keep the initial values of their members.
    if (theRegFile) {
        // The width is kept as a float but offered in whole kilometres.
        m_nLineWidth = int(theRegFile->GetFloat("ExpLW", 0.5f));
        m_nWidth = int(theRegFile->GetLong("ExpPgX", 19));
        m_nHeight = int(theRegFile->GetLong("ExpPgY", 27));
        m_dwDelay = uint32_t(theRegFile->GetLong("ExpDly", 100));
    } else {
        m_nLineWidth = 0;
    }

    m_checkProbe = NewCheck("探测", 1132, this);
    m_checkSingle = NewCheck(templateId == 215 ? "单图" : "全屏拼接", 1130, this);
    m_checkHollow = NewCheck("镂空", 1110, this);
    auto* checks = new QWidget(this);
    auto* row = new QHBoxLayout(checks);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_checkProbe);
    row->addWidget(m_checkSingle);
    row->addWidget(m_checkHollow);
    if (templateId == 215) {
        // Offered on opening when the caller enables it.
        m_checkFast = NewCheck("快速", 1109, this);
        row->addWidget(m_checkFast);
    }
    row->addStretch(1);
    AddRow(nullptr, checks);

    m_comboLevel = new QComboBox(this);
    m_comboLevel->setObjectName("1219");
    AddRow(NewLabel("输出级别", this), m_comboLevel);
    m_editWidth = NewEdit(1342, this);
    m_editHeight = NewEdit(1343, this);
    auto* size = new QWidget(this);
    auto* sizeRow = new QHBoxLayout(size);
    sizeRow->setContentsMargins(0, 0, 0, 0);
    sizeRow->addWidget(WithSpin(m_editWidth, &m_nMaxWidth));
    sizeRow->addWidget(NewLabel("×", this));
    sizeRow->addWidget(WithSpin(m_editHeight, &m_nMaxHeight));
    AddRow(NewLabel("图幅", this), size);
    m_editLineWidth = NewEdit(1394, this);
    AddRow(NewLabel("沿线宽度(km)", this), m_editLineWidth);
    m_editAltitude = NewEdit(1302, this);
    AddRow(NewLabel("视角高度(km)", this), m_editAltitude);
    m_editDelay = NewEdit(1314, this);
    AddRow(NewLabel("延迟时间(ms)", this), m_editDelay);

    connect(m_checkSingle, &QCheckBox::toggled, this, [this](bool on) {
        m_bSingle = on ? 1 : 0;
        ShowSingle();
    });
    // The signal reports later changes only; the type selected at the start is handled by the
    // ApplyTypeRules call in OnInitDialog.
    connect(this, &QFileDialog::filterSelected, this, [this] { ApplyTypeRules(); });
}

// Adding the edit to the layout makes the returned widget its parent. ShowSingle relies on this:
// it disables edit->parentWidget() and so greys the edit and both buttons together.
QWidget* CFileDialogExport::WithSpin(QLineEdit* edit, const int* upper)
{
    auto* pair = new QWidget(this);
    auto* layout = new QHBoxLayout(pair);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(edit);
    for (int delta : {1, -1}) {
        auto* button = new QToolButton(pair);
        button->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
        button->setAutoRepeat(true);
        button->setObjectName(edit->objectName() + (delta > 0 ? "+" : "-"));
        connect(button, &QToolButton::clicked, edit, [edit, upper, delta] {
            // The limit is read through the pointer at each click, so a maximum the caller sets
            // after construction still counts. The inner max keeps the range valid for std::clamp
            // when the limit is below 1. Text that is no integer reads as 0, so either button then
            // gives 1.
            const int value = std::clamp(edit->text().toInt() + delta, 1, std::max(1, *upper));
            edit->setText(QString::number(value));
        });
        layout->addWidget(button);
    }
    return pair;
}

CString CFileDialogExport::GetWorldExt(const CString& imageExt)
{
    static const struct {
        const char* image;
        const char* world;
    } kWorld[] = {{"bmp", "bmw"}, {"jpg", "jpw"}, {"gif", "gfw"}, {"tif", "tfw"}, {"png", "pnw"}};
    for (const auto& row : kWorld)
        if (imageExt == row.image)
            return row.world;
    return CString();
}

// With levels 0 to 5 offered, choosing 2 gives 5 - 2 = 3; with levels 1 to 5, choosing 2 gives 2.
int CFileDialogExport::ResultLevel(int lowest, int highest, int chosen)
{
    return lowest != 0 ? chosen : highest - chosen;
}

void CFileDialogExport::OnInitDialog()
{
    m_nHelpId = 10070;
    m_comboLevel->clear();
    // When m_nLevel exceeds m_nMaxLevel no item is added, and OnFileNameOK then leaves m_nLevel as
    // the caller set it.
    for (int level = m_nLevel; level <= m_nMaxLevel; ++level)
        m_comboLevel->addItem(QString::number(level));
    if (m_comboLevel->count() > 0)
        m_comboLevel->setCurrentIndex(0);
    m_bGeographic = 0;
    if (m_checkFast) {
        m_checkFast->setVisible(m_bEnableFast != 0);
        m_checkFast->setChecked(m_bFast != 0);
    }
    m_checkProbe->setChecked(m_bProbe != 0);
    m_checkHollow->setChecked(m_bHollow != 0);
    geodex::SetFieldText(m_editWidth, CString(std::to_string(m_nWidth).c_str()));
    geodex::SetFieldText(m_editHeight, CString(std::to_string(m_nHeight).c_str()));
    geodex::SetFieldText(m_editLineWidth, CString(std::to_string(m_nLineWidth).c_str()));
    geodex::SetFieldText(m_editAltitude, geodex::FloatText(m_fViewAltitude));
    geodex::SetFieldText(m_editDelay, CString(std::to_string(m_dwDelay).c_str()));
    m_editLineWidth->setEnabled(m_bEnableLineWidth != 0);
    ApplyTypeRules();
    ShowSingle();
}

void CFileDialogExport::ShowSingle()
{
    // Without the blocker a changed check state would emit toggled, whose handler calls this
    // method again.
    const QSignalBlocker block(m_checkSingle);
    m_checkSingle->setChecked(m_bSingle != 0);
    for (QLineEdit* edit : {m_editWidth, m_editHeight})
        edit->parentWidget()->setEnabled(m_bSingle == 0);
}

void CFileDialogExport::ApplyTypeRules()
{
    // A TIFF is always one picture. (The types with a settings dialog of
    // their own are not among the picture types offered here.)
    const CString type = GetCurrentExt();
    const bool tiff = type == "tif" || type == "tiff";
    // Leaving TIFF enables the box again but does not restore the earlier choice: m_bSingle stays
    // 1 until the user clears it.
    if (tiff)
        m_bSingle = 1;
    m_checkSingle->setEnabled(!tiff);
    ShowSingle();
}

bool CFileDialogExport::OnFileNameOK()
{
    using geodex::CDataExchange;
    CDataExchange dx(true);
    // The edits are read into copies, so a value that fails the check returns early with the
    // fields and the profile unchanged.
    int width = m_nWidth, height = m_nHeight, lineWidth = m_nLineWidth;
    float altitude = m_fViewAltitude;
    UINT delay = m_dwDelay;
    dx.Int(m_editWidth, width, 1, MAX_PICTURE_SIZE);
    dx.Int(m_editHeight, height, 1, MAX_PICTURE_SIZE);
    // A disabled line width is not read, so m_nLineWidth keeps its value and cannot block OK.
    if (m_bEnableLineWidth)
        dx.Int(m_editLineWidth, lineWidth, INT_MIN, INT_MAX);
    dx.Float(m_editAltitude, altitude, -FLT_MAX, FLT_MAX);
    dx.UInt(m_editDelay, delay, 0, UINT_MAX);
    if (dx.Failed())
        return false;
    m_nWidth = width;
    m_nHeight = height;
    m_nLineWidth = lineWidth;
    m_fViewAltitude = altitude;
    m_dwDelay = delay;
    m_bProbe = m_checkProbe->isChecked() ? 1 : 0;
    m_bHollow = m_checkHollow->isChecked() ? 1 : 0;
    m_bSingle = m_checkSingle->isChecked() ? 1 : 0;
    if (m_checkFast && m_bEnableFast)
        m_bFast = m_checkFast->isChecked() ? 1 : 0;
    m_bGeographic = 0;
    if (m_comboLevel->count() > 0)
        m_nLevel = ResultLevel(m_nLevel, m_nMaxLevel, m_comboLevel->currentText().toInt());
    if (theRegFile) {
        theRegFile->SetLong("ExpPgX", m_nWidth);
        theRegFile->SetLong("ExpPgY", m_nHeight);
        theRegFile->SetLong("ExpDly", long(m_dwDelay));
        // Stored as a float because the constructor reads this key with GetFloat.
        theRegFile->SetFloat("ExpLW", float(m_nLineWidth));
        theRegFile->SetString("RctImgExp", GetPathName());
    }
    return CFileDialogEx::OnFileNameOK();
}
