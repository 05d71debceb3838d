// Reading a GMime stream by position, and a stream's tail. Internal to
// platform/cdo.
#pragma once

#include "platform/cdo/GObjectRef.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace cdo {

// Reads a stream by position from its start, in pieces: no more of it is
// held than one buffer.
class StreamReader {
public:
    // `direct`: the stream's bytes when they lie in memory in one piece.
    explicit StreamReader(GMimeStream* s, const char* direct = nullptr)
        : m_stream(s), m_size(g_mime_stream_length(s)), m_direct(direct) {}
    int64_t Size() const { return m_size; }

    // Up to `n` bytes from `pos`; fewer only at the end (or where the stream fails).
    size_t ReadAt(int64_t pos, char* buf, size_t n);
    // The bytes from `from` up to `to` (no further than the end).
    std::string Range(int64_t from, int64_t to);
    // Calls line(start, next, prefix, length) for every line from `from` on
    // (next: where the following line begins; prefix: the line's first
    // bytes, at least kPrefix of them when it has as many; length: the
    // line without its LF) until line() returns false.
    static constexpr size_t kPrefix = 1024;
    // `whole`: the whole line with its LF when it lies in one buffer, else null.
    template <class Line>
    void ForEachLine(int64_t from, const Line& line) {
        std::vector<char> buf(
            m_direct ? 0 : static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(m_size - from, 1))));
        std::string prefix;
        int64_t lineStart = from, pos = from;
        for (;;) {
            const char* base = buf.data();
            size_t n;
            if (m_direct) {
                n = pos < m_size ? static_cast<size_t>(m_size - pos) : 0;
                base = m_direct + pos;
            } else {
                n = ReadAt(pos, buf.data(), buf.size());
            }
            if (n == 0)
                break;
            const char* p = base;
            const char* end = p + n;
            while (p < end) {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char* stop = lf ? lf : end;
                int64_t at = pos + (stop - base);
                // A line within the buffer is looked at where it stands;
                // only one that runs on into the next buffer is gathered.
                const char* whole = lf && lineStart >= pos ? base + (lineStart - pos) : nullptr;
                if (!whole && prefix.size() < kPrefix)
                    prefix.append(p, std::min<size_t>(kPrefix - prefix.size(), static_cast<size_t>(stop - p)));
                if (lf) {
                    std::string_view first =
                        whole ? std::string_view(whole, std::min<size_t>(kPrefix, static_cast<size_t>(at - lineStart)))
                              : std::string_view(prefix);
                    if (!line(lineStart, at + 1, first, static_cast<size_t>(at - lineStart), whole))
                        return;
                    prefix.clear();
                    lineStart = at + 1;
                }
                p = stop + (lf ? 1 : 0);
            }
            pos += static_cast<int64_t>(n);
        }
        if (lineStart < pos)
            line(lineStart, pos, std::string_view(prefix), static_cast<size_t>(pos - lineStart), nullptr);
    }
    // The first position at or after `from` where `pattern` begins; -1 when none.
    int64_t Find(int64_t from, std::string_view pattern);

private:
    static constexpr size_t kChunk = 1 << 20;
    GMimeStream* m_stream;
    int64_t m_size;
    const char* m_direct;
};

// A substream of `s` from `from` (counted from its start) to its end.
GObjectRef<GMimeStream> Tail(GMimeStream* s, int64_t from);

} // namespace cdo
