/*
 * Turns wide (wchar_t) and UTF-16 (char16_t) text into the UTF-8 an LNString holds, turns that
 * UTF-8 back into wide text, and maps status codes to English messages. Both LNStringTranslate
 * overloads share one template, which checks the arguments, finds the length, joins surrogate
 * pairs into code points and hands the result to WideToUtf8.
 */
#include "platform/notes/LNNotes.h"

#include "platform/sys/ByteText.h"

#include <cstdint>
#include <type_traits>

namespace {

// Wide text on this platform is UTF-32, but a wide string made from UTF-16
// code units may hold surrogate pairs: both forms are read.
template <typename Unit>
LNSTATUS Translate(const Unit* text, LNCHARSET charset, LNString* result, const LNINT* length) {
    // A negative length is rejected; a null length means the text ends at its first zero unit.
    if (!result || !text || (length && *length < 0))
        return LNERR_INVALID_ARGUMENT;
    if (charset != LNCHARSET_UNICODE)
        return LNERR_NOT_SUPPORTED;
    size_t n = 0;
    if (length) {
        n = static_cast<size_t>(*length);
    } else {
        while (text[n] != 0)
            ++n;
    }
    // Wide text without surrogates (the usual case) goes straight to UTF-8.
    if constexpr (std::is_same_v<Unit, wchar_t>) {
        bool surrogates = false;
        for (size_t i = 0; i < n && !surrogates; ++i)
            surrogates = static_cast<uint32_t>(text[i]) - 0xD800u < 0x800u;
        if (!surrogates) {
            *result = LNString(WideToUtf8(text, n));
            return LNNOERROR;
        }
    }
    std::wstring points;
    // A pair shrinks to one code point, so the output never needs more than n slots.
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        uint32_t c = static_cast<uint32_t>(text[i]);
        // A high surrogate in the last position, or one not followed by a low surrogate, is pushed
        // unchanged.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
            uint32_t low = static_cast<uint32_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // Example: 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 =
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        points.push_back(static_cast<wchar_t>(c));
    }
    *result = LNString(WideToUtf8(points)); // other surrogates become U+FFFD there
    return LNNOERROR;
}

} // namespace

std::wstring LNString::GetWide() const { return Utf8ToWide(m_utf8); }

LNSTATUS LNStringTranslate(const wchar_t* text, LNCHARSET charset, LNString* result, const LNINT* length) {
    return Translate(text, charset, result, length);
}

LNSTATUS LNStringTranslate(const char16_t* text, LNCHARSET charset, LNString* result, const LNINT* length) {
    return Translate(text, charset, result, length);
}

// Each returned text is a string literal with static storage, so callers must not free it; any
// code not listed gives "unknown error".
const char* LNStatusText(LNSTATUS status) {
    switch (status) {
    case LNNOERROR: return "no error";
    case LNERR_INVALID_ARGUMENT: return "invalid argument";
    case LNERR_FILE_NOT_FOUND: return "file not found";
    case LNERR_NOT_A_FILE: return "not a file";
    case LNERR_NOT_A_DATABASE: return "not a database, or a damaged one";
    case LNERR_FOREIGN_DATABASE: return "not a database of this program";
    case LNERR_NEWER_DATABASE: return "database made by a newer version";
    case LNERR_FILE_EXISTS: return "a file already exists there";
    case LNERR_DATABASE_IN_USE: return "database in use by another program";
    case LNERR_DATABASE_NOT_OPEN: return "database not open";
    case LNERR_NOT_FOUND: return "not found";
    case LNERR_NAME_TAKEN: return "name already taken";
    case LNERR_NOTE_NOT_SAVED: return "note not saved";
    case LNERR_IO: return "read or write failed";
    case LNERR_NOT_SUPPORTED: return "not supported";
    case LNERR_WRONG_DATABASE: return "note of another database";
    case LNERR_NULL_OBJECT: return "object refers to nothing";
    case LNERR_FILE_READ_ONLY: return "file is read-only";
    case LNERR_FOLDER_READ_ONLY: return "folder is read-only";
    case LNERR_BAD_TEMPLATE: return "template missing or unusable";
    case LNERR_DISK_FULL: return "disk is full";
    case LNERR_FILE_REMOVED: return "file was removed or moved";
    default: return "unknown error";
    }
}
