// How long the UI thread was blocked: a 10 ms timer whose longest gap
// between two ticks is the longest stall. The window benchmarks share it.
#pragma once

#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <functional>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

class StallMeter : public wxTimer {
public:
    void Notify() override {
        const Clock::time_point now = Clock::now();
        if (m_started) {
            const double gap = Ms(now - m_last);
            m_maxGap = std::max(m_maxGap, gap);
            if (gap > 100)
                ++m_over100;
        }
        m_started = true;
        m_last = now;
        if (m_onTick)
            m_onTick();
    }
    // The longest gap since the last call.
    double TakeMaxGap() {
        const double g = m_maxGap;
        m_maxGap = 0;
        return g;
    }
    // How many gaps were longer than 100 ms since the last call.
    int TakeOver100() {
        const int n = m_over100;
        m_over100 = 0;
        return n;
    }
    std::function<void()> m_onTick;

private:
    bool m_started = false;
    Clock::time_point m_last;
    double m_maxGap = 0;
    int m_over100 = 0;
};

} // namespace bench
