/*
 * Finds where a raw message's header block begins. The message is read only through a byte-reading
 * callback, so the same scan serves a file read in pieces and a message already in memory. LineAt
 * walks one line in chunks and reports where it ends and whether it held only blanks. HeaderStart
 * calls it to step over a byte-order mark, blank lines and at most one mbox From line.
 */
#include "platform/sys/MessageStart.h"

#include <algorithm>
#include <cstring>

namespace {

// The line at `pos`: where the next one begins (-1 when the line runs to
// the end) and whether the line holds only blanks. With `needEnd` false
// the search ends at the first byte that is no blank.
template <class Read>
int64_t LineAt(const Read& read, int64_t pos, int64_t size, bool needEnd, bool& blank) {
    char buf[4096];
    blank = true;
    // The loop's step widens every later read to the whole buffer.
    size_t want = 128; // most lines end, or show a letter, early
    for (int64_t at = pos; at < size; want = sizeof buf) {
        const size_t n = read(at, buf, want);
        if (n == 0)
            break;
        for (size_t i = 0; i < n; ++i) {
            const char c = buf[i];
            if (c == '\n')
                return at + static_cast<int64_t>(i) + 1;
            if (c == '\r') {
                const int64_t next = at + static_cast<int64_t>(i) + 1;
                char after = 0;
                // A CR at the end of the chunk needs one more byte to tell CR LF from a lone CR; a
                // failed read counts as a lone CR.
                if (i + 1 < n)
                    after = buf[i + 1];
                else if (next < size && read(next, &after, 1) != 1)
                    after = 0;
                return after == '\n' ? next + 1 : next;
            }
            if (c != ' ' && c != '\t') {
                blank = false;
                // The caller only needs to know that the line is not blank, so the rest is not
                // scanned; -1 here does not mean the end of the message.
                if (!needEnd)
                    return -1;
            }
        }
        at += static_cast<int64_t>(n);
    }
    return -1;
}

template <class Read>
int64_t HeaderStart(const Read& read, int64_t size) {
    int64_t pos = 0;
    char head[4096];
    if (size >= 3 && read(0, head, 3) == 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0)
        pos = 3;
    bool fromLineLooked = false;
    while (pos < size) {
        bool blank = true;
        int64_t next = LineAt(read, pos, size, false, blank);
        if (blank) {
            if (next < 0)
                return size; // blanks up to the end
            pos = next;
            continue;
        }
        // A second non-blank line begins the headers, whatever it holds.
        if (fromLineLooked)
            return pos;
        fromLineLooked = true;
        size_t n = read(pos, head, 128);
        // A From line with more than 123 blanks after "From " shows no other character within 128
        // bytes, so up to 4096 bytes are read to see what follows the blanks.
        if (n == 128 && std::string_view(head, n).find_first_not_of(" \t", 5) == std::string_view::npos)
            n = read(pos, head, sizeof head); // "From " and blanks up to here
        if (!IsMboxFromLine(std::string_view(head, n)))
            return pos;
        next = LineAt(read, pos, size, true, blank);
        // A From line with no line end leaves no headers after it.
        if (next < 0)
            return size;
        pos = next;
    }
    return size;
}

} // namespace

bool IsMboxFromLine(std::string_view s) {
    if (s.compare(0, 5, "From ") != 0)
        return false;
    size_t i = 5;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    // Blanks are skipped so that a spaced field such as "From : x" is not taken as an mbox line,
    // while "From a@b" is.
    return i < s.size() && s[i] != ':';
}

int64_t MessageHeaderStart(const MessageByteReader& read, int64_t size) { return HeaderStart(read, size); }

size_t MessageHeaderStart(std::string_view message) {
    const auto read = [message](int64_t pos, char* buf, size_t n) {
        // A read outside the message gives 0 bytes, and a read that reaches its end is cut short,
        // as the reader type requires.
        if (pos < 0 || static_cast<size_t>(pos) >= message.size())
            return size_t(0);
        n = std::min(n, message.size() - static_cast<size_t>(pos));
        std::memcpy(buf, message.data() + pos, n);
        return n;
    };
    return static_cast<size_t>(HeaderStart(read, static_cast<int64_t>(message.size())));
}
