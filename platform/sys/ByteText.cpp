/*
 * Converts between bytes read as Windows-1252, UTF-8 bytes and wide characters, and writes wide
 * text as UTF-16LE bytes. Windows-1252 bytes map one to one onto characters, and only 0x80 to 0x9F
 * are looked up in a table. UTF-8 is written in two passes: the output length is counted first,
 * then a string of exactly that size is filled. It is read through NextUtf8Char into a buffer that
 * is cut to size afterwards. Utf8OrCp1252 joins the two halves: a validity check decides whether
 * the bytes pass through unchanged or are converted byte by byte and encoded again.
 */
#include "platform/sys/ByteText.h"

#include <cstdint>

namespace {
// Characters for bytes 0x80 to 0x9F, indexed by the byte minus 0x80; its 32 entries cover exactly
// that range.
const wchar_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};
} // namespace

wchar_t Cp1252ToWide(unsigned char byte) {
    // Only this range differs from the byte's own number: 0x85 reads kHigh[5], while 0x41 and 0xE9
    // come back as the characters of those same numbers.
    if (byte >= 0x80 && byte < 0xA0)
        return kHigh[byte - 0x80];
    return static_cast<wchar_t>(byte);
}

void AppendCp1252(std::wstring& out, const char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned char b = static_cast<unsigned char>(bytes[i]);
        // A zero byte is dropped, not kept as L'\0', so the result never holds an embedded zero.
        if (b != 0)
            out.push_back(Cp1252ToWide(b));
    }
}

std::wstring Cp1252ToWide(const char* bytes, size_t length) {
    std::wstring out;
    // There is at most one character per byte, so this reserve covers the whole append.
    out.reserve(length);
    AppendCp1252(out, bytes, length);
    return out;
}

namespace {

// Bytes of one code point in UTF-8; what is no character becomes U+FFFD.
inline uint32_t Encodable(wchar_t wc) {
    const uint32_t c = static_cast<uint32_t>(wc);
    // Values past U+10FFFF and UTF-16 surrogates have no UTF-8 form, so they become U+FFFD and
    // every sequence written is well-formed.
    return c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? 0xFFFD : c;
}

inline size_t Utf8Length(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

} // namespace

// Two passes (length, then the bytes into place): texts here may be whole
// message bodies, and a character at a time through push_back costs more
// than the conversion itself.
std::string WideToUtf8(const std::wstring& text) { return WideToUtf8(text.data(), text.size()); }

std::string WideToUtf8(const wchar_t* text, size_t count) {
    size_t length = 0;
    for (size_t i = 0; i < count; ++i)
        length += Utf8Length(Encodable(text[i]));
    std::string out(length, '\0');
    // With no output there is no byte to point at; the loop then writes nothing.
    char* o = length ? &out[0] : nullptr;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t c = Encodable(text[i]);
        // The lead byte carries the high bits and each continuation byte six bits under 0x80. For
        // U+00E9 this gives 0xC0|(0xE9>>6) = C3 and 0x80|(0xE9&0x3F) = A9.
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *o++ = static_cast<char>(0xF0 | (c >> 18));
            *o++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Never more characters than bytes: the text is decoded into a buffer of
// that size, which is then cut to what it holds.
std::wstring Utf8ToWide(const std::string& text) {
    const size_t n = text.size();
    std::wstring out(n, L'\0');
    wchar_t* o = n ? &out[0] : nullptr;
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t i = 0;
    // NextUtf8Char moves i forward by at least one, so the loop ends, and each step writes one
    // character; an invalid byte becomes one U+FFFD.
    while (i < n)
        *o++ = static_cast<wchar_t>(NextUtf8Char(s, n, i));
    // Cuts the buffer to the characters written, o minus the start.
    out.resize(n ? static_cast<size_t>(o - &out[0]) : 0);
    return out;
}

bool IsValidUtf8(const char* bytes, size_t length) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    size_t i = 0;
    while (i < length) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int extra;
        uint32_t c;
        // C0 and C1 are left out because every two-byte form led by them is overlong; the E0 and
        // F0 to F4 leads are checked by value after decoding instead.
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2;
            c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            c = b & 0x07;
        } else
            return false;
        // A sequence needs extra + 1 bytes from i. With 3 bytes left and extra 3, 3 <= 3 refuses
        // the cut-off sequence.
        if (length - i <= static_cast<size_t>(extra))
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Refuses overlong three- and four-byte forms, values past U+10FFFF led by F4, and encoded
        // surrogates. For example, E0 80 80 decodes to 0 and fails c < 0x800.
        if ((extra == 2 && c < 0x800) || (extra == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        i += static_cast<size_t>(extra) + 1;
    }
    return true;
}

bool IsValidUtf8(const std::string& bytes) { return IsValidUtf8(bytes.data(), bytes.size()); }

std::string Utf8OrCp1252(const std::string& bytes) {
    if (IsValidUtf8(bytes))
        return bytes;
    // Every byte is converted on its own, so invalid UTF-8 can never fail here; zero bytes vanish
    // in AppendCp1252.
    return WideToUtf8(Cp1252ToWide(bytes.data(), bytes.size()));
}

std::string ToUtf16Le(const std::wstring& text) {
    // Units counted first, then written into place.
    size_t units = 0;
    for (wchar_t wc : text) {
        const uint32_t c = static_cast<uint32_t>(wc);
        // Characters beyond the BMP take two units; values above U+10FFFF take one unit, the
        // U+FFFD written below.
        units += c >= 0x10000 && c <= 0x10FFFF ? 2 : 1;
    }
    std::string out(units * 2, '\0');
    char* o = units ? &out[0] : nullptr;
    // Writes one 16-bit unit, low byte first.
    auto put = [&o](uint32_t unit) {
        *o++ = static_cast<char>(unit & 0xFF);
        *o++ = static_cast<char>((unit >> 8) & 0xFF);
    };
    for (wchar_t wc : text) {
        uint32_t c = static_cast<uint32_t>(wc);
        if (c > 0x10FFFF) {
            put(0xFFFD);
        } else if (c >= 0x10000) {
            // Makes a surrogate pair. U+1F600 minus 0x10000 is 0xF600, which gives 0xD800 + 0x3D =
            // D83D and 0xDC00 + 0x200 = DE00.
            c -= 0x10000;
            put(0xD800 + (c >> 10));
            put(0xDC00 + (c & 0x3FF));
        } else {
            put(c); // a lone surrogate stays the unit it is
        }
    }
    return out;
}
