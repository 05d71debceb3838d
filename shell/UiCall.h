// UiCall(fn): runs fn on the UI thread and hands its result back, whatever
// its type. On the UI thread it is a plain call; on a worker it goes through
// CallOnUiThread, so the worker waits until the UI thread has run it.
#pragma once

#include "shell/UiThread.h"

#include <optional>
#include <type_traits>
#include <utility>

template <class F>
auto UiCall(F&& fn) -> decltype(fn()) {
    using R = decltype(fn());
    if (IsUiThread())
        return fn();
    if constexpr (std::is_void_v<R>) {
        RunOnUiThread([&fn] { fn(); });
    } else {
        std::optional<R> result;
        RunOnUiThread([&fn, &result] { result.emplace(fn()); });
        return std::move(*result);
    }
}
