// Turning message bytes into text one byte at a time (Windows-1252), as the
// program does for raw header values and attachment references.
#pragma once

#include <cstddef>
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

// UTF-16 little-endian code units of wide text (characters beyond the BMP
// as surrogate pairs, values beyond U+10FFFF as U+FFFD, a lone surrogate as
// the unit it is); no byte-order mark, no terminating zero.
std::string ToUtf16Le(const std::wstring& text);
