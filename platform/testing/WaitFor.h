#pragma once
// Waiting in tests for what another thread or the event loop brings.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Runs the event loop until pred() holds: false when it still does not
// after `milliseconds`.
inline bool WaitForMs(const std::function<bool()>& pred, int milliseconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline bool WaitFor(const std::function<bool()>& pred, int seconds = 60)
{
    return WaitForMs(pred, seconds * 1000);
}

} // namespace testing_support
