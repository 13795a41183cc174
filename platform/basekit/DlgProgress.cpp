/*
 * Keeps the worker and the widgets apart: the setters only store text, fraction and auto-step flag
 * under m_cs, and a timer in the dialog's own thread copies them into the label and the bar. The
 * Cancel button and the window's close event both end in OnCancel, which asks a running worker to
 * quit or, with none running, closes the dialog at once.
 */
#include "basekit/DlgProgress.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
constexpr int kRefreshMs = 100;
}

CDlgProgress::CDlgProgress(const char* title, QWidget* parent) : CDialogEx(0, parent)
{
    setWindowTitle(QString::fromUtf8(title ? title : ""));
    setObjectName(QStringLiteral("DlgProgress"));
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("ProgressText"));
    m_label->setMinimumWidth(320);
    m_progress = new CStcProgress(this);
    m_progress->setObjectName(QStringLiteral("Progress"));
    m_progress->setMinimumHeight(18);
    m_cancel = new QPushButton(QStringLiteral("取消"), this);
    m_cancel->setObjectName(ControlName(IDCANCEL));
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(&m_refresh, &QTimer::timeout, this, &CDlgProgress::Refresh);
    m_refresh.start(kRefreshMs);
}

CDlgProgress::~CDlgProgress()
{
    // The worker writes into the dialog: it must end before the dialog goes.
    if (!m_thread.CloseThread(3000))
        m_thread.CloseThread(INFINITE);
}

void CDlgProgress::SetProgressText(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CString text;
    text.FormatV(fmt, args);
    va_end(args);
    // The text is formatted before the lock is taken, so m_cs is held just for the assignment.
    CSingleLock lock(&m_cs, TRUE);
    m_strText = text;
}

void CDlgProgress::SetProgress(float fraction)
{
    CSingleLock lock(&m_cs, TRUE);
    m_fProgress = fraction;
    m_bAutoStep = false;
}

void CDlgProgress::SetAutoStep()
{
    CSingleLock lock(&m_cs, TRUE);
    m_bAutoStep = true;
}

CString CDlgProgress::GetProgressText()
{
    CSingleLock lock(&m_cs, TRUE);
    return m_strText;
}

void CDlgProgress::Refresh()
{
    CString text;
    float fraction;
    bool autoStep;
    {
        // Takes one consistent copy and releases m_cs before touching widgets, so a worker never
        // waits for their update.
        CSingleLock lock(&m_cs, TRUE);
        text = m_strText;
        fraction = m_fProgress;
        autoStep = m_bAutoStep;
    }
    const QString shown = QString::fromUtf8(text.GetString());
    if (m_label->text() != shown)
        m_label->setText(shown);
    if (autoStep) {
        if (!m_progress->IsAutoStep())
            m_progress->AutoStep(TRUE);
    } else if (fraction != m_fShown || m_progress->IsAutoStep()) {
        // m_fShown starts at -1, so a first fraction of 0 is drawn too. Leaving auto-step sets the
        // bar even when the fraction is the one last shown.
        m_progress->SetProgress(fraction);
        m_fShown = fraction;
    }
}

void CDlgProgress::OnCancel()
{
    if (m_thread.IsRunning()) {
        // The worker ends the dialog when it has stopped.
        m_thread.RequestQuit();
        m_cancel->setEnabled(false);
        CSingleLock lock(&m_cs, TRUE);
        // Goes through m_strText because text put straight into the label would be replaced at the
        // next Refresh.
        m_strText = "正在取消...";
        return;
    }
    CDialogEx::OnCancel();
}

void CDlgProgress::closeEvent(QCloseEvent* event)
{
    // Refusing the event keeps Qt from hiding the dialog while the worker still runs; OnCancel
    // decides whether it closes.
    event->ignore();
    OnCancel();
}
