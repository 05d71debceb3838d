#include "mailbox/ImmCandidates.h"

#include "mailbox/ByteScan.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

constexpr char kPattern[] = "\nMIME-Version: 1.0";
constexpr size_t kPatternLen = sizeof(kPattern) - 1;

// The bytes [lo, hi) of a file of `length` bytes, held in a buffer.
struct Window {
    const char* bytes; // the byte at file offset lo
    uint64_t lo, hi, length;

    const char* At(uint64_t offset) const { return bytes + (offset - lo); }
    // The file holds `text` at `offset`; -1 when that needs bytes not held.
    int StartsWith(uint64_t offset, const char* text, size_t len) const {
        if (offset > length || length - offset < len)
            return 0;
        if (offset + len > hi)
            return -1;
        return std::memcmp(At(offset), text, len) == 0 ? 1 : 0;
    }
};

// The forward probe from the candidate's line feed (the ten lines read
// from there on; see the split), or -1 when it needs bytes not held.
int Probe(const Window& w, uint64_t offset) {
    uint64_t pos = offset;
    for (int line = 0; line < 10; ++line) {
        for (auto name : {std::make_pair("Subject:", 8), std::make_pair("To:", 3), std::make_pair("From:", 5)}) {
            const int at = w.StartsWith(pos, name.first, static_cast<size_t>(name.second));
            if (at != 0)
                return at;
        }
        if (pos >= w.length)
            return 0;
        const void* lf = std::memchr(w.At(pos), '\n', static_cast<size_t>(w.hi - pos));
        if (!lf)
            return w.hi == w.length ? 0 : -1;
        pos = static_cast<uint64_t>(static_cast<const char*>(lf) - w.bytes) + w.lo + 1;
    }
    return 0;
}

// The marks of the line at `n` (the line after a CR LF pair).
unsigned LineMarks(const Window& w, uint64_t n) {
    unsigned marks = 0;
    if (w.StartsWith(n, "To:", 3) == 1)
        marks |= kLineTo;
    if (w.StartsWith(n, "From:", 5) == 1)
        marks |= kLineFrom;
    if (w.StartsWith(n, "Subject:", 8) == 1)
        marks |= kLineSubject;
    return marks;
}

} // namespace

ImmScanShape& CurrentImmScanShape() {
    static ImmScanShape shape;
    return shape;
}

struct ImmCandidateScanner::Slot {
    enum State { kFree, kTaken, kReady };
    State state = kFree;
    ImmChunk chunk;
};

ImmCandidateScanner::ImmCandidateScanner(int fd, uint64_t length, const StopToken& stop, const ImmScanShape& shape)
    : m_fd(fd), m_length(length), m_stop(stop), m_shape(shape) {
    if (m_shape.chunk == 0)
        m_shape.chunk = 1;
    // The probe and the pattern need the bytes after a chunk's last candidate.
    m_shape.after = std::max<uint64_t>(m_shape.after, kPatternLen + 8);
    m_chunks = (m_length + m_shape.chunk - 1) / m_shape.chunk;
    unsigned threads = m_shape.threads;
    if (threads == 0)
        threads = std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    m_window = std::max<uint64_t>(4, 4 * uint64_t(threads));
    m_slots.resize(static_cast<size_t>(m_chunks));
    for (unsigned t = 0; t < threads && t < m_chunks; ++t)
        m_workers.emplace_back([this] { Work(); });
}

ImmCandidateScanner::~ImmCandidateScanner() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_changed.notify_all();
    for (std::thread& t : m_workers)
        t.join();
}

void ImmCandidateScanner::Work() {
    Buffer buffer;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [&] {
            return m_closing || m_stop.StopRequested() || m_next >= m_chunks || m_next < m_base + m_window;
        });
        if (m_closing || m_stop.StopRequested() || m_next >= m_chunks)
            return;
        const uint64_t k = m_next++;
        m_slots[k].state = Slot::kTaken;
        lock.unlock();
        ImmChunk chunk;
        try {
            Scan(k, chunk, buffer);
        } catch (...) {
            // Out of memory: the index ends before this chunk, as at a cut.
            chunk = ImmChunk();
            chunk.cut = true;
            chunk.from = k * m_shape.chunk;
            chunk.error = ENOMEM;
        }
        lock.lock();
        m_slots[k].chunk = std::move(chunk);
        m_slots[k].state = Slot::kReady;
        m_changed.notify_all();
    }
}

