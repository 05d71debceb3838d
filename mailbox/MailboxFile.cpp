#include "mailbox/MailboxFile.h"

#include "mailbox/ByteScan.h"
#include "mailbox/ImmCandidates.h"
#include "mailbox/MappedFile.h"
#include "platform/sys/ByteText.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <sys/stat.h>

namespace {

constexpr uint64_t kChunk = 64 * 1024;             // the running flag is asked at least this often
constexpr uint64_t kReleaseStep = 2 * 1024 * 1024; // pages behind the scan are given back in steps
constexpr uint64_t kReleaseLag = 256 * 1024;

bool StartsWith(const char* p, uint64_t available, const char* text, size_t len) {
    return available >= len && std::memcmp(p, text, len) == 0;
}

// The progress bar's range is 0..1000; a position goes out for every
// hundredth byte, but only when it differs from the last one sent. It also
// carries the task's stop token through the scan.
class Progress {
public:
    Progress(IIndexProgress* target, const StopToken& stop) : m_target(target), m_stop(stop) {}

    bool Running() const { return !m_stop.StopRequested(); }

    void SetLength(uint64_t length) { m_length = length; }

    void Start() {
        if (m_target) {
            m_target->SetIndexRange(1000);
            m_target->SetIndexPos(0);
        }
        m_last = 0;
    }
    void Send(uint64_t pos) {
        if (pos == m_last)
            return;
        m_last = pos;
        if (m_target)
            m_target->SetIndexPos(pos);
    }
    void Finish() { Send(1000); }

