#include "app/shell/ExitSignals.h"

#include "basekit/Trace.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The pipe's writing end for the handler, which has no other way to reach
// the object; -1 while no object is installed.
volatile std::sig_atomic_t g_writeFd = -1;

} // namespace

void CExitSignals::Handler(int signal)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (g_writeFd >= 0)
        (void)::write(g_writeFd, &number, 1); // a full pipe already holds a signal
    errno = saved;
}

CExitSignals::CExitSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (g_writeFd >= 0 || ::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        AfxTraceTime("exit signals: not routed (%s)", g_writeFd >= 0 ? "already routed" : "no pipe");
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    g_writeFd = m_fds[1];
    struct sigaction action = {};
    action.sa_handler = &CExitSignals::Handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m_bInstalled = true;
    for (size_t i = 0; i < std::size(SIGNALS); ++i) {
        if (::sigaction(SIGNALS[i], nullptr, &m_previous[i]) != 0) {
            m_bInstalled = false;
            continue;
        }
        // A signal ignored by whoever started us (nohup) stays ignored.
        if (m_previous[i].sa_handler == SIG_IGN)
            continue;
        if (::sigaction(SIGNALS[i], &action, nullptr) != 0)
            m_bInstalled = false;
    }
    if (!m_bInstalled)
        AfxTraceTime("exit signals: a handler could not be set");
}

CExitSignals::~CExitSignals()
{
    RestoreActions();
    g_writeFd = -1;
    m_notifier.reset();
    for (int fd : m_fds)
        if (fd >= 0)
            ::close(fd);
}

void CExitSignals::RestoreActions()
{
    if (m_bRestored || m_fds[0] < 0)
        return;
    m_bRestored = true;
    for (size_t i = 0; i < std::size(SIGNALS); ++i)
        ::sigaction(SIGNALS[i], &m_previous[i], nullptr);
}

void CExitSignals::OnReadable()
{
    unsigned char number = 0, byte = 0;
    bool got = false;
    while (::read(m_fds[0], &byte, 1) == 1)
        if (!got) {
            number = byte;
            got = true;
        }
    if (!got || m_bFired)
        return;
    m_bFired = true;
    // From here on a signal does what it does by default: a second one ends
    // an exit that hangs.
    m_bRestored = true;
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (size_t i = 0; i < std::size(SIGNALS); ++i)
        if (m_previous[i].sa_handler != SIG_IGN)
            ::sigaction(SIGNALS[i], &fallback, nullptr);
    AfxTraceTime("signal %d: the program exits", int(number));
    if (m_onSignal)
        m_onSignal(int(number));
}
