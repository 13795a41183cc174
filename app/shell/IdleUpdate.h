#pragma once
// CIdleUpdate: the idle-time update of command states, run after the program
// had something to do (input, a window message) as a message loop's idle
// processing follows its messages, and never while nothing happens. Bursts
// (a mouse move after another) are taken together.

#include <QObject>
#include <QTimer>

#include <functional>

class CIdleUpdate : public QObject {
public:
    static constexpr int DELAY_MS = 100;

    CIdleUpdate(QObject* parent, std::function<void()> update);
    ~CIdleUpdate() override;

    // No more updates (the window closes).
    void Stop();
    // How often the update ran (for tests).
    int GetRuns() const { return m_nRuns; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> m_update;
    QTimer m_timer;
    int m_nRuns = 0;
};
