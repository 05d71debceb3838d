/*
 * Checks OrderedPipeline, which each test drives the same way: it gives an index range,
 * PipelineLimits (workers, a byte cap, an item cap), a factory that builds one function per
 * worker, optionally a cost estimate per index and a weight per result, then pulls results with
 * Next until it returns empty. The cases cover index order and single delivery, the caps on work
 * in hand read back through PeakItemsInHand and PeakBytesInHand, errors thrown by an item or by
 * the factory, Stop, and Discard. Jitter makes item times uneven so workers finish out of order
 * and the pipeline has to reorder them.
 */
#include "platform/sys/OrderedPipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// A result that counts how many of its kind are alive.
struct Counted {
    // alive rises on construction and on each move and falls on every destruction, so it reads
    // zero only when every Counted, moved-from ones included, is gone; copying is deleted so no
    // result is counted twice.
    Counted(uint64_t i, std::shared_ptr<std::atomic<int>> alive) : index(i), alive(std::move(alive)) { ++*this->alive; }
    Counted(Counted&& o) noexcept : index(o.index), alive(o.alive) { ++*alive; }
    Counted(const Counted&) = delete;
    ~Counted() { --*alive; }
    uint64_t index;
    std::shared_ptr<std::atomic<int>> alive;
};

// Some work of uneven length, so that items end out of order.
void Jitter(uint64_t index, unsigned seed) {
    // Seeding from the index and a per-test seed gives each item the same delay on every run while
    // varying between items, e.g. index 2 with seed 3 seeds 15841.
    std::mt19937 rng(static_cast<unsigned>(index) * 7919u + seed);
    const int spin = static_cast<int>(rng() % 2000);
    // volatile keeps the busy loop from being removed, so up to 1999 rounds really cost time.
    volatile int sink = 0;
    for (int k = 0; k < spin; ++k)
        sink = sink + k;
    // About one item in sixteen also sleeps, so some items lag far behind their neighbours.
    if (rng() % 16 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
}

} // namespace

TEST(OrderedPipeline, ResultsComeInOrderEachOnceWithEachWorkersOwnState) {
    struct Case {
        unsigned workers;
        uint64_t first, end;
    };
    // The cases cover empty ranges, a single item (10 to 11 with eight workers), a nonzero start
    // and a single worker, so numbering, the end condition and the serial path are each checked.
    const Case cases[] = {{1, 0, 0}, {1, 0, 300}, {2, 0, 1}, {2, 5, 400}, {8, 0, 0}, {8, 0, 3000}, {8, 10, 11}};
    for (const Case& c : cases) {
        SCOPED_TRACE("workers=" + std::to_string(c.workers) + " items=" + std::to_string(c.end - c.first));
        std::atomic<int> factories{0};
        std::atomic<bool> sharedState{false};
        const std::thread::id consumer = std::this_thread::get_id();
        std::atomic<bool> serialRanElsewhere{false};
        uint64_t expected = c.first;
        std::set<int> workersSeen;
        {
            OrderedPipeline<std::pair<uint64_t, int>> pipeline(
                c.first, c.end, PipelineLimits{c.workers, 1 << 20, 0},
                [&] {
                    // The count after increment names the worker, so every result can be traced to
                    // the state that made it.
                    const int worker = ++factories;
                    // owner records the thread that built this state; if the function later runs
                    // on another thread, the state has moved between workers and sharedState is
                    // set.
                    auto owner = std::make_shared<std::thread::id>(std::this_thread::get_id());
                    auto done = std::make_shared<int>(0); // this worker's own list of work
                    // owner and done are captured by value as shared_ptrs, so each worker's
                    // function keeps its own state after the factory returns.
                    return [&, worker, owner, done](uint64_t i) {
                        if (*owner != std::this_thread::get_id())
                            sharedState = true;
                        // With one worker, items must run on the test's own thread, inside Next.
                        if (c.workers == 1 && std::this_thread::get_id() != consumer)
                            serialRanElsewhere = true;
                        ++*done;
                        Jitter(i, 3);
                        return std::make_pair(i * i, worker);
                    };
                },
                [](uint64_t) { return 100; });
            uint64_t index = 0;
            // Next writes the result's index into index and returns empty once the range is used
            // up.
            while (auto r = pipeline.Next(&index)) {
                EXPECT_EQ(index, expected);
                EXPECT_EQ(r->first, expected * expected);
                workersSeen.insert(r->second);
                ++expected;
            }
            EXPECT_FALSE(pipeline.Next()); // stays at the end
        }                                  // every worker has ended
        // expected reaches end only if every index from first came once and in order; in the empty
        // cases it never moves.
        EXPECT_EQ(expected, c.end);
        EXPECT_FALSE(sharedState);
        EXPECT_FALSE(serialRanElsewhere) << "one worker is the consumer's own loop";
        if (c.workers == 1) {
            // With one worker the factory may not run at all, e.g. on an empty range.
            EXPECT_LE(factories.load(), 1);
        } else {
            // With several workers the factory runs once per worker even when the range holds 0 or
            // 1 items, e.g. 8 calls for the case {8, 0, 0}.
            EXPECT_EQ(factories.load(), static_cast<int>(c.workers)) << "each worker makes its own state";
        }
        // Only the 3000-item run is long enough that one worker taking every item would be
        // unexpected.
        if (c.workers > 1 && c.end - c.first >= 3000) {
            EXPECT_GT(workersSeen.size(), 1u) << "the work is spread";
        }
    }
}

