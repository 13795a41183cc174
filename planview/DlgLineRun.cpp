/*
 * Edits how one line's marker runs and drives the shared playback clock. The switches, speed and
 * combo choices go to the line's run record on user changes through TakeFields, while colour,
 * picture and alignment point wait in the dialog until OnOK stores them. The alignment point has
 * its working copy in m_nHotX and m_nHotY, which the edits, the spins and the mark on the picture
 * share. The playback buttons act on theTimer and finish with ShowPlayState to match the buttons
 * to its state. The time list uses its row numbers as vertex indexes.
 */
#include "planview/DlgLineRun.h"

#include "geodex/DataExchange.h"
#include "paintkit/StcColor.h"
#include "planview/ChildView.h"
#include "planview/DILines.h"
#include "planview/DialogControls.h"
#include "planview/DrawItemsLock.h"
#include "planview/StcDIPictue.h"

#include "basekit/Timer.h"
#include "opt/StcDrawItemRunTime.h"
#include "win/WindowMessage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <cfloat>
#include <climits>
#include <ctime>

using namespace planview_dlg;

CListLineTimes::CListLineTimes(QWidget* parent) : CListCtrlEx(parent)
{
    setObjectName(QStringLiteral("1254"));
    InsertColumn(0, "序号", 30);
    InsertColumn(1, "耗时", 100);
    setRootIsDecorated(false);
    setAllColumnsShowFocus(true);
}

CString CListLineTimes::OnGetItemText(LPARAM data, int column)
{
    // data is the row index that OnInitDialog gave to InsertCallbackItem. A negative one would
    // turn into a huge size_t and fail the bounds test, giving an empty cell.
    CString text;
    if (column == 0)
        text.Format("%d", int(data));
    else if (column == 1 && size_t(data) < m_vValues.size())
        text = CDlgLineRun::TimeText(m_vValues[size_t(data)]);
    return text;
}

std::vector<long long> CDlgLineRun::TimeValues(unsigned long start, const std::vector<unsigned long>& steps)
{
    std::vector<long long> values;
    values.reserve(steps.size());
    // The sum is at least 64 bits wide, so long runs do not wrap where unsigned long has 32. With
    // start 1000 and steps 5, 10 and 20 the values are 1005, 1015 and 1035: the first step is
    // already in the first value.
    long long sum = 0;
    for (unsigned long step : steps) {
        sum += step;
        values.push_back(static_cast<long long>(start) + sum);
    }
    return values;
}

CString CDlgLineRun::TimeText(long long value)
{
    const time_t t = time_t(value);
    struct tm local {};
    // A value that localtime_r cannot convert gives an empty text. In the UTC zone the value 0
    // gives 70-01-01 00-00-00.
    if (!localtime_r(&t, &local))
        return CString();
    char text[64];
    strftime(text, sizeof text, TIME_FORMAT, &local);
    return CString(text);
}

