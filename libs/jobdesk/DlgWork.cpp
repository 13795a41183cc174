/*
 * Shows a background job in a modeless window by polling it. A 250 ms timer calls
 * UpdateData(FALSE), which reads the job's counts and texts, refills the labels and decides which
 * buttons can be pressed. The speed comes from m_samples, a short history of (time, settled steps)
 * that is emptied whenever the job is not running freely. Button clicks go through OnCommand to
 * the job and are followed by an immediate refresh.
 */
#include "jobdesk/DlgWork.h"

#include "basekit/StcProgress.h"
#include "jobdesk/StcWork.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr qint64 SPEED_WINDOW_MS = 5000;

QLabel* MakeLabel(UINT id, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(ControlName(id));
    label->setWordWrap(true);
    return label;
}

QPushButton* MakeButton(UINT id, const char* text, CDlgWork* dlg)
{
    auto* button = new QPushButton(QString::fromUtf8(text), dlg);
    button->setObjectName(ControlName(id));
    // In a QDialog, Enter can press an auto-default button; with this off it does not pause or
    // stop the job by accident.
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, dlg, [dlg, id] { dlg->OnCommand(id); });
    return button;
}

} // namespace

CDlgWork::CDlgWork(QWidget* parent) : CDialogEx(0, parent)
{
    Build();
    m_clock.start();
    m_timer.setInterval(250);
    // The timer is only connected here. GetStcWork is still pure virtual during this constructor,
    // so the first refresh has to wait for Show.
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { UpdateData(FALSE); });
}

CDlgWork::~CDlgWork() = default;

void CDlgWork::Build()
{
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_plan = MakeLabel(IDC_PLAN, this);
    m_progress = new CStcProgress(this);
    m_progress->setObjectName(ControlName(IDC_PROGRESS));
    m_counts = MakeLabel(IDC_COUNTS, this);
    m_speed = MakeLabel(IDC_SPEED, this);
    m_message = MakeLabel(IDC_MESSAGE, this);
    layout->addWidget(m_plan);
    layout->addWidget(m_progress);
    layout->addWidget(m_counts);
    layout->addWidget(m_speed);
    layout->addWidget(m_message);
    auto* buttons = new QHBoxLayout;
    m_pause = MakeButton(IDC_PAUSE, "暂停", this);
    m_continue = MakeButton(IDC_CONTINUE, "继续", this);
    m_stop = MakeButton(IDC_STOP, "停止", this);
    buttons->addStretch(1);
    buttons->addWidget(m_pause);
    buttons->addWidget(m_continue);
    buttons->addWidget(m_stop);
    layout->addLayout(buttons);
    resize(420, 200);
}

void CDlgWork::Show()
{
    UpdateData(FALSE);
    m_timer.start();
    show();
    raise();
    activateWindow();
}

BOOL CDlgWork::OnCommand(UINT id)
{
    CStcWork* work = GetStcWork();
    switch (id) {
    case IDC_PAUSE:
        if (work)
            work->Pause();
        break;
    case IDC_CONTINUE:
        if (work && work->Resume()) {
            // Samples from before the pause would stretch the time span and make the speed look
            // too low.
            m_samples.clear();
            m_timer.start();
        }
        break;
    case IDC_STOP:
        if (work)
            work->Stop();
        break;
    default:
        return CDialogEx::OnCommand(id);
    }
    UpdateData(FALSE);
    return TRUE;
}

CString CDlgWork::FormatLeft(double seconds) const
{
    CString text;
    // Rounded to whole seconds first: 75.4 s becomes 1 minute 15 seconds, and 3725 s becomes 1
    // hour 02 minutes with the seconds dropped.
    const long s = long(std::lround(seconds));
    if (s >= 3600)
        text.Format("%ld小时%02ld分", s / 3600, s / 60 % 60);
    else
        text.Format("%ld分%02ld秒", s / 60, s % 60);
    return text;
}

void CDlgWork::UpdateData(BOOL save)
{
    if (save)
        return; // nothing the user types here
    CStcWork* work = GetStcWork();
    if (!work)
        return;
    const int state = work->GetState();
    const bool running = work->IsRunning();
    m_plan->setText(QString::fromUtf8(work->GetPlan().GetString()));
    m_progress->SetProgress(work->GetProgress());
    CString counts;
    counts.Format("完成 %d   缓存 %d   失败 %d   剩余 %d", work->GetDone(), work->GetCached(), work->GetFailed(),
                  work->GetLeft());
    m_counts->setText(QString::fromUtf8(counts.GetString()));

    const qint64 now = m_clock.elapsed();
    // Cached and failed steps count too, because they also reduce what is left.
    const int settled = work->GetDone() + work->GetCached() + work->GetFailed();
    if (running && state == WS_RUNNING) {
        m_samples.emplace_back(now, settled);
        // Old samples go, but two stay, so a speed can still be worked out after a long gap
        // between ticks.
        while (m_samples.size() > 2 && now - m_samples.front().first > SPEED_WINDOW_MS)
            m_samples.pop_front();
    } else {
        m_samples.clear();
    }
    CString speed;
    if (m_samples.size() >= 2 && m_samples.back().first > m_samples.front().first) {
        // From (1000 ms, 10) to (6000 ms, 60) this is 50 * 1000 / 5000 = 10 steps a second, and
        // 754 steps left then take 75.4 s. At speed 0 no time is shown, as the division would have
        // no meaning.
        const double perSecond = (m_samples.back().second - m_samples.front().second) * 1000.0 /
                                 double(m_samples.back().first - m_samples.front().first);
        speed.Format("速度 %.1f 个/秒", perSecond);
        if (perSecond > 0)
            speed += CString("   剩余时间 ") + FormatLeft(work->GetLeft() / perSecond);
    }
    m_speed->setText(QString::fromUtf8(speed.GetString()));
    CString message = work->GetMessage();
    if (message.IsEmpty() && state == WS_PAUSED)
        message = "已暂停";
    m_message->setText(QString::fromUtf8(message.GetString()));

    m_pause->setEnabled(running && state == WS_RUNNING);
    // A running job can continue only from a pause; without a running job, a saved state is what
    // makes continuing possible.
    m_continue->setEnabled(running ? state == WS_PAUSED : work->HasSavedState() != FALSE);
    m_stop->setEnabled(running);
    // A hidden window keeps polling until its job has ended; Show starts the timer again.
    if (!running && isHidden())
        m_timer.stop();
}