    uint64_t ValueAt(uint64_t byte) const {
        return static_cast<uint64_t>(static_cast<unsigned __int128>(byte) * 1000 / m_length);
    }
    // The first byte position >= from (a multiple of 100, below the length)
    // whose bar position differs from the last one sent; UINT64_MAX if none.
    uint64_t NextAt(uint64_t from) const {
        const unsigned __int128 need = (static_cast<unsigned __int128>(m_last + 1) * m_length + 999) / 1000;
        unsigned __int128 at = std::max<unsigned __int128>(from, need);
        at = (at + 99) / 100 * 100;
        return at < m_length ? static_cast<uint64_t>(at) : UINT64_MAX;
    }

private:
    IIndexProgress* m_target;
    StopToken m_stop;
    uint64_t m_length = 0;
    uint64_t m_last = 0;
};

// Where a boundary may begin: a line feed followed by the pattern's second
// byte, or with `alsoAfterCr` also a carriage return followed by it.
struct PairFinder {
    unsigned char first, second;
    bool alsoAfterCr;
    const char* operator()(const char* from, const char* end) const {
        return alsoAfterCr ? FindEitherBytePair(from, end, first, '\r', second)
                           : FindBytePair(from, end, first, second);
    }
};

// Calls onMatch(p) for every p in [from, to) where the pattern lies at p
// (whole, within the file; with the finder's alsoAfterCr its first byte may
// also be a carriage return), in increasing order.
template <class OnMatch>
void ScanRange(const char* data, uint64_t length, uint64_t from, uint64_t to, const char* pattern, size_t patternLen,
               const PairFinder& find, OnMatch& onMatch) {
    const char* p = data + from;
    const char* end = data + std::min(to + 1, length);
    while (const char* hit = find(p, end)) {
        const uint64_t at = static_cast<uint64_t>(hit - data);
        if (length - at >= patternLen && std::memcmp(hit + 1, pattern + 1, patternLen - 1) == 0)
            onMatch(at);
        p = hit + 1;
    }
}

// The frame shared by both splits: walks the file once, reports progress,
// polls the running flag, and appends 0 first. scanRange(from, to) appends
// the boundaries at offsets in [from, to), in order; it answers false when
// the file turned out to be cut short, which ends the walk (false). The file
// length is appended by the caller.
template <class ScanRangeFn>
bool ScanMapped(MappedFile& map, Progress& progress, std::vector<uint64_t>& offsets, ScanRangeFn scanRange) {
    const uint64_t length = map.Size();
    uint64_t pos = 0;
    uint64_t nextEvent = progress.NextAt(0);
    uint64_t nextRelease = kReleaseStep;
    while (pos < length) {
        if (!progress.Running())
            return true;
        if (pos == 0)
            offsets.push_back(0);
        const uint64_t chunkEnd = std::min(pos + kChunk, length);
        while (nextEvent < chunkEnd) {
            if (!scanRange(pos, nextEvent))
                return false;
            pos = nextEvent;
            if (!progress.Running())
                return true;
            progress.Send(progress.ValueAt(pos));
            if (!progress.Running()) {
                // The position just reported is still looked at.
                return scanRange(pos, pos + 1);
            }
            nextEvent = progress.NextAt(pos + 1);
        }
        if (!scanRange(pos, chunkEnd))
            return false;
        pos = chunkEnd;
        if (pos >= nextRelease) {
            map.ReleaseBelow(pos - kReleaseLag);
            nextRelease = pos + kReleaseStep;
        }
    }
    return true;
}

// ScanMapped over the mapping itself: the pattern's matches found by
// ScanRange.
template <class OnMatch>
bool ScanMappedFor(MappedFile& map, Progress& progress, std::vector<uint64_t>& offsets, const char* pattern,
                   size_t patternLen, bool alsoAfterCr, OnMatch onMatch) {
    const PairFinder find{static_cast<unsigned char>(pattern[0]), static_cast<unsigned char>(pattern[1]), alsoAfterCr};
    return ScanMapped(map, progress, offsets, [&](uint64_t from, uint64_t to) {
        ScanRange(map.Data(), map.Size(), from, to, pattern, patternLen, find, onMatch);
        return true;
    });
}

// The file's first line ends with a carriage return that no line feed
// follows: the line ends of old Macintosh mailers. Looked for block by
// block, so a file of usual lines costs one short search.
bool FirstLineEndsWithLoneCr(const char* data, uint64_t length) {
    constexpr uint64_t kBlock = 4096;
    for (uint64_t at = 0; at < length; at += kBlock) {
        const size_t n = static_cast<size_t>(std::min(kBlock, length - at));
        const void* lf = std::memchr(data + at, '\n', n);
        const size_t upTo = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (data + at)) : n;
        if (const void* cr = std::memchr(data + at, '\r', upTo)) {
            const uint64_t c = static_cast<uint64_t>(static_cast<const char*>(cr) - data);
            return c + 1 < length && data[c + 1] != '\n';
        }
        if (lf)
            return false;
    }
    return false;
}

// What the forward probe of an IMM candidate answers: 1 when one of the ten
// lines read from the candidate's line feed on (the first is the empty rest
// of the line that this line feed ends) begins with "Subject:", "To:" or
// "From:". The stop token is asked before each line.
int ProbeMapped(const char* data, uint64_t length, uint64_t offset, const StopToken& stop) {
    if (offset > length)
        return 0;
    uint64_t pos = offset;
    for (int line = 0; line < 10; ++line) {
        if (stop.StopRequested())
            return 0;
        const uint64_t left = pos < length ? length - pos : 0;
        const char* p = data + pos;
        if (StartsWith(p, left, "Subject:", 8) || StartsWith(p, left, "To:", 3) || StartsWith(p, left, "From:", 5))
            return 1;
        const void* lf = left ? std::memchr(p, '\n', left) : nullptr;
        if (!lf)
            return 0; // this read reached the end of the file
        pos = static_cast<uint64_t>(static_cast<const char*>(lf) - data) + 1;
    }
    return 0;
}

} // namespace

// The CR LF pairs that the last backward walk of an IMM split looked at:
// every pair c (CR at c, LF at c + 1) with lo <= c <= hi, highest first.
// Candidates only move forward, and a walk never needs pairs below the
// lowest one the walk before it looked at, so each byte of the file is
// searched for line ends at most once, also when line ends are bare LF.
struct CrLfMemo {
    bool valid = false;
    uint64_t lo = 0;
    uint64_t hi = 0;
    std::vector<uint64_t> pairs;
};

