/*
 * Keeps a playback time that grows by real time multiplied by a speed factor. No tick drives it:
 * the time moves forward only when a function is called, which takes the lock and first books the
 * span since the last call. Stop is the exception, as it throws the time away.
 */
#include "basekit/Timer.h"

#include <algorithm>
#include <chrono>

CTimer* theTimer = nullptr;

namespace {

std::uint64_t SteadyMilliseconds()
{
    using namespace std::chrono;
    return std::uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace

CTimer::DRAW_ITEM_RUN::DRAW_ITEM_RUN(Clock clock) : m_clock(std::move(clock))
{
    m_last = m_clock();
}

void CTimer::DRAW_ITEM_RUN::Advance()
{
    // The flag and the speed may be written directly: the span
    // since the last advance counts with what they say now, and a span in
    // which the playback was off never counts.
    const std::uint64_t now = m_clock();
    const bool running = m_nRunning != 0;
    // The span counts only if playback was on at both its ends. A clock that stands still or goes
    // back adds nothing, which also keeps the unsigned difference from wrapping.
    if (running && m_wasRunning && now > m_last) {
        const double speed = m_fSpeed > 0 ? double(m_fSpeed) : 0.0;
        // Kept as a double so that small steps are not lost: 1 ms at factor 0.5 adds 0.5, and 1000
        // ms at 1.5 add 1500.
        m_time += double(now - m_last) * speed;
    }
    m_last = now;
    m_wasRunning = running;
}

BOOL CTimer::DRAW_ITEM_RUN::Go()
{
    std::lock_guard guard(m_lock);
    Advance();
    return m_nRunning != 0;
}

void CTimer::DRAW_ITEM_RUN::SetRunning(bool on)
{
    std::lock_guard guard(m_lock);
    Advance();
    m_nRunning = on ? 1 : 0;
    // Set here as well, so that the span starting now counts at the next advance: Start at clock
    // 100 and GetTime at 350 add 250 at normal speed.
    m_wasRunning = on;
}

void CTimer::DRAW_ITEM_RUN::Switch()
{
    std::lock_guard guard(m_lock);
    Advance();
    m_nRunning = m_nRunning ? 0 : 1;
    m_wasRunning = m_nRunning != 0;
}

void CTimer::DRAW_ITEM_RUN::Start() { SetRunning(true); }

void CTimer::DRAW_ITEM_RUN::Pause() { SetRunning(false); }

void CTimer::DRAW_ITEM_RUN::Stop()
{
    std::lock_guard guard(m_lock);
    m_nRunning = 0;
    m_wasRunning = false;
    m_time = 0;
    m_last = m_clock();
}

template <class Change>
void CTimer::DRAW_ITEM_RUN::ChangeSpeed(Change change)
{
    std::lock_guard guard(m_lock);
    Advance();
    m_fSpeed = change(m_fSpeed);
}

void CTimer::DRAW_ITEM_RUN::Faster()
{
    ChangeSpeed([](float speed) { return speed * 1.5f; });
}

void CTimer::DRAW_ITEM_RUN::Slower()
{
    // The floor keeps the factor above 0, from which Faster could never raise it again by
    // multiplying.
    ChangeSpeed([](float speed) { return std::max(speed * 0.5f, MIN_SPEED); });
}

void CTimer::DRAW_ITEM_RUN::NormalSpeed()
{
    ChangeSpeed([](float) { return 1.0f; });
}

std::uint64_t CTimer::DRAW_ITEM_RUN::GetTime()
{
    std::lock_guard guard(m_lock);
    Advance();
    return std::uint64_t(m_time);
}

CTimer::CTimer() : CTimer(SteadyMilliseconds) {}

CTimer::CTimer(Clock clock) : m_drawItemRun(std::move(clock)) {}
