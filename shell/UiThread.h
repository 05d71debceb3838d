// Synchronous hand-over to the UI thread. GTK is never called from a worker:
// a worker that needs a window runs the work here and waits for its result.
#pragma once

#include <cstdint>
#include <functional>

// True on the thread that runs the wx event loop.
bool IsUiThread();

// Runs `fn` on the UI thread and returns its result. On the UI thread it is
// called directly; on a worker it is queued to the UI thread (it also runs
// inside modal loops) and the worker waits until it has run. An exception
// thrown by `fn` is carried back to the caller.
intptr_t CallOnUiThread(const std::function<intptr_t()>& fn);

// Convenience for work without a result.
void RunOnUiThread(const std::function<void()>& fn);
