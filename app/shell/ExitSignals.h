#pragma once
// CExitSignals: SIGTERM, SIGINT and SIGHUP (a session's end, kill, a
// terminal's Ctrl+C) end the program through its normal exit steps instead of
// killing it. The handler only writes the signal's number into a pipe; the
// GUI thread reads it and calls the exit function there. From then on the
// three signals have their default action again, so a second one during an
// exit that hangs ends the process at once.

#include <csignal>
#include <functional>
#include <memory>

class QSocketNotifier;

class CExitSignals {
public:
    // The signals routed; their order is the order of the saved actions.
    static constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};

    // Installs the handlers; onSignal runs on the thread that made this
    // object, once, with the signal's number. One object at a time.
    explicit CExitSignals(std::function<void(int)> onSignal);
    // Gives back the actions that were there before.
    ~CExitSignals();
    CExitSignals(const CExitSignals&) = delete;
    CExitSignals& operator=(const CExitSignals&) = delete;

    // FALSE when the pipe or a handler could not be set up (the signals
    // then keep their old actions).
    bool IsInstalled() const { return m_bInstalled; }

private:
    static void Handler(int signal);
    void OnReadable();
    void RestoreActions();

    std::function<void(int)> m_onSignal;
    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[std::size(SIGNALS)] = {};
    bool m_bInstalled = false;
    bool m_bRestored = false;
    bool m_bFired = false;
};
