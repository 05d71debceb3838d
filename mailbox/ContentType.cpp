#include "mailbox/ContentType.h"

#include <cstring>

namespace {

constexpr char kHeader[] = "\r\nContent-Type:";
constexpr size_t kHeaderLen = sizeof(kHeader) - 1;
constexpr char kReplacement[] = "Content-Type: text/html; charset=\"ISO-8859-1\"";
constexpr size_t kReplacementLen = sizeof(kReplacement) - 1;
static_assert(kReplacementLen == 45, "the replacement header line is 45 bytes");

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` (lower case) lies at `at`, compared without regard to case.
bool HasAt(const std::string& s, size_t at, const char* text) {
    const size_t len = std::strlen(text);
    if (at > s.size() || s.size() - at < len)
        return false;
    for (size_t i = 0; i < len; ++i) {
        if (Lower(s[at + i]) != text[i])
            return false;
    }
    return true;
}

// The value right after the colon names text/html or text/plain: no blank
// or exactly one before it.
bool NamesTextType(const std::string& s, size_t at) {
    return HasAt(s, at, " text/html") || HasAt(s, at, "text/html") || HasAt(s, at, " text/plain") ||
           HasAt(s, at, "text/plain");
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the header field whose value starts at `valueStart` ends, with its
// folded continuation lines (at the LF of its last line, or the end).
size_t FieldEnd(const std::string& s, size_t valueStart) {
    size_t end = valueStart;
    for (;;) {
        const size_t lf = s.find('\n', end);
        if (lf == std::string::npos)
            return s.size();
        if (lf + 1 < s.size() && (s[lf + 1] == ' ' || s[lf + 1] == '\t')) {
            end = lf + 1;
            continue;
        }
        return lf;
    }
}

// The value in [valueStart, end) carries the parameter `name` (lower case):
// the word, after a blank or ";", followed by "=" or "*".
bool HasParameter(const std::string& s, size_t valueStart, size_t end, const char* name) {
    const size_t len = std::strlen(name);
    for (size_t i = valueStart; i + len <= end; ++i) {
        if (!HasAt(s, i, name) || (i > valueStart && !IsBlank(s[i - 1]) && s[i - 1] != ';'))
            continue;
        size_t j = i + len;
        while (j < end && IsBlank(s[j]))
            ++j;
        if (j < end && (s[j] == '=' || s[j] == '*'))
            return true;
    }
    return false;
}

// The header field whose value starts at `valueStart` (with its folded
// continuation lines) names a multipart/ or message/ type or carries a
// boundary parameter.
bool IsContainerField(const std::string& s, size_t valueStart) {
    const size_t end = FieldEnd(s, valueStart);
    size_t v = valueStart;
    while (v < end && IsBlank(s[v]))
        ++v;
    if (HasAt(s, v, "multipart/") || HasAt(s, v, "message/"))
        return true;
    return HasParameter(s, valueStart, end, "boundary");
}

// The message is a file: its Content-Type field (value at `valueStart`)
// names it, or a Content-Disposition field of the same header block does.
// Made a page, its content would be lost as a file.
bool NamesAFile(const std::string& s, size_t valueStart) {
    if (HasParameter(s, valueStart, FieldEnd(s, valueStart), "name"))
        return true;
    size_t headerEnd = s.find("\r\n\r\n");
    if (headerEnd == std::string::npos)
        headerEnd = s.size();
    for (size_t at = s.find("\nContent-Disposition:"); at < headerEnd; at = s.find("\nContent-Disposition:", at + 1)) {
        const size_t value = at + 21;
        if (HasParameter(s, value, FieldEnd(s, value), "filename"))
            return true;
    }
    return false;
}

} // namespace

uint64_t ForceHtmlContentType(std::string& message) {
    const size_t n = message.size();
    size_t first = std::string::npos;
    size_t k = 0;
    while (k < n) {
        const size_t hit = message.find(kHeader, k, kHeaderLen);
        if (hit == std::string::npos)
            break;
        if (first == std::string::npos)
            first = hit;
        const size_t after = hit + kHeaderLen;
        if (after == n)
            break;
        if (NamesTextType(message, after))
            return n;
        k = hit + kHeaderLen + 1;
    }
    if (first == std::string::npos)
        return n; // no header line to replace
    const size_t valueStart = first + kHeaderLen;
    if (IsContainerField(message, valueStart) || NamesAFile(message, valueStart))
        return n;
    const size_t q = message.find('\r', valueStart);
    if (q == std::string::npos)
        return n;
    // Keep the CR LF before the header line, put the new line in place of
    // "Content-Type:" through the CR that ends it; the LF after it stays.
    message.replace(first + 2, q + 1 - (first + 2), kReplacement, kReplacementLen);
    return message.size();
}