class MailboxFile::Split {
public:
    Split(MailboxFile& owner, const MappedFile& map) : m_owner(owner), m_data(map.Data()), m_length(map.Size()) {
        m_owner.m_split = this;
    }
    ~Split() { m_owner.m_split = nullptr; }

    MailboxFile& m_owner;
    const char* m_data;
    uint64_t m_length;
    CrLfMemo m_memo;
};

namespace {

// One backward walk's progress: each CR LF pair visited moves the result to
// its CR, or to the start of the line after it when that line begins with
// one of the three names (its marks); the walk ends after ten pairs or once
// all three names were seen.
struct WalkState {
    explicit WalkState(uint64_t offset) : result(offset) {}
    bool Visit(uint64_t cr, unsigned line) {
        visited[pairs++] = cr;
        result = line ? cr + 2 : cr;
        marks |= line;
        return marks == (kLineTo | kLineFrom | kLineSubject) || pairs == 10;
    }
    uint64_t result;
    uint64_t visited[10];
    int pairs = 0;
    unsigned marks = 0;
};

// The backward walk of an IMM candidate whose line feed is at `offset`:
// climbs over at most ten CR LF pairs, never below `floor`. Each pair moves
// the result to its CR, or to the start of the line after it when that line
// begins with "To:", "From:" or "Subject:"; the walk stops early once all
// three names were seen.
uint64_t WalkMapped(const char* data, uint64_t length, uint64_t offset, uint64_t floor, CrLfMemo* memo) {
    if (offset == 0 || length < 2 || offset <= floor)
        return offset;
    const uint64_t top = std::min(offset - 1, length - 2); // highest CR position looked at
    if (top < floor)
        return offset;

    WalkState state(offset);
    uint64_t* const visited = state.visited;
    const int& pairs = state.pairs;
    auto visit = [&](uint64_t c) {
        const uint64_t n = c + 2;
        const uint64_t left = n < length ? length - n : 0;
        unsigned line = 0;
        if (StartsWith(data + n, left, "To:", 3))
            line |= kLineTo;
        if (StartsWith(data + n, left, "From:", 5))
            line |= kLineFrom;
        if (StartsWith(data + n, left, "Subject:", 8))
            line |= kLineSubject;
        return state.Visit(c, line);
    };
    // Looks at every pair with lo <= c <= hi, highest first; true when the walk ends.
    auto scan = [&](uint64_t lo, uint64_t hi) {
        uint64_t jEnd = hi + 2; // line feeds at positions in [lo + 1, hi + 1]
        const uint64_t jLo = lo + 1;
        while (jEnd > jLo) {
            const void* lf = memrchr(data + jLo, '\n', jEnd - jLo);
            if (!lf)
                return false;
            const uint64_t j = static_cast<uint64_t>(static_cast<const char*>(lf) - data);
            if (data[j - 1] == '\r' && visit(j - 1))
                return true;
            jEnd = j;
        }
        return false;
    };

    bool stopped;
    if (memo && memo->valid && memo->hi < top) {
        const uint64_t newLo = std::max(floor, memo->hi + 1);
        stopped = scan(newLo, top);
        if (!stopped && newLo > floor) {
            for (uint64_t c : memo->pairs) {
                if (c < floor)
                    break;
                if ((stopped = visit(c)))
                    break;
            }
            if (!stopped && memo->lo > floor)
                stopped = scan(floor, memo->lo - 1);
        }
    } else {
        stopped = scan(floor, top);
    }
    if (memo) {
        memo->valid = true;
        memo->lo = stopped ? visited[pairs - 1] : floor;
        memo->hi = top;
        memo->pairs.assign(visited, visited + pairs);
    }
    return state.result;
}

// The walk of a candidate found ahead (ImmCandidateScanner) with the floor
// now known: its recorded line ends, as far as they reach; the mapping
// itself (WalkMapped) when the walk goes on below the bytes that were read.
uint64_t WalkFound(const ImmChunk& chunk, const ImmCandidate& c, uint64_t floor, const MappedFile& map,
                   CrLfMemo& memo) {
    const uint64_t offset = c.offset;
    const uint64_t length = map.Size();
    if (offset == 0 || length < 2 || offset <= floor || std::min(offset - 1, length - 2) < floor)
        return offset;
    WalkState state(offset);
    for (uint32_t i = 0; i < c.pairs; ++i) {
        const uint64_t pair = chunk.pairs[c.firstPair + i];
        const uint64_t cr = pair & ((uint64_t(1) << 61) - 1);
        if (cr < floor || state.Visit(cr, static_cast<unsigned>(pair >> 61)))
            return state.result;
    }
    if (c.walkWhole || chunk.readFrom <= floor)
        return state.result;
    return WalkMapped(map.Data(), length, offset, floor, &memo);
}

// The file is now shorter than `length` (or its length cannot be had).
bool ShorterThan(const ReadOnlyFile& file, uint64_t length) {
    uint64_t now = 0;
    return !file.Length(now) || now < length;
}

// Why the index of a file that was `length` bytes long when the split began
// could not go on at `failedAt`: the file got shorter (perhaps removed) under
// it, or else `error` (an errno; 0 when the system gave none).
IndexCut CutShort(const ReadOnlyFile& file, uint64_t length, uint64_t failedAt, int error) {
    IndexCut cut;
    cut.reached = failedAt;
    struct stat st {};
    if (::fstat(file.Fd(), &st) == 0 && static_cast<uint64_t>(st.st_size) < length) {
        cut.reason = st.st_nlink == 0
                         ? std::string("it was removed while it was read")
                         : "it got shorter while it was read (it now holds " + std::to_string(st.st_size) + " bytes)";
    } else if (error == ENOMEM) {
        cut.reason = "there was not enough memory to index it";
    } else {
        cut.reason = std::string("reading it failed (") + std::strerror(error ? error : EIO) + ")";
    }
    return cut;
}

// Called in a catch block: the split was ended by the exception being
// handled, out of memory most likely. The index holds the boundaries found
// so far.
IndexCut CutByException(const std::vector<uint64_t>& offsets) {
    IndexCut cut;
    cut.reached = offsets.empty() ? 0 : offsets.back();
    try {
        throw;
    } catch (const std::bad_alloc&) {
        cut.reason = "there was not enough memory to index it";
    } catch (const std::exception& e) {
        cut.reason = std::string("an error ended it (") + e.what() + ")";
    } catch (...) {
        cut.reason = "an error ended it";
    }
    return cut;
}

// The index entry at or before `offset` (0 when there is none).
uint64_t FloorEntry(const std::vector<uint64_t>& offsets, uint64_t offset) {
    auto it = std::upper_bound(offsets.begin(), offsets.end(), offset);
    return it == offsets.begin() ? 0 : *(it - 1);
}

} // namespace

