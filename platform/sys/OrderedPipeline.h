// Work on numbered items done ahead by worker threads, taken back strictly
// in number order by one consumer.
//
// The listing and the save go over a mailbox's messages 0, 1, 2, ... Each
// message has a part without any visible effect (extraction, parsing,
// decoding) and a part that the user sees (progress, temporary files, rows,
// log lines, documents). The workers do the first part for the messages
// ahead; the consumer (the task's own thread) calls Next() and does the
// second part, message after message, exactly as a loop over the messages
// would.
//
// - Workers take numbers in order, one at a time. Each worker calls the
//   factory once, on its own thread, and runs every item it takes through
//   the function it got: state kept in that function (lists, buffers) is
//   the worker's own. Workers share nothing else but what the factory's
//   functions reach.
// - Work in hand (taken and not yet given to the consumer) is capped by
//   count and by bytes: an item's bytes are what `cost` says before it is
//   taken. An item that alone exceeds the byte cap is still taken, once
//   nothing else is in hand, so one huge item never runs beside others.
//   When the work itself finds what it holds (files it read, say), `weigh`
//   gives the bytes of its result, which then stand in for the estimate.
// - With one worker there is no thread at all: Next() runs the work on the
//   consumer's thread, item after item, which is the plain serial path.
// - An exception thrown by the work reaches the consumer from Next(), in
//   the item's place, as a serial loop would have seen it.
// - Discard(): the consumer may give a result back once it is done with it;
//   a worker destroys it before its next item, so that tearing down what
//   the work built (a parsed message's objects) does not hold up the
//   consumer.
// - Stop(): the consumer takes no further item; workers finish what they
//   hold and their results are destroyed; Stop returns once every worker
//   has ended. The destructor stops.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// The number of workers a pipeline uses by default: the machine's cores, at
// least one.
inline unsigned PipelineWorkerCount() {
    const unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : cores;
}

struct PipelineLimits {
    unsigned workers = 1;            // 1: no threads, the consumer does the work itself
    uint64_t maxBytes = 64ull << 20; // bytes in hand, by `cost`
    size_t maxItems = 0;             // items in hand; 0: 32 per worker
};

template <class Result>
class OrderedPipeline {
public:
    using Work = std::function<Result(uint64_t index)>;
    using WorkFactory = std::function<Work()>;
    using Cost = std::function<uint64_t(uint64_t index)>;
    using Weigh = std::function<uint64_t(const Result& result)>;

    // Items `first` .. `end` - 1. `cost` may be empty (every item costs 0
    // bytes: only the count bounds them); `weigh` may be empty (the
    // estimate stands).
    OrderedPipeline(uint64_t first, uint64_t end, PipelineLimits limits, WorkFactory factory, Cost cost = Cost(),
                    Weigh weigh = Weigh())
        : m_next(first), m_end(std::max(first, end)), m_taken(first), m_limits(limits), m_factory(std::move(factory)),
          m_cost(std::move(cost)), m_weigh(std::move(weigh)) {
        if (m_limits.workers == 0)
            m_limits.workers = 1;
        if (m_limits.maxItems == 0)
            m_limits.maxItems = 32 * static_cast<size_t>(m_limits.workers);
        if (m_limits.workers == 1)
            return;
        m_threads.reserve(m_limits.workers);
        for (unsigned t = 0; t < m_limits.workers; ++t)
            m_threads.emplace_back([this] { RunWorker(); });
    }

    ~OrderedPipeline() { Stop(); }

    OrderedPipeline(const OrderedPipeline&) = delete;
    OrderedPipeline& operator=(const OrderedPipeline&) = delete;

    // The result of the next item in order, its number in `index`; nullopt
    // once every item was taken or after Stop(). Rethrows the item's
    // exception in its place.
    std::optional<Result> Next(uint64_t* index = nullptr) {
        if (m_limits.workers == 1) {
            if (m_stopped || m_next >= m_end)
                return std::nullopt;
            if (!m_serial && !m_factoryError) {
                try {
                    m_serial = m_factory();
                } catch (...) {
                    m_factoryError = std::current_exception();
                }
            }
            if (m_factoryError)
                std::rethrow_exception(m_factoryError);
            const uint64_t i = m_next++;
            if (index)
                *index = i;
            return m_serial(i);
        }
        std::unique_lock<std::mutex> lock(m_lock);
        if (m_stopped || m_taken >= m_end)
            return std::nullopt;
        m_consumerWaiting = true;
        m_resultReady.wait(
            lock, [this] { return (!m_slots.empty() && m_slots.front().done) || m_failedWorkers == m_limits.workers; });
        m_consumerWaiting = false;
        if (m_slots.empty() || !m_slots.front().done)
            std::rethrow_exception(m_factoryError); // no worker could start
        Slot slot = std::move(m_slots.front());
        m_slots.pop_front();
        const uint64_t i = m_taken++;
        m_bytesInHand -= slot.cost;
        // Workers that wait for room are woken once the hand is half empty
        // (or empty), not for every item taken: they then fill it again
        // in one go, and the threads are not woken thousands of times.
        const bool wake =
            m_workersWaiting > 0 &&
            (m_slots.empty() || (m_slots.size() <= m_limits.maxItems / 2 && m_bytesInHand <= m_limits.maxBytes / 2));
        lock.unlock();
        if (wake)
            m_roomMade.notify_all();
        if (index)
            *index = i;
        if (slot.error)
            std::rethrow_exception(slot.error);
        return std::move(slot.result);
    }

