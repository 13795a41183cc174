#pragma once
// CTimer (theTimer): the program's playback clock. DRAW_ITEM_RUN is the clock
// of animated drawing items: its running flag and speed factor are read
// directly and may be written directly, though the functions below count the
// time so far first; its time advances by the elapsed real time times the
// speed factor while it runs.

#include "win/Types.h"

#include <cstdint>
#include <functional>
#include <mutex>

class CTimer {
public:
    // Milliseconds of a steady clock; tests give their own.
    using Clock = std::function<std::uint64_t()>;

    class DRAW_ITEM_RUN {
    public:
        explicit DRAW_ITEM_RUN(Clock clock);

        // Non-zero while the playback runs (a step is due); brings the time up to now.
        BOOL Go();
        // Playback on or off; the time is kept.
        void Switch();
        // Playback on, going on from the time it stands at.
        void Start();
        // Playback off; the time is kept.
        void Pause();
        // Playback off and the time back to 0.
        void Stop();
        // The speed factor x1.5, x0.5 (never below MIN_SPEED) and 1.0, from
        // now on: the time so far keeps the factor it ran with.
        void Faster();
        void Slower();
        void NormalSpeed();
        // The playback time in milliseconds.
        std::uint64_t GetTime();

        static constexpr float MIN_SPEED = 0.000001f;

        int m_nRunning = 0;     // non-zero while the playback runs
        float m_fSpeed = 1.0f;  // 1.0 = real time

    private:
        void Advance();
        void SetRunning(bool on);
        template <class Change>
        void ChangeSpeed(Change change);

        Clock m_clock;
        std::mutex m_lock;
        std::uint64_t m_last = 0;  // clock value of the last advance
        double m_time = 0;         // playback time, ms
        bool m_wasRunning = false; // running at the last advance
    };

    CTimer();
    explicit CTimer(Clock clock);

    DRAW_ITEM_RUN m_drawItemRun;
};

// Created by the application at start-up and deleted last at exit.
extern CTimer* theTimer;
