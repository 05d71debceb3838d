// The IMM index's candidates ("\nMIME-Version: 1.0") found ahead of the
// split, on worker threads, each taking a chunk of the file at a time and
// reading it with plain reads into a buffer of its own (touching every page
// of a mapping of the whole file costs more than the search itself). For
// each candidate a worker also answers, from the bytes around it, what the
// split's two decisions need: the forward probe's answer and the CR LF line
// ends that a backward walk would climb, highest first. Neither depends on
// the index built so far, so the split (on its own thread, in file order)
// only has to apply them, the walk's floor included.
#pragma once

#include "platform/sys/StopToken.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// How the file is cut and read; tests shrink it to put chunk edges
// everywhere.
struct ImmScanShape {
    uint64_t chunk = 256 * 1024;           // bytes whose candidates one worker finds at a time
    uint64_t before = 8 * 1024;            // bytes read before a chunk, for the walks
    uint64_t after = 4 * 1024;             // bytes read after it, for the probes
    unsigned threads = 0;                  // workers; 0 for the machine's cores (at most 8)
    uint64_t minLength = 16 * 1024 * 1024; // smaller files are split by one pass over the mapping
};
ImmScanShape& CurrentImmScanShape();

// Line-start marks of the line after a CR LF pair, as the walk tests them.
enum : unsigned { kLineTo = 1, kLineFrom = 2, kLineSubject = 4 };

struct ImmCandidate {
    uint64_t offset;    // of the line feed
    int8_t probe;       // 1 or 0; -1 when the probe's lines ran past the bytes read
    uint8_t pairs;      // line ends recorded for the walk (at most 10)
    bool walkWhole;     // the recorded ones are all the walk can see (or it ended)
    uint32_t firstPair; // index into ImmChunk::pairs
};

struct ImmChunk {
    uint64_t from = 0, to = 0; // candidates at offsets in [from, to)
    uint64_t readFrom = 0;     // the line ends recorded lie at or above this
    bool cut = false;          // the file was shorter than when the scan began (or no memory was left)
    int error = 0;             // with cut: the read's errno, ENOMEM without memory; 0 when the file was shorter
    std::vector<ImmCandidate> candidates;
    std::vector<uint64_t> pairs; // CR offset | marks << 61
};

class ImmCandidateScanner {
public:
    ImmCandidateScanner(int fd, uint64_t length, const StopToken& stop, const ImmScanShape& shape);
    ~ImmCandidateScanner();
    ImmCandidateScanner(const ImmCandidateScanner&) = delete;
    ImmCandidateScanner& operator=(const ImmCandidateScanner&) = delete;

    // Calls onCandidate for every candidate at offsets in [from, to), in
    // order. Calls must cover increasing ranges. False when the file turned
    // out to be cut short under the scan, or a worker ran out of memory
    // (nothing from there on is given); CutAt() and CutError() then tell
    // where and why.
    template <class F>
    bool Each(uint64_t from, uint64_t to, F&& onCandidate) {
        while (from < to) {
            const ImmChunk* chunk = Wait(from / m_shape.chunk);
            if (chunk->cut) {
                m_cutAt = chunk->from;
                m_cutError = chunk->error;
                return false;
            }
            const uint64_t end = to < chunk->to ? to : chunk->to;
            for (size_t i = FirstAtOrAfter(*chunk, from); i < chunk->candidates.size(); ++i) {
                const ImmCandidate& c = chunk->candidates[i];
                if (c.offset >= end)
                    break;
                onCandidate(*chunk, c);
            }
            from = end;
        }
        return true;
    }

    // Where and why Each found the scan cut short: the start of the chunk
    // whose candidates are missing, and its `error`.
    uint64_t CutAt() const { return m_cutAt; }
    int CutError() const { return m_cutError; }

private:
    struct Slot;
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        uint64_t size = 0;
    };
    const ImmChunk* Wait(uint64_t k);
    void Work();
    void Scan(uint64_t k, ImmChunk& out, Buffer& buffer) const;
    static size_t FirstAtOrAfter(const ImmChunk& chunk, uint64_t from);

    int m_fd;
    uint64_t m_length;
    StopToken m_stop;
    ImmScanShape m_shape;
    uint64_t m_chunks;
    uint64_t m_window; // chunks found ahead of the one in use, at most

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Slot> m_slots;
    uint64_t m_base = 0; // chunks below it are used and dropped
    uint64_t m_next = 0; // the next chunk nobody has taken
    bool m_closing = false;
    Buffer m_ownBuffer; // for the chunks the split's thread finds itself
    uint64_t m_cutAt = 0;
    int m_cutError = 0;
    std::vector<std::thread> m_workers;
};