    // Hands a used result to the workers to be destroyed (with one worker,
    // it is destroyed here).
    void Discard(Result&& result) {
        if (m_limits.workers == 1) {
            Result dropped(std::move(result));
            return;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopped)
            return; // destroyed by the caller
        m_discarded.emplace_back(std::move(result));
    }

    // The consumer takes nothing more; returns once the workers have ended.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopped = true;
        }
        m_roomMade.notify_all();
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
        m_threads.clear();
        std::lock_guard<std::mutex> lock(m_lock);
        m_slots.clear();
        m_discarded.clear();
    }

    // Watching the bound (tests, benchmarks): the most items and bytes that
    // were ever in hand at once.
    size_t PeakItemsInHand() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_peakItems;
    }
    uint64_t PeakBytesInHand() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_peakBytes;
    }

private:
    struct Slot {
        bool done = false;
        uint64_t cost = 0;
        std::optional<Result> result;
        std::exception_ptr error;
    };

    void RunWorker() {
        Work work;
        try {
            work = m_factory();
        } catch (...) {
            // Without its state this worker takes nothing; the others go on.
            // Should every worker fail, the consumer gets the error from
            // Next() in place of the item it waits for.
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_factoryError)
                m_factoryError = std::current_exception();
            if (++m_failedWorkers == m_limits.workers)
                m_resultReady.notify_all();
            return;
        }
        std::unique_lock<std::mutex> lock(m_lock);
        for (;;) {
            uint64_t cost = 0;
            ++m_workersWaiting;
            m_roomMade.wait(lock, [&] {
                if (m_stopped || m_next >= m_end)
                    return true;
                if (m_slots.size() >= m_limits.maxItems)
                    return false;
                cost = m_cost ? m_cost(m_next) : 0;
                return m_slots.empty() || m_bytesInHand + cost <= m_limits.maxBytes;
            });
            --m_workersWaiting;
            if (m_stopped || m_next >= m_end)
                return;
            const uint64_t index = m_next++;
            m_slots.emplace_back();
            Slot& slot = m_slots.back(); // stays valid: the deque only grows at the back and shrinks at the front
            slot.cost = cost;
            m_bytesInHand += cost;
            m_peakItems = std::max(m_peakItems, m_slots.size());
            m_peakBytes = std::max(m_peakBytes, m_bytesInHand);
            std::vector<Result> discarded;
            discarded.swap(m_discarded);
            lock.unlock();
            discarded.clear();

            std::optional<Result> result;
            std::exception_ptr error;
            uint64_t weight = cost;
            try {
                result.emplace(work(index));
                if (m_weigh)
                    weight = m_weigh(*result);
            } catch (...) {
                error = std::current_exception();
            }

            lock.lock();
            if (m_stopped)
                continue; // the result is dropped with the slots
            m_bytesInHand = m_bytesInHand - slot.cost + weight;
            slot.cost = weight;
            m_peakBytes = std::max(m_peakBytes, m_bytesInHand);
            if (result)
                slot.result.emplace(std::move(*result));
            slot.error = error;
            slot.done = true;
            if (m_consumerWaiting && &slot == &m_slots.front())
                m_resultReady.notify_one();
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_resultReady; // the front slot is done
    std::condition_variable m_roomMade;    // an item left the hand, or Stop
    std::deque<Slot> m_slots;              // items m_taken .. m_next - 1, in order
    std::vector<Result> m_discarded;       // given back by the consumer, for a worker to destroy
    uint64_t m_next;                       // the next number a worker takes
    uint64_t m_end;
    uint64_t m_taken; // the next number the consumer takes
    uint64_t m_bytesInHand = 0;
    size_t m_peakItems = 0;
    uint64_t m_peakBytes = 0;
    unsigned m_failedWorkers = 0;
    unsigned m_workersWaiting = 0;
    bool m_consumerWaiting = false;
    std::exception_ptr m_factoryError;
    bool m_stopped = false;
    PipelineLimits m_limits;
    WorkFactory m_factory;
    Cost m_cost;
    Weigh m_weigh;
    Work m_serial;
    std::vector<std::thread> m_threads;
};
