/*
 * Shows a part of theOption in combo boxes, check boxes and one number field, and writes it back
 * on OK. The constructor only builds the widgets; OnInitDialog copies the options in, and OnOK
 * copies them out after the frame rate has been parsed. ShowIndex and TakeIndex work as a pair, so
 * that a stored choice the lists do not know survives opening and closing. Without theOption the
 * dialog still opens and closes, but shows and stores nothing.
 */
#include "app/dialogs/DlgDisplayOptions.h"

#include "geodex/DataExchange.h"
#include "opt/Option.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <climits>
#include <initializer_list>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// The position of an item is the number stored in the option, so new items belong at the end:
// putting one before "png" in the snapshot formats would make a stored 1 mean something else.
QComboBox* Combo(QWidget* parent, UINT id, std::initializer_list<const char*> items)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(ControlName(id));
    for (const char* item : items)
        combo->addItem(Q(item));
    return combo;
}

QCheckBox* Check(QWidget* parent, UINT id, const char* text)
{
    auto* check = new QCheckBox(Q(text), parent);
    check->setObjectName(ControlName(id));
    return check;
}

// A stored index outside the items shows no item and is kept as it was.
void ShowIndex(QComboBox* combo, int index) { combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1); }
// The counterpart of ShowIndex: -1 means that no item was chosen, and the option keeps its value.
// With the five snapshot formats a stored 7 shows nothing, and OK leaves it at 7 unless the user
// picks an item.
void TakeIndex(QComboBox* combo, int& index)
{
    if (combo->currentIndex() >= 0)
        index = combo->currentIndex();
}

} // namespace

CDlgDisplayOptions::CDlgDisplayOptions(QWidget* parent) : CDialogEx(IDD, parent)
{
    setWindowTitle(Q("显示选项"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_distance = Combo(this, IDC_DISTANCE, {"椭球面距离", "平面距离(西安80, 3度带)"});
    form->addRow(Q("距离计算:"), m_distance);
    m_logo = Check(this, IDC_LOGO, "显示标志");
    form->addRow(m_logo);
    m_layerTitle = Check(this, IDC_LAYER_TITLE, "标题栏显示图层名称");
    form->addRow(m_layerTitle);
    m_snapFormat = Combo(this, IDC_SNAP_FORMAT, {"jpg", "png", "bmp", "tif", "gif"});
    form->addRow(Q("截图格式:"), m_snapFormat);
    m_snapWindow = Check(this, IDC_SNAP_WINDOW, "截取整个窗口");
    form->addRow(m_snapWindow);
    m_snapCursor = Check(this, IDC_SNAP_CURSOR, "截取鼠标");
    form->addRow(m_snapCursor);
    m_viewChoice = Combo(this, IDC_VIEW_CHOICE, {"方式 0", "方式 1", "方式 2"});
    form->addRow(Q("等高线视图:"), m_viewChoice);
    m_videoFormat = Combo(this, IDC_VIDEO_FORMAT, {"avi", "wmv"});
    form->addRow(Q("录像格式:"), m_videoFormat);
    m_frameRate = new QLineEdit(this);
    m_frameRate->setObjectName(ControlName(IDC_FRAME_RATE));
    form->addRow(Q("录像帧率:"), m_frameRate);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    layout->addWidget(buttons);
}

BOOL CDlgDisplayOptions::OnInitDialog()
{
    // Without options the widgets keep the state the constructor gave them.
    if (!theOption)
        return TRUE;
    const COption& o = *theOption;
    ShowIndex(m_distance, o.m_nDistanceMethod);
    m_logo->setChecked(o.m_bShowLogo != 0);
    m_layerTitle->setChecked(o.m_bLayerNameInTitle != 0);
    ShowIndex(m_snapFormat, o.m_Snapshot.m_nFormat);
    m_snapWindow->setChecked(o.m_Snapshot.m_bWholeWindow != 0);
    m_snapCursor->setChecked(o.m_Snapshot.m_bCursor != 0);
    ShowIndex(m_viewChoice, o.m_ContourOutput.m_nViewChoice);
    ShowIndex(m_videoFormat, o.m_Snapshot.m_nVideoFormat);
    m_frameRate->setText(QString::number(o.m_Snapshot.m_nFrameRate));
    return TRUE;
}

void CDlgDisplayOptions::OnOK()
{
    if (!theOption) {
        EndDialog(IDOK);
        return;
    }
    COption& o = *theOption;
    geodex::CDataExchange dx(true);
    // The rate is the one field that can be refused, so it is parsed before anything is written:
    // after a refusal theOption is untouched and the dialog stays open. It goes into the option
    // with the rest below.
    int rate = o.m_Snapshot.m_nFrameRate;
    if (!dx.Int(m_frameRate, rate, INT_MIN, INT_MAX))
        return;
    TakeIndex(m_distance, o.m_nDistanceMethod);
    o.m_bShowLogo = m_logo->isChecked() ? 1 : 0;
    o.m_bLayerNameInTitle = m_layerTitle->isChecked() ? 1 : 0;
    TakeIndex(m_snapFormat, o.m_Snapshot.m_nFormat);
    o.m_Snapshot.m_bWholeWindow = m_snapWindow->isChecked() ? 1 : 0;
    o.m_Snapshot.m_bCursor = m_snapCursor->isChecked() ? 1 : 0;
    TakeIndex(m_viewChoice, o.m_ContourOutput.m_nViewChoice);
    TakeIndex(m_videoFormat, o.m_Snapshot.m_nVideoFormat);
    o.m_Snapshot.m_nFrameRate = rate;
    EndDialog(IDOK);
}
