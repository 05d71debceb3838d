// Helpers of the reader tests: a progress target that records what it gets
// (as the frame's progress messages it stands for), and a one-call "write
// these bytes, open, split" for small files. The readers stop as a task's
// reader does: when the application's running flag is cleared.
#pragma once

#include "mailbox/ImmCandidates.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/FrameMessages.h"
#include "support/TestSupport.h"

#include <functional>
#include <string>
#include <vector>

namespace mbtest {

class Recorder : public IIndexProgress {
public:
    struct Message {
        unsigned msg;
        uintptr_t w;
        intptr_t l;
    };
    void SetIndexRange(uint64_t maximum) override { Record(UM_PROGRESS_RANGE, 0, static_cast<intptr_t>(maximum)); }
    void SetIndexPos(uint64_t position) override { Record(UM_PROGRESS_POS, static_cast<uintptr_t>(position), 0); }
    void Record(unsigned msg, uintptr_t w, intptr_t l) {
        messages.push_back({msg, w, l});
        if (onMessage)
            onMessage(msg, w);
    }
    std::vector<uint64_t> Positions() const {
        std::vector<uint64_t> out;
        for (const Message& m : messages) {
            if (m.msg == UM_PROGRESS_POS)
                out.push_back(m.w);
        }
        return out;
    }
    std::vector<Message> messages;
    std::function<void(unsigned, uintptr_t)> onMessage;
};

// Every reader test runs with the running flag set, as a task would.
class RunningFlag {
public:
    RunningFlag() { TheApp().SetProcessRunning(1); }
    ~RunningFlag() { TheApp().SetProcessRunning(0); }
};

// Large files are split from candidates found ahead in chunks; this makes
// every file large and the chunks (and the bytes read around them) small.
class ChunkedScan {
public:
    explicit ChunkedScan(ImmScanShape shape) : m_old(CurrentImmScanShape()) {
        shape.minLength = 0;
        CurrentImmScanShape() = shape;
    }
    ~ChunkedScan() { CurrentImmScanShape() = m_old; }

private:
    ImmScanShape m_old;
};

// Writes `bytes` to `path`, opens it and builds the index of the given kind.
inline std::vector<uint64_t> Split(MailboxFile& reader, const std::string& path, const std::string& bytes, bool imm,
                                   IIndexProgress* progress = nullptr) {
    orvtest::WriteFile(path, bytes);
    reader.m_pProgress = progress;
    reader.m_stop = TheApp().RunningToken();
    if (!reader.Open(path))
        return {99999};
    if (imm)
        reader.SplitAtMimeVersion(path);
    else
        reader.SplitAtFromLines();
    return reader.m_offsets;
}

inline std::vector<uint64_t> IndexOf(const std::string& bytes, bool imm, IIndexProgress* progress = nullptr) {
    orvtest::TempDir dir;
    MailboxFile reader;
    return Split(reader, dir.file(imm ? "box.imm" : "box.mbox"), bytes, imm, progress);
}

} // namespace mbtest