MailboxFile::MailboxFile() = default;

MailboxFile::~MailboxFile() { m_offsets.clear(); }

int MailboxFile::Open(const std::string& path) {
    try {
        return m_file.Open(path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

namespace {

// The end common to both splits: maps the file, lets `scan` fill the index
// (it answers false, and says why in `cut`, when the file could not be read
// to its end), closes the index with the file length and ends the progress.
// A file that cannot be mapped is not read at all.
template <class Scan>
int IndexMapped(const ReadOnlyFile& file, uint64_t length, Progress& progress, std::vector<uint64_t>& offsets,
                IndexCut& cut, Scan scan) {
    offsets.clear();
    bool whole = true;
    MappedFile map;
    if (map.Map(file.Fd(), length)) {
        whole = scan(map);
        offsets.push_back(length);
    } else if (length > 0) {
        cut = CutShort(file, length, 0, errno);
        whole = false;
    }
    progress.Finish();
    return whole ? 1 : 0;
}

// Runs `scan` over the mapping with its reads guarded: false, and `cut`
// says where and why, when a read failed (the file got shorter under it, or
// a page could not be read).
template <class Scan>
bool ScanGuarded(const MappedFile& map, const ReadOnlyFile& file, IndexCut& cut, Scan& scan) {
    uint64_t failedAt = 0;
    if (map.RunGuarded(scan, &failedAt))
        return true;
    cut = CutShort(file, map.Size(), failedAt, 0);
    return false;
}

} // namespace

int MailboxFile::SplitAtFromLines() {
    m_cut = IndexCut();
    try {
        Progress progress(m_pProgress, m_stop);
        progress.Start();
        uint64_t length = 0;
        if (!m_file.Length(length)) {
            m_cut = CutShort(m_file, 0, 0, errno);
            return 0;
        }
        progress.SetLength(length);
        return IndexMapped(m_file, length, progress, m_offsets, m_cut, [&](MappedFile& map) {
            auto onMatch = [this](uint64_t p) {
                if (p != 0) // a file that begins with "\nFrom " keeps its one 0
                    m_offsets.push_back(p);
            };
            auto scan = [&] {
                ScanMappedFor(map, progress, m_offsets, "\nFrom ", 6, FirstLineEndsWithLoneCr(map.Data(), map.Size()),
                              onMatch);
            };
            return ScanGuarded(map, m_file, m_cut, scan);
        });
    } catch (...) {
        m_cut = CutByException(m_offsets);
        return 0;
    }
}

int MailboxFile::SplitAtMimeVersion(const std::string&) {
    m_cut = IndexCut();
    try {
        uint64_t length = 0;
        if (!m_file.Length(length)) {
            m_cut = CutShort(m_file, 0, 0, errno);
            return 0;
        }
        Progress progress(m_pProgress, m_stop);
        progress.SetLength(length);
        progress.Start();
        return IndexMapped(m_file, length, progress, m_offsets, m_cut, [&](MappedFile& map) {
            Split split(*this, map);
            uint64_t matches = 0;
            auto onMatch = [&](uint64_t p) {
                if (++matches == 1)
                    return; // the first message begins at offset 0
                if (ProbeMapped(split.m_data, split.m_length, p, m_stop)) {
                    m_offsets.push_back(p);
                } else {
                    m_offsets.push_back(WalkMapped(split.m_data, split.m_length, p, m_offsets.back(), &split.m_memo));
                    map.NoteRead(split.m_memo.lo);
                }
            };
            const ImmScanShape& shape = CurrentImmScanShape();
            if (length < shape.minLength) {
                auto scan = [&] { ScanMappedFor(map, progress, m_offsets, "\nMIME-Version: 1.0", 18, false, onMatch); };
                return ScanGuarded(map, m_file, m_cut, scan);
            }
            // A large file: the candidates and what decides them are found
            // ahead by worker threads; here they are only applied, in order.
            ImmCandidateScanner ahead(m_file.Fd(), length, m_stop, shape);
            bool whole = true;
            auto onFound = [&](const ImmChunk& chunk, const ImmCandidate& c) {
                if (++matches == 1)
                    return;
                // A probe asked after a stop answers 0, as it would have on its own.
                int probe = m_stop.StopRequested() ? 0 : c.probe;
                if (probe < 0)
                    probe = ProbeMapped(split.m_data, split.m_length, c.offset, m_stop);
                if (probe) {
                    m_offsets.push_back(c.offset);
                } else {
                    m_offsets.push_back(WalkFound(chunk, c, m_offsets.back(), map, split.m_memo));
                    if (split.m_memo.valid)
                        map.NoteRead(split.m_memo.lo);
                }
            };
            auto scan = [&] {
                whole = ScanMapped(map, progress, m_offsets,
                                   [&](uint64_t from, uint64_t to) { return ahead.Each(from, to, onFound); });
            };
            if (!ScanGuarded(map, m_file, m_cut, scan))
                return false;
            if (!whole) {
                m_cut = CutShort(m_file, length, ahead.CutAt(), ahead.CutError());
                return false;
            }
            if (ShorterThan(m_file, length)) {
                // Every chunk was read before the file got shorter.
                uint64_t now = 0;
                const int error = m_file.Length(now) ? 0 : errno;
                m_cut = CutShort(m_file, length, now, error);
                return false;
            }
            return true;
        });
    } catch (...) {
        m_cut = CutByException(m_offsets);
        return 0;
    }
}

int MailboxFile::ProbeHeadersAfter(uint64_t offset, const std::string& path) {
    try {
        if (m_split)
            return ProbeMapped(m_split->m_data, m_split->m_length, offset, m_stop);
        ReadOnlyFile file;
        uint64_t length = 0;
        MappedFile map;
        if (!file.Open(path) || !file.Length(length) || !map.Map(file.Fd(), length))
            return 0;
        return ProbeMapped(map.Data(), map.Size(), offset, m_stop);
    } catch (...) {
        return 0;
    }
}

uint64_t MailboxFile::FindHeaderBlockStart(uint64_t offset, const std::string& path) {
    const uint64_t floor = FloorEntry(m_offsets, offset);
    if (m_split)
        return WalkMapped(m_split->m_data, m_split->m_length, offset, floor, nullptr);
    ReadOnlyFile file;
    uint64_t length = 0;
    MappedFile map;
    if (!file.Open(path) || !file.Length(length))
        throw MailboxReadError("cannot read the mailbox file " + path);
    if (length == 0)
        return offset;
    if (!map.Map(file.Fd(), length))
        throw MailboxReadError("cannot map the mailbox file " + path);
    return WalkMapped(map.Data(), map.Size(), offset, floor, nullptr);
}

int MailboxFile::CollectImFilePaths(const char* buf, uint64_t len, std::vector<std::wstring>& refs) const {
    static const char kMarker[] = "[%ImFilePath%]";
    constexpr size_t kMarkerLen = sizeof(kMarker) - 1;
    if (!buf || len <= kMarkerLen)
        return 0;
    int found = 0;
    try {
        // A marker is looked for where at least one byte follows it.
        const char* searchEnd = buf + len - 1;
        const char* end = buf + len;
        auto next = [&](const char* from) {
            return static_cast<const char*>(memmem(from, static_cast<size_t>(searchEnd - from), kMarker, kMarkerLen));
        };
        const char* at = next(buf);
        while (at && !m_stop.StopRequested()) {
            found = 1;
            // A reference also ends where the next marker begins, so markers
            // crowded on one line cannot make the references grow with the
            // square of the line's length.
            const char* following = next(at + 1);
            const char* limit = following ? following : end;
            const char* ref = at + kMarkerLen;
            const char* refEnd = ref;
            while (refEnd < limit && *refEnd != '\r' && *refEnd != '\n')
                ++refEnd;
            refs.push_back(Cp1252ToWide(ref, static_cast<size_t>(refEnd - ref)));
            at = following;
        }
        return found;
    } catch (...) {
        return 0;
    }
}

namespace {

// Where the line holding `p` ends: at its LF, or at a lone CR (the line end
// of old Macintosh mailers); the CR of a CR LF pair stays in the line.
// `end` when the line runs to the end of the buffer.
const char* LineEnd(const char* p, const char* end) {
    const void* lf = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* limit = lf ? static_cast<const char*>(lf) : end;
    for (const char* q = p; q < limit;) {
        const void* cr = std::memchr(q, '\r', static_cast<size_t>(limit - q));
        if (!cr)
            break;
        const char* at = static_cast<const char*>(cr);
        if (at + 1 == end || at[1] != '\n')
            return at;
        q = at + 1;
    }
    return limit;
}

// A well-formed UTF-8 sequence of at least one byte above 0x7F.
bool IsUtf8Text(const unsigned char* p, size_t n) {
    bool wide = false;
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        wide = true;
        size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        if (len == 0 || i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k)
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        unsigned char d = p[i + 1];
        if ((c == 0xE0 && d < 0xA0) || (c == 0xED && d > 0x9F) || (c == 0xF0 && d < 0x90) || (c == 0xF4 && d > 0x8F))
            return false; // overlong, surrogate or beyond U+10FFFF
        i += len;
    }
    return wide;
}

// Header text as mail carries it unencoded: UTF-8 when its bytes are valid
// UTF-8, else one Windows-1252 character per byte. Zero bytes add nothing.
std::wstring HeaderText(const char* bytes, size_t length) {
    if (!IsUtf8Text(reinterpret_cast<const unsigned char*>(bytes), length))
        return Cp1252ToWide(bytes, length);
    std::string text;
    text.reserve(length);
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != '\0')
            text.push_back(bytes[i]);
    return Utf8ToWide(text);
}

// The value of the first line of the buffer that begins with `name` (which
// ends with its colon) and has something after the colon: tested at offset 0
// and at the start of every later line (after a LF or a lone CR), wherever
// at least one byte follows the name.
std::wstring RawHeaderValue(const char* buf, uint64_t len, const char* name, size_t nameLen, uint64_t minLen) {
    if (!buf || len < minLen)
        return std::wstring();
    const char* end = buf + len;
    auto valueAt = [&](const char* valueStart) {
        const char* valueEnd = LineEnd(valueStart, end);
        return HeaderText(valueStart, static_cast<size_t>(valueEnd - valueStart));
    };
    if (len > nameLen && std::memcmp(buf, name, nameLen) == 0) {
        std::wstring value = valueAt(buf + nameLen);
        if (!value.empty())
            return value;
    }
    const char* p = buf + 1;
    while (static_cast<uint64_t>(end - p) > nameLen + 1) {
        const char* at = LineEnd(p, end);
        if (at == end)
            break;
        // The line's last byte (its LF or lone CR) is followed by the next line.
        if (static_cast<uint64_t>(end - at) > nameLen + 1 && std::memcmp(at + 1, name, nameLen) == 0) {
            std::wstring value = valueAt(at + 1 + nameLen);
            if (!value.empty())
                return value;
        }
        p = at + 1;
    }
    return std::wstring();
}

} // namespace

std::wstring MailboxFile::RawHeaderFrom(const char* buf, uint64_t len) {
    return RawHeaderValue(buf, len, "From:", 5, 8);
}
std::wstring MailboxFile::RawHeaderTo(const char* buf, uint64_t len) { return RawHeaderValue(buf, len, "To:", 3, 5); }
std::wstring MailboxFile::RawHeaderSubject(const char* buf, uint64_t len) {
    return RawHeaderValue(buf, len, "Subject:", 8, 10);
}

std::string MailboxFile::ExtractMessage(uint64_t index, bool skipLeadingBreak) {
    if (index >= MessageCount())
        throw MailboxReadError("no message " + std::to_string(index) + " in the mailbox index");
    const uint64_t start = m_offsets[index];
    return ExtractMessageRange(m_file, start, m_offsets[index + 1] - start, skipLeadingBreak);
}

std::string ExtractMessageRange(ReadOnlyFile& file, uint64_t start, uint64_t length, bool skipLeadingBreak) {
    // One read of the whole range; a leading line break is taken off after.
    std::string message(static_cast<size_t>(length), '\0');
    if (length > 0 && file.ReadAt(start, &message[0], length) < 0)
        throw MailboxReadError("cannot read the mailbox file");
    if (skipLeadingBreak && length > 0) {
        size_t skip = 0;
        if (message[0] == '\n')
            skip = 1;
        else if (message[0] == '\r')
            skip = length > 1 && message[1] == '\n' ? 2 : 1; // a lone CR line end goes alone
        message.erase(0, skip);
    }
    return message;
}
