// How a task learns that it is to stop: a view of a running flag that the
// task's owner clears (the Stop command clears the application's). The
// engine asks it between steps; it never waits and never changes the flag.
#pragma once

#include <atomic>

class StopToken {
public:
    // A token that never asks to stop.
    StopToken() = default;
    // Asks to stop once `running` is 0.
    explicit StopToken(const std::atomic<int>& running) : m_running(&running) {}

    // A plain relaxed load: the indexer asks it in its hot loop.
    bool StopRequested() const { return m_running && m_running->load(std::memory_order_relaxed) == 0; }

private:
    const std::atomic<int>* m_running = nullptr;
};
