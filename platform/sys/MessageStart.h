// Where the header block of a raw message begins, by one rule for every
// reader of raw messages (the message parser, the Content-Type rewrite):
// after a UTF-8 byte-order mark, the lines that are empty or hold only
// blanks (spaces and tabs), one mbox "From " line, and again such lines.
// A line ends at LF, CR LF or a lone CR.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

// Reads up to `n` bytes at `pos` into `buf`; fewer only at the end.
using MessageByteReader = std::function<size_t(int64_t pos, char* buf, size_t n)>;

// The offset of the header block's first line in a message of `size`
// bytes; `size` when nothing but skipped lines is there (a "From " line
// without a line end included).
int64_t MessageHeaderStart(const MessageByteReader& read, int64_t size);
size_t MessageHeaderStart(std::string_view message);

// The line that begins `line` is a mbox "From " line: "From " and then
// something other than the colon of a (spaced) "From:" field.
bool IsMboxFromLine(std::string_view line);