const ImmChunk* ImmCandidateScanner::Wait(uint64_t k) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (k > m_base) {
        for (uint64_t i = m_base; i < k; ++i)
            m_slots[i].chunk = ImmChunk(); // used: its memory goes back
        m_base = k;
        m_changed.notify_all();
    }
    Slot& slot = m_slots[k];
    if (slot.state == Slot::kFree) {
        // No worker has taken it (they keep to file order, so it is the
        // next one): this thread finds its candidates itself.
        m_next = std::max(m_next, k + 1);
        slot.state = Slot::kTaken;
        lock.unlock();
        ImmChunk chunk;
        Scan(k, chunk, m_ownBuffer);
        lock.lock();
        slot.chunk = std::move(chunk);
        slot.state = Slot::kReady;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return slot.state == Slot::kReady; });
    return &slot.chunk;
}

size_t ImmCandidateScanner::FirstAtOrAfter(const ImmChunk& chunk, uint64_t from) {
    auto it = std::lower_bound(chunk.candidates.begin(), chunk.candidates.end(), from,
                               [](const ImmCandidate& c, uint64_t at) { return c.offset < at; });
    return static_cast<size_t>(it - chunk.candidates.begin());
}

void ImmCandidateScanner::Scan(uint64_t k, ImmChunk& out, Buffer& buffer) const {
    const uint64_t a = k * m_shape.chunk;
    const uint64_t b = std::min(a + m_shape.chunk, m_length);
    const uint64_t lo = a > m_shape.before ? a - m_shape.before : 0;
    const uint64_t hi = std::min(m_length, b + m_shape.after);
    out.from = a;
    out.to = b;
    out.readFrom = lo;
    if (buffer.size < hi - lo) {
        buffer.bytes.reset(new char[static_cast<size_t>(hi - lo)]); // no need to clear it
        buffer.size = hi - lo;
    }
    uint64_t got = 0;
    int error = 0;
    while (got < hi - lo) {
        const ssize_t n =
            ::pread(m_fd, buffer.bytes.get() + got, static_cast<size_t>(hi - lo - got), static_cast<off_t>(lo + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        if (n <= 0)
            break;
        got += static_cast<uint64_t>(n);
    }
    if (got < hi - lo) {
        out.cut = true; // read error, or the file got shorter
        out.error = error;
        return;
    }
    const Window w{buffer.bytes.get(), lo, hi, m_length};

    // Candidates at p in [a, b): a line feed and "MIME-Version: 1.0", whole
    // within the file.
    const char* p = w.At(a);
    const char* end = w.At(std::min(b + 1, hi));
    while (const char* hit = FindBytePair(p, end, '\n', 'M')) {
        const uint64_t at = static_cast<uint64_t>(hit - w.bytes) + lo;
        p = hit + 1;
        if (w.StartsWith(at, kPattern, kPatternLen) != 1)
            continue;
        ImmCandidate c{at, static_cast<int8_t>(Probe(w, at)), 0, true, static_cast<uint32_t>(out.pairs.size())};
        if (c.probe != 1 && at > 0 && m_length >= 2) {
            // The CR LF pairs the walk would climb, highest first: those
            // whose CR lies at or below the line feed's previous byte.
            const uint64_t top = std::min(at - 1, m_length - 2);
            unsigned marks = 0;
            bool ended = false;
            uint64_t jEnd = top + 2; // line feeds at positions in [lo + 1, top + 1]
            while (!ended && jEnd > lo + 1) {
                const void* lf = memrchr(w.At(lo + 1), '\n', static_cast<size_t>(jEnd - (lo + 1)));
                if (!lf)
                    break;
                const uint64_t j = static_cast<uint64_t>(static_cast<const char*>(lf) - w.bytes) + lo;
                if (*w.At(j - 1) == '\r') {
                    const unsigned line = LineMarks(w, j + 1);
                    out.pairs.push_back((j - 1) | uint64_t(line) << 61);
                    marks |= line;
                    ++c.pairs;
                    ended = marks == (kLineTo | kLineFrom | kLineSubject) || c.pairs == 10;
                }
                jEnd = j;
            }
            c.walkWhole = ended || lo == 0;
        }
        out.candidates.push_back(c);
    }
}
