/*
 * Checks that a closure passed to CallOnUiThread from a worker thread runs on the UI thread and
 * hands its result back to the worker while the main thread pumps events; called on the UI thread
 * itself, it returns the value directly.
 */
#include "shell/UiThread.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <atomic>
#include <thread>

// Spins the event loop until `done` is set (or a time limit passes).
static void PumpUntil(const std::atomic<bool>& done) {
    wxEventLoop loop;
    wxEventLoopActivator activate(&loop);
    // At most 5000 passes with a 1 ms sleep each, so the wait gives up after at least five
    // seconds.
    for (int i = 0; i < 5000 && !done; ++i) {
        while (loop.Pending())
            loop.Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxMilliSleep(1);
    }
}

TEST(UiThread, WorkerCallRunsOnUiThreadAndReturnsResult) {
    std::atomic<bool> done{false};
    intptr_t got = 0;
    bool ranOnUi = false;
    std::thread worker([&] {
        got = CallOnUiThread([&]() -> intptr_t {
            ranOnUi = IsUiThread();
            return 42;
        });
        done = true;
    });
    PumpUntil(done);
    worker.join();
    EXPECT_TRUE(done);
    EXPECT_EQ(got, 42);
    EXPECT_TRUE(ranOnUi);
    EXPECT_EQ(CallOnUiThread([] { return intptr_t(7); }), 7); // direct on the UI thread
}
