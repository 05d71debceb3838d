// Slow, byte-at-a-time index builders written straight from the rules, used
// to check the reader's fast splits on real, generated and random files.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace reftest {

inline bool At(const std::string& s, uint64_t p, const char* text) {
    const size_t n = std::strlen(text);
    return p <= s.size() && s.size() - p >= n && s.compare(p, n, text) == 0;
}

// The first line break of the file is a CR that no LF follows.
inline bool FirstLineEndsWithLoneCr(const std::string& s) {
    const size_t at = s.find_first_of("\r\n");
    return at != std::string::npos && s[at] == '\r' && at + 1 < s.size() && s[at + 1] != '\n';
}

// 0, every line feed followed by "From " (not a second 0), the length; when
// the first line ends with a lone CR, every CR followed by "From " too.
inline std::vector<uint64_t> MboxIndex(const std::string& s) {
    if (s.empty())
        return {};
    const bool cr = FirstLineEndsWithLoneCr(s);
    std::vector<uint64_t> out{0};
    for (uint64_t p = 1; p < s.size(); ++p) {
        if (At(s, p, "\nFrom ") || (cr && At(s, p, "\rFrom ")))
            out.push_back(p);
    }
    out.push_back(s.size());
    return out;
}

inline bool ProbeHeaders(const std::string& s, uint64_t offset) {
    uint64_t pos = offset;
    for (int line = 0; line < 10; ++line) {
        if (At(s, pos, "Subject:") || At(s, pos, "To:") || At(s, pos, "From:"))
            return true;
        while (pos < s.size() && s[pos] != '\n')
            ++pos;
        if (pos >= s.size())
            return false;
        ++pos;
    }
    return false;
}

inline uint64_t WalkBack(const std::string& s, uint64_t offset, uint64_t floor) {
    uint64_t result = offset;
    int pairs = 0;
    bool to = false, from = false, subject = false;
    uint64_t c = offset;
    while (c > floor && pairs < 10) {
        --c;
        if (c + 1 < s.size() && s[c] == '\r' && s[c + 1] == '\n') {
            ++pairs;
            result = c;
            const uint64_t n = c + 2;
            if (At(s, n, "To:"))
                result = n, to = true;
            if (At(s, n, "From:"))
                result = n, from = true;
            if (At(s, n, "Subject:"))
                result = n, subject = true;
            if (to && from && subject)
                break;
        }
    }
    return result;
}

// 0, then for each line feed followed by "MIME-Version: 1.0" but the first:
// that line feed when the probe accepts it, else the walk back (never below
// the entry before); the length.
inline std::vector<uint64_t> ImmIndex(const std::string& s) {
    if (s.empty())
        return {};
    std::vector<uint64_t> out{0};
    uint64_t matches = 0;
    for (uint64_t p = 0; p < s.size(); ++p) {
        if (!At(s, p, "\nMIME-Version: 1.0") || ++matches == 1)
            continue;
        out.push_back(ProbeHeaders(s, p) ? p : WalkBack(s, p, out.back()));
    }
    out.push_back(s.size());
    return out;
}

} // namespace reftest
