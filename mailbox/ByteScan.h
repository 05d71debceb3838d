// Fast search for a line start: the first position in a range where byte
// `first` is directly followed by byte `second` (a line feed and the first
// letter of a line, say), or where either of two bytes is. Uses wide vector
// compares where the processor has them, so a search covers many lines per
// step instead of one.
#pragma once

#include <cstddef>

// The first p in [from, end - 1) with p[0] == first and p[1] == second, or
// nullptr. Reads no byte at or beyond `end`.
const char* FindBytePair(const char* from, const char* end, unsigned char first, unsigned char second);

// The same with p[0] == first or p[0] == otherFirst (a line feed or a
// carriage return before the first letter of a line, say).
const char* FindEitherBytePair(const char* from, const char* end, unsigned char first, unsigned char otherFirst,
                               unsigned char second);