TEST(OrderedPipeline, WorkInHandStaysWithinItsCountAndBytesAndAHugeItemRunsAlone) {
    struct Case {
        unsigned workers;
        uint64_t maxBytes;
        size_t maxItems;
    };
    // Index 57 costs 50,000, more than every byte cap below it in the cases, so it is an item
    // larger than the cap.
    const uint64_t kHuge = 57;
    const Case cases[] = {{8, 10'000, 0}, {8, 1'000'000, 5}, {4, 2'500, 3}, {2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("maxBytes=" + std::to_string(c.maxBytes) + " maxItems=" + std::to_string(c.maxItems));
        std::atomic<int> inWork{0};
        std::atomic<int> besideHuge{0};
        std::atomic<bool> hugeRunning{false};
        // Ordinary items cost 1,000 to 1,200, e.g. index 5 gives 5 % 3 = 2 and costs 1,200.
        auto cost = [](uint64_t i) -> uint64_t { return i == kHuge ? 50'000 : 1'000 + (i % 3) * 100; };
        OrderedPipeline<uint64_t> pipeline(
            0, 200, PipelineLimits{c.workers, c.maxBytes, c.maxItems},
            [&] {
                return [&](uint64_t i) {
                    // inWork counts items running at once; if the huge item starts with now above
                    // 1, something was already running beside it.
                    const int now = ++inWork;
                    if (i == kHuge) {
                        hugeRunning = true;
                        if (now != 1)
                            ++besideHuge;
                        // The sleep keeps the huge item running long enough that any item started
                        // beside it would be seen.
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        hugeRunning = false;
                    } else if (hugeRunning) {
                        ++besideHuge;
                    }
                    Jitter(i, 5);
                    --inWork;
                    return i;
                };
            },
            cost);
        uint64_t n = 0;
        while (auto r = pipeline.Next()) {
            EXPECT_EQ(*r, n);
            ++n;
            // Pausing every seventh result lets workers run ahead until the caps stop them.
            if (n % 7 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300)); // a slow consumer fills the hand
        }
        EXPECT_EQ(n, 200u);
        // An item cap of 0 falls back to 32 per worker, e.g. 256 with eight workers.
        const size_t itemCap = c.maxItems ? c.maxItems : 32 * c.workers;
        EXPECT_LE(pipeline.PeakItemsInHand(), itemCap);
        // Bytes in hand may pass the cap only by the huge item running alone, hence the larger of
        // the cap and 50,000.
        EXPECT_LE(pipeline.PeakBytesInHand(), std::max<uint64_t>(c.maxBytes, 50'000));
        if (c.maxBytes < 50'000) {
            EXPECT_EQ(besideHuge.load(), 0) << "nothing is in hand beside an item larger than the cap";
        }
        // With ordinary items costing at most 1,200, a peak above 2,000 needs at least two of them
        // in hand together.
        if (c.maxBytes >= 10'000 && c.maxBytes < 50'000) {
            EXPECT_GT(pipeline.PeakBytesInHand(), 2'000u) << "the cap is used, not just one item";
        }
    }
}

// Results that weigh more than their estimate (nothing) count at their
// weight: a slow consumer leaves no more in hand than the bytes allow,
// beyond the items the workers were already working on.
TEST(OrderedPipeline, AResultsWeightReplacesItsEstimate) {
    const unsigned workers = 8;
    // An estimate of 0 lets items start freely, but each finished result weighs 1,000, so the
    // 10,000 byte cap holds ten results, while items still in progress count at their zero
    // estimate.
    OrderedPipeline<uint64_t> pipeline(
        0, 300, PipelineLimits{workers, 10'000, 0}, [] { return [](uint64_t i) { return i; }; },
        [](uint64_t) -> uint64_t { return 0; }, [](const uint64_t&) -> uint64_t { return 1'000; });
    uint64_t n = 0;
    while (auto r = pipeline.Next()) {
        EXPECT_EQ(*r, n++);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(n, 300u);
    // Ten results fill the cap and up to eight more can be in progress: 18 items and 18,000 bytes.
    EXPECT_LE(pipeline.PeakItemsInHand(), 10u + workers);
    EXPECT_LE(pipeline.PeakBytesInHand(), 10'000u + workers * 1'000u);
    // With the consumer sleeping per item, at least five results' weight must have been held,
    // showing weights are counted.
    EXPECT_GE(pipeline.PeakBytesInHand(), 5'000u);
}

TEST(OrderedPipeline, AnItemsErrorReachesTheConsumerInItsPlace) {
    for (unsigned workers : {1u, 3u, 8u}) {
        SCOPED_TRACE("workers=" + std::to_string(workers));
        OrderedPipeline<uint64_t> pipeline(0, 40, PipelineLimits{workers, 1 << 20, 0}, [] {
            return [](uint64_t i) -> uint64_t {
                Jitter(i, 9);
                // One early and one later failing index check that an error takes exactly its
                // item's place and the run goes on.
                if (i == 5 || i == 17)
                    throw std::runtime_error("item " + std::to_string(i));
                return i;
            };
        });
        std::vector<std::string> seen;
        // Next rethrows an item's error in that item's turn; calling Next again continues with the
        // following index.
        for (;;) {
            try {
                auto r = pipeline.Next();
                if (!r)
                    break;
                seen.push_back(std::to_string(*r));
            } catch (const std::runtime_error& e) {
                seen.push_back(e.what());
            }
        }
        // Forty entries show errors replaced their items rather than being added or ending the
        // run.
        ASSERT_EQ(seen.size(), 40u);
        EXPECT_EQ(seen[4], "4");
        EXPECT_EQ(seen[5], "item 5");
        EXPECT_EQ(seen[6], "6");
        EXPECT_EQ(seen[17], "item 17");
        EXPECT_EQ(seen[39], "39");
    }
}

TEST(OrderedPipeline, StopTakesNothingMoreLetsWorkersFinishAndDropsTheirResults) {
    for (unsigned workers : {1u, 2u, 8u}) {
        SCOPED_TRACE("workers=" + std::to_string(workers));
        auto alive = std::make_shared<std::atomic<int>>(0);
        std::atomic<int> inWork{0};
        std::atomic<int> started{0};
        {
            // An item cap of 16 against 100000 items fills the hand long before the range ends, so
            // Stop comes mid-run.
            OrderedPipeline<Counted> pipeline(0, 100000, PipelineLimits{workers, 1 << 20, 16}, [&] {
                return [&](uint64_t i) {
                    ++started;
                    ++inWork;
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                    Counted c(i, alive);
                    --inWork;
                    return c;
                };
            });
            for (uint64_t k = 0; k < 25; ++k) {
                auto r = pipeline.Next();
                ASSERT_TRUE(r);
                EXPECT_EQ(r->index, k);
            }
            pipeline.Stop();
            EXPECT_EQ(inWork.load(), 0) << "Stop returns once the workers have ended";
            EXPECT_EQ(alive->load(), 0) << "results done ahead are dropped";
            const int afterStop = started.load();
            // Started items are at most the 25 taken, 16 in hand and one in progress per worker,
            // e.g. 49 with eight workers.
            EXPECT_LE(afterStop, 25 + 16 + static_cast<int>(workers)) << "no worker runs beyond its hand";
            EXPECT_FALSE(pipeline.Next());
            // The wait gives any leftover worker time to start an item, which must not happen
            // after Stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(started.load(), afterStop);
        }
        EXPECT_EQ(alive->load(), 0);
    }
}

TEST(OrderedPipeline, WorkersThatCannotStartReportTheirErrorToTheConsumer) {
    for (unsigned workers : {1u, 4u}) {
        // The factory always throws, so Next must throw, and keep throwing on a later call.
        OrderedPipeline<int> pipeline(0, 10, PipelineLimits{workers, 1 << 20, 0},
                                      []() -> std::function<int(uint64_t)> { throw std::runtime_error("no state"); });
        EXPECT_THROW(pipeline.Next(), std::runtime_error) << workers;
        EXPECT_THROW(pipeline.Next(), std::runtime_error) << workers;
    }
    // One worker of four failing leaves the work to the others.
    std::atomic<int> made{0};
    OrderedPipeline<int> pipeline(0, 50, PipelineLimits{4, 1 << 20, 0}, [&]() -> std::function<int(uint64_t)> {
        // Only the first factory call throws, so three of four workers remain and all 50 items
        // still arrive in order.
        if (++made == 1)
            throw std::runtime_error("no state");
        return [](uint64_t i) { return static_cast<int>(i); };
    });
    int n = 0;
    while (auto r = pipeline.Next())
        EXPECT_EQ(*r, n++);
    EXPECT_EQ(n, 50);
}

TEST(OrderedPipeline, ResultsGivenBackAreDestroyedByTheWorkers) {
    // Probe counts each destruction in alive and those on the test's thread in onConsumer, showing
    // which thread destroyed a result.
    struct Probe {
        std::thread::id consumer;
        std::atomic<int>* onConsumer;
        std::atomic<int>* alive;
        ~Probe() {
            --*alive;
            if (std::this_thread::get_id() == consumer)
                ++*onConsumer;
        }
    };
    for (unsigned workers : {1u, 4u}) {
        SCOPED_TRACE("workers=" + std::to_string(workers));
        std::atomic<int> onConsumer{0}, alive{0};
        const std::thread::id consumer = std::this_thread::get_id();
        {
            OrderedPipeline<std::shared_ptr<Probe>> pipeline(0, 400, PipelineLimits{workers, 1 << 20, 16}, [&] {
                return [&](uint64_t) {
                    ++alive;
                    return std::shared_ptr<Probe>(new Probe{consumer, &onConsumer, &alive});
                };
            });
            while (auto r = pipeline.Next()) {
                // Discard hands the result back to the pipeline instead of letting it be destroyed
                // in this loop.
                pipeline.Discard(std::move(*r));
                // With one worker the work runs on the consumer's thread, so a result given back
                // is destroyed before Discard returns.
                if (workers == 1) {
                    EXPECT_EQ(alive.load(), 0) << "one worker: destroyed at once";
                }
            }
        }
        EXPECT_EQ(alive.load(), 0);
        // One worker destroys all 400 on the consumer's thread; with four, most are destroyed on
        // worker threads.
        if (workers == 1) {
            EXPECT_EQ(onConsumer.load(), 400);
        } else {
            EXPECT_LT(onConsumer.load(), 40) << "only the last ones, given back after the last item was taken";
        }
    }
}