CDlgLineRun::CDlgLineRun(CDILines* line, QWidget* parent) : CDialogEx(IDD, parent), m_pLine(line)
{
    setWindowTitle(Q("动态设置"));
    auto* top = new QHBoxLayout(this);
    auto* left = new QWidget(this);
    auto* form = new QFormLayout(left);
    form->setContentsMargins(0, 0, 0, 0);
    m_enable = MakeCheck(left, 1115, "动态效果有效");
    form->addRow(m_enable);
    m_speedLabel = MakeLabel(left, 1252, "移动速度(km/h)");
    m_speed = MakeEdit(left, 1356);
    form->addRow(m_speedLabel, m_speed);
    m_repeat = MakeCombo(left, 1213);
    m_repeat->addItems({Q("不重复"), Q("重新开始"), Q("往返")});
    form->addRow(Q("重复方式"), m_repeat);
    m_moveMode = MakeCombo(left, 1251);
    m_moveMode->addItems({Q("匀速"), Q("逐点"), Q("原速度")});
    form->addRow(Q("移动方式"), m_moveMode);
    m_width = MakeCombo(left, 1212);
    FillWidthCombo(m_width);
    form->addRow(Q("点宽"), m_width);
    m_stcColor = new CStcColor(left, 1525);
    m_stcColor->setObjectName(QStringLiteral("1525"));
    m_stcColor->setMinimumSize(40, 20);
    form->addRow(Q("点色"), m_stcColor);
    m_autoDir = MakeCheck(left, 1113, "自动调向");
    m_showPic = MakeCheck(left, 1121, "显示图片");
    form->addRow(m_autoDir);
    form->addRow(m_showPic);
    m_stcPicture = new CStcDIPictue(left, 1517);
    m_stcPicture->setObjectName(QStringLiteral("1517"));
    m_stcPicture->setMinimumSize(120, 90);
    form->addRow(m_stcPicture);
    auto* hot = new QHBoxLayout;
    m_hotX = MakeEdit(left, 1257);
    m_spinX = new QSpinBox(left);
    m_spinY = new QSpinBox(left);
    m_hotY = MakeEdit(left, 1258);
    m_spinX->setObjectName(QStringLiteral("1259"));
    m_spinY->setObjectName(QStringLiteral("1260"));
    // The spins serve as pairs of step buttons, not as values: they rest at 0, and OnVScroll turns
    // a move to 1 or -1 into one step and sets them back.
    for (QSpinBox* spin : {m_spinX, m_spinY})
        spin->setRange(-1, 1);
    hot->addWidget(m_hotX);
    hot->addWidget(m_spinX);
    hot->addWidget(m_hotY);
    hot->addWidget(m_spinY);
    form->addRow(Q("对齐点"), hot);
    auto* play = new QGroupBox(Q("播放"), left);
    auto* playRows = new QVBoxLayout(play);
    m_stcRunTime = new CStcDrawItemRunTime(play);
    m_stcRunTime->setObjectName(ControlName(IDC_RUN_TIME));
    // High enough for the caption under the digits.
    m_stcRunTime->setFixedSize(CStcDrawItemRunTime::GetStripWidth(CStcDrawItemRunTime::MAX_FIELDS),
                               CStcDrawItemRunTime::CAPTION_MIN_HEIGHT + 4);
    playRows->addWidget(m_stcRunTime, 0, Qt::AlignHCenter);
    auto* playButtons = new QHBoxLayout;
    m_playStart = MakeButton(this, play, IDC_PLAY_START, "播放");
    m_playPause = MakeButton(this, play, IDC_PLAY_PAUSE, "暂停");
    playButtons->addWidget(m_playStart);
    playButtons->addWidget(m_playPause);
    playButtons->addWidget(MakeButton(this, play, IDC_PLAY_STOP, "停止"));
    playRows->addLayout(playButtons);
    auto* speedButtons = new QHBoxLayout;
    speedButtons->addWidget(MakeButton(this, play, IDC_PLAY_SLOWER, "减速"));
    speedButtons->addWidget(MakeButton(this, play, IDC_PLAY_NORMAL, "常速"));
    speedButtons->addWidget(MakeButton(this, play, IDC_PLAY_FASTER, "加速"));
    m_playSpeed = MakeLabel(play, IDC_PLAY_SPEED, "");
    speedButtons->addWidget(m_playSpeed);
    playRows->addLayout(speedButtons);
    form->addRow(play);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, left);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(ControlName(IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(ControlName(IDCANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { OnOK(); });
    connect(buttons, &QDialogButtonBox::rejected, this, [this] { OnCancel(); });
    form->addRow(MakeButton(this, left, IDC_TIME_EXPAND, "<<时间>>"));
    form->addRow(buttons);
    top->addWidget(left);
    m_listTime = new CListLineTimes(this);
    m_listTime->setMinimumWidth(160);
    top->addWidget(m_listTime);

    // activated, clicked and textEdited fire on user actions only, so filling the controls from
    // code in ShowFields does not write half-shown fields back into the record. Signals such as
    // toggled or textChanged would do that.
    connect(m_moveMode, &QComboBox::activated, this, [this] { OnSelchangeMoveType(); });
    for (QCheckBox* check : {m_enable, m_autoDir, m_showPic})
        connect(check, &QCheckBox::clicked, this, [this] { TakeFields(false); });
    connect(m_repeat, &QComboBox::activated, this, [this] { TakeFields(false); });
    connect(m_width, &QComboBox::activated, this, [this] { TakeFields(false); });
    connect(m_speed, &QLineEdit::textEdited, this, [this] { TakeFields(false); });
    connect(m_hotX, &QLineEdit::textEdited, this, [this] { OnChangeHot(); });
    connect(m_hotY, &QLineEdit::textEdited, this, [this] { OnChangeHot(); });
    connect(m_spinX, &QSpinBox::valueChanged, this, [this](int v) { OnVScroll(1259, v); });
    connect(m_spinY, &QSpinBox::valueChanged, this, [this](int v) { OnVScroll(1260, v); });
    connect(m_listTime, &QTreeWidget::itemDoubleClicked, this, [this] { OnDblclkTime(); });
    connect(m_listTime, &QTreeWidget::itemSelectionChanged, this, [this] { OnItemchangedTime(); });
}

CDlgLineRun::~CDlgLineRun() = default;

BOOL CDlgLineRun::OnCommand(UINT id)
{
    switch (id) {
    case IDC_TIME_EXPAND:
        OnTimeExpand();
        return TRUE;
    case IDC_PLAY_START:
        OnPlayStart();
        return TRUE;
    case IDC_PLAY_PAUSE:
        OnPlayPause();
        return TRUE;
    case IDC_PLAY_STOP:
        OnPlayStop();
        return TRUE;
    case IDC_PLAY_SLOWER:
    case IDC_PLAY_NORMAL:
    case IDC_PLAY_FASTER:
        OnPlaySpeed(id);
        return TRUE;
    default:
        return CDialogEx::OnCommand(id);
    }
}

void CDlgLineRun::ShowFields()
{
    const CDILines::RUN_ITEM& run = *m_pLine->m_runItem;
    m_enable->setChecked(run.m_bEnable);
    ShowFloat(m_speed, run.m_fSpeed);
    m_repeat->setCurrentIndex(run.m_nRepeat);
    m_moveMode->setCurrentIndex(run.m_nMoveMode);
    m_width->setCurrentIndex(run.m_nWidth);
    m_autoDir->setChecked(run.m_bAutoDir);
    m_showPic->setChecked(run.m_bShowPic);
    ShowInt(m_hotX, m_nHotX);
    ShowInt(m_hotY, m_nHotY);
}

// Copies the controls into the run record step by step, so a failure can leave a part done:
// m_bEnable is stored before the speed is checked, the combos and other checks after it. An
// alignment number that does not parse leaves its old value in place. Only OnOK acts on the
// result; the live handlers ignore it, as a half-typed number is normal there.
bool CDlgLineRun::TakeFields(bool report)
{
    CDILines::RUN_ITEM& run = m_pLine->m_runItem.Edit();
    run.m_bEnable = m_enable->isChecked();
    geodex::CDataExchange dx(report);
    float speed = 0;
    if (dx.Float(m_speed, speed, -FLT_MAX, FLT_MAX))
        run.m_fSpeed = speed;
    if (dx.Failed())
        return false;
    run.m_nRepeat = m_repeat->currentIndex();
    run.m_nMoveMode = m_moveMode->currentIndex();
    run.m_nWidth = m_width->currentIndex();
    run.m_bAutoDir = m_autoDir->isChecked();
    run.m_bShowPic = m_showPic->isChecked();
    int x = 0, y = 0;
    if (dx.Int(m_hotX, x, INT_MIN, INT_MAX))
        m_nHotX = x;
    if (dx.Int(m_hotY, y, INT_MIN, INT_MAX))
        m_nHotY = y;
    return !dx.Failed();
}

BOOL CDlgLineRun::OnInitDialog()
{
    CDILines::RUN_ITEM& run = m_pLine->m_runItem.Edit();
    m_stcColor->SetColor(run.m_clrColor);
    m_stcPicture->Load(run.m_strPicture);
    // The order matters from here: ShowFields prints m_nHotX and m_nHotY, so they are loaded
    // first, and OnSelchangeMoveType reads the controls back into the record, so running it before
    // ShowFields would overwrite the stored settings with those of unfilled controls.
    m_nHotX = run.m_ptAlign.x;
    m_nHotY = run.m_ptAlign.y;
    m_stcPicture->m_ptMark = CPoint(int(m_nHotX), int(m_nHotY));
    ShowFields();
    OnSelchangeMoveType();
    ShowPlayState();
    adjustSize();
    // Both widths are measured while the list is still in the layout: the full one with it, the
    // collapsed one up to its left edge. OnTimeExpand switches between them.
    m_nFullWidth = width();
    m_nCollapsedWidth = m_listTime->geometry().left();
    if (run.m_vTimes.empty()) {
        m_listTime->hide();
        // The layout is recomputed before the resize, as it could otherwise still hold the window
        // to a minimum width that includes the list.
        layout()->activate();
        resize(m_nCollapsedWidth, height());
    } else {
        m_listTime->m_vValues = TimeValues(run.m_nStartTime, run.m_vTimes);
        for (size_t i = 0; i < m_listTime->m_vValues.size(); ++i)
            m_listTime->InsertCallbackItem(int(i), LPARAM(i));
    }
    return TRUE;
}

void CDlgLineRun::OnSelchangeMoveType()
{
    // The stored mode picks the caption, so the fields are taken first. The one speed number
    // changes its meaning with the mode: km/h for 0, milliseconds per point for 1, a factor for 2.
    // A mode outside this range, such as -1 from a combo with no choice, keeps the present
    // caption.
    TakeFields(false);
    static const char* const labels[] = {"移动速度(km/h)", "点显耗时(ms)", "速度系数"};
    const int mode = m_pLine->m_runItem->m_nMoveMode;
    if (mode >= 0 && mode < 3)
        m_speedLabel->setText(Q(labels[mode]));
}

void CDlgLineRun::OnTimeExpand()
{
    // The height is read before the list changes, so a height the user set survives and just the
    // width switches.
    const int h = height();
    if (m_listTime->isVisible()) {
        m_listTime->hide();
        layout()->activate();
        resize(m_nCollapsedWidth, h);
    } else {
        m_listTime->show();
        layout()->activate();
        resize(m_nFullWidth, h);
    }
}

void CDlgLineRun::OnChangeHot()
{
    TakeFields(false);
    m_stcPicture->m_ptMark = CPoint(int(m_nHotX), int(m_nHotY));
    m_stcPicture->update();
}

void CDlgLineRun::OnVScroll(UINT spin, int position)
{
    if (position == 0)
        return;
    const int step = position > 0 ? 1 : -1;
    QSpinBox* box = spin == 1259 ? m_spinX : m_spinY;
    {
        // Without going back to 0 the spin would stay at its limit, and a second click the same
        // way would do nothing. The blocker keeps this reset from calling OnVScroll again. With x
        // at 5, an up click arrives as position 1 and leaves x at 6 and the spin at 0.
        const QSignalBlocker quiet(box);
        box->setValue(0);
    }
    if (spin == 1259)
        m_nHotX += step;
    else
        m_nHotY += step;
    m_stcPicture->m_ptMark = CPoint(int(m_nHotX), int(m_nHotY));
    m_stcPicture->update();
    ShowInt(m_hotX, m_nHotX);
    ShowInt(m_hotY, m_nHotY);
}

void CDlgLineRun::OnDblclkTime()
{
    const std::vector<int> rows = m_listTime->GetSelectedRows();
    // The list has one row per stored time, the line one vertex per coordinate; the two counts
    // need not agree, so a row past the last vertex is ignored.
    if (rows.empty() || rows.front() >= int(m_pLine->m_vCoords.size()) || !the2dMap)
        return;
    const CVec2Temp<double> v = m_pLine->m_vCoords[size_t(rows.front())];
    the2dMap->Locate(CVec3Temp<double>(v.x, v.y, 0), 1);
}

void CDlgLineRun::OnItemchangedTime()
{
    const std::vector<int> rows = m_listTime->GetSelectedRows();
    if (rows.empty() || rows.front() >= int(m_pLine->m_vCoords.size()))
        return;
    m_pLine->SelectPoint(rows.front());
    if (theActiveView)
        theActiveView->SetViewPoint(m_pLine->m_vCoords[size_t(rows.front())]);
}

void CDlgLineRun::ShowPlayState()
{
    // Without theTimer both buttons are disabled and the speed caption is blank. %g drops trailing
    // zeros, so a factor of 2 shows as ×2 and 0.5 as ×0.5.
    const CTimer::DRAW_ITEM_RUN* play = theTimer ? &theTimer->m_drawItemRun : nullptr;
    const bool running = play && play->m_nRunning;
    m_playStart->setEnabled(play && !running);
    m_playPause->setEnabled(running);
    CString speed;
    if (play)
        speed.Format("×%g", double(play->m_fSpeed));
    m_playSpeed->setText(Q(speed));
}

void CDlgLineRun::OnPlayStart()
{
    if (!theTimer)
        return;
    {
        // The playback worker reads the lengths.
        CDrawItemsGuard guard;
        m_pLine->m_runItem.Edit().SetLines(m_pLine->m_vCoords);
    }
    // The guard ended with the braces above: it covers just the length update and is no longer
    // held when playback starts.
    theTimer->m_drawItemRun.Start();
    ShowPlayState();
}

void CDlgLineRun::OnPlayPause()
{
    if (!theTimer)
        return;
    theTimer->m_drawItemRun.Pause();
    ShowPlayState();
}

void CDlgLineRun::OnPlayStop()
{
    if (!theTimer)
        return;
    // Playback is stopped before the marker is reset, so that a run still going does not move it
    // on from the first vertex. The map is repainted last, when both are done.
    theTimer->m_drawItemRun.Stop();
    {
        CDrawItemsGuard guard;
        m_pLine->Stop();
    }
    if (the2dMap && the2dMap->GetWnd())
        the2dMap->GetWnd()->update();
    ShowPlayState();
}

void CDlgLineRun::OnPlaySpeed(UINT id)
{
    if (!theTimer)
        return;
    CTimer::DRAW_ITEM_RUN& play = theTimer->m_drawItemRun;
    if (id == IDC_PLAY_FASTER)
        play.Faster();
    else if (id == IDC_PLAY_SLOWER)
        play.Slower();
    else
        play.NormalSpeed();
    ShowPlayState();
}

void CDlgLineRun::OnOK()
{
    // A number that does not parse ends here with the window open, before colour, picture and
    // alignment point reach the record.
    if (!TakeFields(true))
        return;
    CDILines::RUN_ITEM& run = m_pLine->m_runItem.Edit();
    run.m_clrColor = m_stcColor->m_color;
    {
        // The playback worker reads the lengths.
        CDrawItemsGuard guard;
        run.SetLines(m_pLine->m_vCoords);
    }
    run.LoadPicture(m_stcPicture->m_strPath);
    run.m_ptAlign = CPoint(int(m_nHotX), int(m_nHotY));
    EndDialog(IDOK);
}
