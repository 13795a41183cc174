/*
 * Writes bus-line display options straight into the caller's COptionBusline while the dialog is
 * open. The constructor copies the options and fills the check box and the two lists; OnInitDialog
 * fills the font and colour pickers. Changes come back by two routes, picker notices through event
 * and OnPickerChanged, and Qt signals through OnFieldChanged, and both end in RedrawMap. OnCancel
 * writes the copy back through the same pointer, so the option object must outlive the dialog.
 */
#include "app/panels/DlgBusStyle.h"

#include "paintkit/StcColor.h"
#include "paintkit/StcFont.h"
#include "planview/ChildView.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QString Q(const char* text) { return QString::fromUtf8(text); }

// Entry 0 is the word for none and entry i reads as i, so the list index is the stored value
// itself: index 3 means 3. The constructor and OnFieldChanged rely on this and convert nothing.
QComboBox* SizeList(QWidget* parent, UINT id)
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(ControlName(id));
    combo->addItem(Q("无"));
    for (int i = 1; i <= CDlgBusStyle::MAX_WIDTH; ++i)
        combo->addItem(QString::number(i));
    return combo;
}

} // namespace

// m_original is copied from *option in the initialiser list, before a control can write to it, so
// option must not be null.
CDlgBusStyle::CDlgBusStyle(COptionBusline* option, QWidget* parent)
    : CDialogEx(TEMPLATE_ID, parent), m_pOption(option), m_original(*option)
{
    setWindowTitle(Q("公交线路显示设置"));
    m_stcStation = new CStcColor(this, IDC_STATION_COLOR);
    m_stcStation->setObjectName(ControlName(IDC_STATION_COLOR));
    m_stcLine = new CStcColor(this, IDC_LINE_COLOR);
    m_stcLine->setObjectName(ControlName(IDC_LINE_COLOR));
    m_stcFont = new CStcFont(this, IDC_FONT);
    m_stcFont->setObjectName(ControlName(IDC_FONT));
    m_stcFont->setMinimumSize(160, 40);
    m_chkNames = new QCheckBox(Q("显示站名"), this);
    m_chkNames->setObjectName(ControlName(IDC_NAMES));
    m_cmbWidth = SizeList(this, IDC_LINE_WIDTH);
    m_cmbSize = SizeList(this, IDC_STATION_SIZE);
    for (QWidget* w : {m_stcStation, m_stcLine})
        w->setMinimumSize(40, 20);

    auto* group = new QGroupBox(Q("站名字体"), this);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(m_stcFont);
    groupLayout->addWidget(m_chkNames);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(Q("线色"), this), 0, 0);
    grid->addWidget(m_stcLine, 0, 1);
    grid->addWidget(new QLabel(Q("线粗"), this), 0, 2);
    grid->addWidget(m_cmbWidth, 0, 3);
    grid->addWidget(new QLabel(Q("点色"), this), 1, 0);
    grid->addWidget(m_stcStation, 1, 1);
    grid->addWidget(new QLabel(Q("点宽"), this), 1, 2);
    grid->addWidget(m_cmbSize, 1, 3);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    m_chkNames->setChecked(m_pOption->m_bShowNames != 0);
    // Stored values outside 0 to MAX_WIDTH are shown at the nearest end: 15 selects entry 10 and
    // -2 selects entry 0.
    m_cmbWidth->setCurrentIndex(std::clamp(m_pOption->m_nLineWidth, 0, MAX_WIDTH));
    m_cmbSize->setCurrentIndex(std::clamp(m_pOption->m_nStationSize, 0, MAX_WIDTH));
    // clicked and activated fire for user actions, not for the setters above, so filling the
    // controls does not write back to the options.
    connect(m_chkNames, &QCheckBox::clicked, this, [this] { OnFieldChanged(); });
    connect(m_cmbWidth, qOverload<int>(&QComboBox::activated), this, [this](int) { OnFieldChanged(); });
    connect(m_cmbSize, qOverload<int>(&QComboBox::activated), this, [this](int) { OnFieldChanged(); });
}

CDlgBusStyle::~CDlgBusStyle() = default;

BOOL CDlgBusStyle::OnInitDialog()
{
    // The cast assigns just the CGdiFont part of the control and leaves its widget part alone.
    // CreateFontA then runs on the copied settings before the repaint is asked for.
    static_cast<CGdiFont&>(*m_stcFont) = m_pOption->m_font;
    m_stcFont->CreateFontA();
    m_stcFont->update();
    m_stcLine->SetColor(m_pOption->m_clrLine);
    m_stcStation->SetColor(m_pOption->m_clrStation);
    return TRUE;
}

void CDlgBusStyle::RedrawMap()
{
    if (the2dMap)
        if (QWidget* wnd = the2dMap->GetWnd())
            wnd->update();
}

// Copies the one value whose picker sent the notice. An id that matches none of the three changes
// no option but still redraws.
void CDlgBusStyle::OnPickerChanged(UINT id)
{
    if (id == IDC_FONT) {
        m_pOption->m_font = *m_stcFont;
        m_pOption->m_font.CreateFontA();
    } else if (id == IDC_LINE_COLOR) {
        m_pOption->m_clrLine = m_stcLine->m_color;
    } else if (id == IDC_STATION_COLOR) {
        m_pOption->m_clrStation = m_stcStation->m_color;
    }
    RedrawMap();
}

void CDlgBusStyle::OnFieldChanged()
{
    m_pOption->m_bShowNames = m_chkNames->isChecked() ? 1 : 0;
    m_pOption->m_nLineWidth = m_cmbWidth->currentIndex();
    m_pOption->m_nStationSize = m_cmbSize->currentIndex();
    RedrawMap();
}

void CDlgBusStyle::OnCancel()
{
    // Cancel means the look the map had before the dialog.
    *m_pOption = m_original;
    RedrawMap();
    CDialogEx::OnCancel();
}

// Picker notices arrive as window messages carried in Qt events, with the control id in m_wParam.
// Returning true ends their handling here; other events go on to the base class.
bool CDlgBusStyle::event(QEvent* e)
{
    if (const CWindowMessageEvent* m = AsWindowMessage(e)) {
        if (m->m_message == WM_PICKER_CHANGED) {
            OnPickerChanged(UINT(m->m_wParam));
            return true;
        }
    }
    return CDialogEx::event(e);
}
