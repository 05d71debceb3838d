/*
 * Hands work over to the wx main thread and blocks the worker until it has run.
 */
#include "shell/UiThread.h"

#include <wx/app.h>
#include <wx/thread.h>

#include <exception>
#include <future>
#include <memory>

bool IsUiThread() { return wxThread::IsMain(); }

intptr_t CallOnUiThread(const std::function<intptr_t()>& fn) {
    // Without an app there is no loop to queue to, so fn runs right here.
    if (IsUiThread() || !wxTheApp)
        return fn();
    // Shared so the queued lambda keeps the promise alive; get() blocks and rethrows fn's
    // exception.
    auto done = std::make_shared<std::promise<intptr_t>>();
    std::future<intptr_t> result = done->get_future();
    wxTheApp->CallAfter([fn, done] {
        try {
            done->set_value(fn());
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    return result.get();
}

void RunOnUiThread(const std::function<void()>& fn) {
    CallOnUiThread([&fn]() -> intptr_t {
        fn();
        return 0;
    });
}
