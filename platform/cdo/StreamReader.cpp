/*
 * Implements the positional reads that StreamReader declares. ReadAt is the one place bytes are
 * fetched: it copies from the in-memory bytes when there are some, and otherwise seeks the GMime
 * stream and reads. Range and Find are built on ReadAt. Find scans in chunks that overlap by one
 * byte less than the pattern, so a match that crosses a chunk boundary is still found.
 */
#include "platform/cdo/StreamReader.h"

namespace cdo {

size_t StreamReader::ReadAt(int64_t pos, char* buf, size_t n) {
    if (pos >= m_size)
        return 0;
    // The read is clamped so it never passes the end: with m_size 100, pos 90 and n 50, it reads
    // 10 bytes.
    n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m_size - pos));
    if (m_direct) {
        std::memcpy(buf, m_direct + pos, n);
        return n;
    }
    // Positions count from the stream's own start, so bound_start (where the stream begins in its
    // source) is added before seeking.
    if (g_mime_stream_seek(m_stream, m_stream->bound_start + pos, GMIME_STREAM_SEEK_SET) == -1)
        return 0;
    size_t got = 0;
    while (got < n) {
        ssize_t r = g_mime_stream_read(m_stream, buf + got, n - got);
        // A stream may return fewer bytes than asked, so reading repeats until n bytes arrive, the
        // stream ends or it fails.
        if (r <= 0)
            break;
        got += static_cast<size_t>(r);
    }
    return got;
}

std::string StreamReader::Range(int64_t from, int64_t to) {
    std::string out;
    if (to > m_size)
        to = m_size;
    if (to <= from)
        return out;
    out.resize(static_cast<size_t>(to - from));
    out.resize(ReadAt(from, &out[0], out.size()));
    return out;
}

int64_t StreamReader::Find(int64_t from, std::string_view pattern) {
    if (m_direct) {
        size_t hit =
            from < m_size
                ? std::string_view(m_direct, static_cast<size_t>(m_size)).find(pattern, static_cast<size_t>(from))
                : std::string_view::npos;
        return hit == std::string_view::npos ? -1 : static_cast<int64_t>(hit);
    }
    std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(m_size - from, 1))) +
                          pattern.size());
    for (int64_t pos = from; pos < m_size;) {
        size_t n = ReadAt(pos, buf.data(), buf.size());
        // A read shorter than the pattern leaves no room for a match, so the search ends here.
        if (n < pattern.size())
            return -1;
        std::string_view view(buf.data(), n);
        size_t hit = view.find(pattern);
        if (hit != std::string_view::npos)
            return pos + static_cast<int64_t>(hit);
        // The next read starts pattern.size() - 1 bytes before this one ended. With a 4-byte
        // pattern and n = 1,048,580, pos advances 1,048,577, and the last 3 bytes are read again.
        pos += static_cast<int64_t>(n - pattern.size() + 1);
    }
    return -1;
}

GObjectRef<GMimeStream> Tail(GMimeStream* s, int64_t from) {
    return AdoptRef(g_mime_stream_substream(s, s->bound_start + from, s->bound_start + g_mime_stream_length(s)));
}

} // namespace cdo
