// The program's own messages to the main frame and the interface through
// which code outside the window layer sends them.
#pragma once

#include <cstdint>

enum FrameMessage : unsigned {
    UM_FOLDER_SELECTED = 0x496,
    UM_PROGRESS_RANGE = 0x49B,
    UM_PROGRESS_POS = 0x49C,
    UM_PREVIEW_MESSAGE = 0x4A5,
    UM_ACTIVATE_TAB = 0x4B3,
    UM_SET_CAPTION = 0x4B5,
    UM_SHOW_PREVIEW_FILE = 0x4B6,
    UM_APPEND_LOG = 0x4B7,
};

// Whatever receives the frame's messages. The main frame implements it (the
// handler runs on the UI thread and the call returns its result); tests and
// benchmarks implement it to watch what the engine reports.
class IFrameMessageTarget {
public:
    virtual ~IFrameMessageTarget() = default;
    virtual intptr_t SendFrameMessage(unsigned msg, uintptr_t wParam, intptr_t lParam) = 0;
};
