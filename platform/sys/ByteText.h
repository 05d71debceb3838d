// Turning message bytes into text one byte at a time (Windows-1252), as the
// program does for raw header values and attachment references.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The character of one Windows-1252 byte. Bytes the code page leaves
// undefined map to the control character of the same number.
wchar_t Cp1252ToWide(unsigned char byte);

// Converts every byte on its own and appends it; a zero byte adds nothing.
void AppendCp1252(std::wstring& out, const char* bytes, size_t length);
std::wstring Cp1252ToWide(const char* bytes, size_t length);

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing beyond U+10FFFF).
bool IsValidUtf8(const char* bytes, size_t length);
bool IsValidUtf8(const std::string& bytes);

// Bytes as text: the bytes themselves when they are UTF-8, otherwise every
// byte read as Windows-1252 (the program's rule for raw bytes; a zero byte
// adds nothing). The result is always valid UTF-8.
std::string Utf8OrCp1252(const std::string& bytes);

// UTF-8 <-> wide text (paths and texts handed between the layers).
std::string WideToUtf8(const std::wstring& text);
std::string WideToUtf8(const wchar_t* text, size_t count);
std::wstring Utf8ToWide(const std::string& text);

// The character of UTF-8 that starts at s[i] (of n bytes), with i moved past
// it; a byte that starts no whole sequence gives U+FFFD and moves i by one.
// A value is given as its bytes decode (an overlong form or one above
// U+10FFFF is not refused here).
inline uint32_t NextUtf8Char(const unsigned char* s, size_t n, size_t& i) {
    const unsigned char b = s[i];
    if (b < 0x80) {
        ++i;
        return b;
    }
    uint32_t c;
    size_t extra;
    if ((b & 0xE0) == 0xC0) {
        c = b & 0x1F;
        extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
        c = b & 0x0F;
        extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
        c = b & 0x07;
        extra = 3;
    } else {
        ++i;
        return 0xFFFD;
    }
    for (size_t k = 1; k <= extra; ++k) {
        if (i + k >= n || (s[i + k] & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (s[i + k] & 0x3F);
    }
    i += extra + 1;
    return c;
}

// UTF-16 little-endian code units of wide text (characters beyond the BMP
// as surrogate pairs, values beyond U+10FFFF as U+FFFD, a lone surrogate as
// the unit it is); no byte-order mark, no terminating zero.
std::string ToUtf16Le(const std::wstring& text);
