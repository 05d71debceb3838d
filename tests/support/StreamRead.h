// Reading a GMime stream to its end in small pieces, so that every read of
// a test crosses the stream's own buffers and pieces.
#pragma once

#include <gmime/gmime.h>

#include <string>

inline std::string ReadAll(GMimeStream* s, size_t piece = 7) {
    std::string out;
    std::string buf(piece, '\0');
    for (;;) {
        const ssize_t n = g_mime_stream_read(s, &buf[0], piece);
        if (n <= 0)
            break;
        out.append(buf, 0, static_cast<size_t>(n));
    }
    return out;
}
