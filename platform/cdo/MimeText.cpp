/*
 * Turns text bytes into UTF-8 according to a charset label, rewrites damaged encoded words in
 * header values, decodes uuencoded text and makes every line end CR LF. A label is lowered and
 * trimmed, then sorted as vague, UTF-8 or Western; each kind has its own path (guess, lenient
 * UTF-8, Windows-1252), and any other label goes through a pooled iconv converter. Bytes that do
 * not fit are read as Windows-1252, so conversion never fails and always yields valid UTF-8.
 * RepairHeaderText builds on ToUtf8: it re-encodes each run of encoded words it cannot leave alone
 * as one UTF-8 base64 word.
 */
#include "platform/cdo/MimeText.h"

#include "platform/cdo/ThreadConverters.h"
#include "platform/sys/ByteText.h"

#include <gmime/gmime.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace cdo::detail {
namespace {

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Normalizes a label for the label tests by stripping leading and trailing blanks and double
// quotes and lowering ASCII letters, so ` "UTF-8" ` becomes utf-8. Null gives the empty string,
// which IsVagueLabel counts as vague.
std::string LowerTrimmed(const char* s) {
    std::string out;
    if (!s)
        return out;
    while (*s == ' ' || *s == '\t' || *s == '"')
        ++s;
    for (; *s; ++s)
        out.push_back(AsciiLower(*s));
    while (!out.empty() && (out.back() == ' ' || out.back() == '\t' || out.back() == '"'))
        out.pop_back();
    return out;
}

// The UTF-8 of one Windows-1252 byte at `to` (room for three bytes: every
// character of Windows-1252 lies below U+10000); its length.
size_t PutCp1252Utf8(char* to, unsigned char b) {
    // Bytes below 0x80 are the same in Windows-1252 and UTF-8 and pass through as one byte.
    if (b < 0x80) {
        to[0] = static_cast<char>(b);
        return 1;
    }
    const unsigned c = static_cast<unsigned>(Cp1252ToWide(b));
    // Two-byte form, for example U+00E9 gives 0xC3 0xA9.
    if (c < 0x800) {
        to[0] = static_cast<char>(0xC0 | (c >> 6));
        to[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    // Three-byte form, for example U+20AC gives 0xE2 0x82 0xAC.
    to[0] = static_cast<char>(0xE0 | (c >> 12));
    to[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    to[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
}

void AppendCp1252Utf8(std::string& out, unsigned char b) {
    char utf8[3];
    out.append(utf8, PutCp1252Utf8(utf8, b));
}

void AppendCp1252Utf8(std::string& out, std::string_view bytes) {
    // Reserves half again the input, since bytes at or above 0x80 grow to two or three bytes.
    out.reserve(out.size() + bytes.size() + bytes.size() / 2);
    for (unsigned char b : bytes)
        AppendCp1252Utf8(out, b);
}

// UTF-8 sequences are kept; every byte that does not start a valid
// sequence is read as Windows-1252.
void AppendUtf8Lenient(std::string& out, std::string_view bytes) {
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    // g_utf8_validate_len reports the first bad byte. The valid prefix is copied, that one byte is
    // mapped through Windows-1252, and validation resumes after it. For example, "a\xE9b" becomes
    // a, 0xC3 0xA9, b, because 0xE9 opens a three-byte sequence that 'b' does not continue.
    while (p < end) {
        const gchar* bad = nullptr;
        if (g_utf8_validate_len(p, static_cast<gsize>(end - p), &bad)) {
            out.append(p, end);
            return;
        }
        out.append(p, bad);
        AppendCp1252Utf8(out, static_cast<unsigned char>(*bad));
        p = bad + 1;
    }
}

// Used for vague and unknown labels: bytes that validate as UTF-8 are kept as they are, and
// otherwise every byte is read as Windows-1252.
std::string Guess(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    if (IsValidUtf8(bytes))
        out.assign(bytes);
    else
        AppendCp1252Utf8(out, bytes);
    return out;
}

bool IsWesternLabel(const std::string& cs) {
    return cs == "iso-8859-1" || cs == "iso8859-1" || cs == "iso_8859-1" || cs == "latin1" || cs == "l1" ||
           cs == "windows-1252" || cs == "cp1252" || cs == "x-cp1252";
}

// Labels that name no usable charset; a null or blank charset lands here as the empty label.
bool IsVagueLabel(const std::string& cs) {
    return cs.empty() || cs == "us-ascii" || cs == "ascii" || cs == "unknown-8bit" || cs == "x-unknown" ||
           cs == "unknown" || cs == "default" || cs == "8bit" || cs == "charset" || cs == "none" ||
           cs == "x-user-defined";
}

bool IsUtf8Label(const std::string& cs) { return cs == "utf-8" || cs == "utf8" || cs == "x-utf8"; }

// Converts with iconv; false when the charset is unknown. Bytes that do
// not convert are read as Windows-1252; `clean` says whether any did.
// The output grows by doubling, so that a text full of such bytes costs
// no more than a clean one of the same size.
bool IconvToUtf8(std::string_view bytes, const char* charset, std::string& out, bool* clean) {
    // Converts to UTF-8 from `charset`; when iconv cannot open that pair the converter is invalid
    // and the caller falls back.
    const PooledConverter converter("UTF-8", charset);
    if (!converter.valid())
        return false;
    iconv_t cd = converter.get();
    bool ok = true;
    out.clear();
    // Starts with twice the input plus 16 bytes; grow() doubles from there and keeps the `used`
    // bytes already written.
    out.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size();
    size_t used = 0;
    auto grow = [&out] { out.resize(out.size() * 2 + 16); };
    for (;;) {
        char* outPtr = &out[used];
        size_t outLeft = out.size() - used;
        // Once the input is used up, the call with null input flushes the converter's shift state,
        // which stateful charsets may need to end their output.
        size_t r = inLeft ? iconv(cd, &in, &inLeft, &outPtr, &outLeft) : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
        // errno is saved before any later call can change it.
        int err = errno;
        used = out.size() - outLeft;
        if (r != static_cast<size_t>(-1)) {
            // All input is converted, so a final flush runs. If that flush hits E2BIG, the buffer
            // grows and the loop repeats the flush through the null-input branch, since inLeft
            // stays 0.
            if (inLeft == 0) {
                if (iconv(cd, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1) && errno == E2BIG) {
                    grow();
                    continue;
                }
                used = out.size() - outLeft;
                break;
            }
            continue;
        }
        // Output room ran out. The loop resumes at out[used] in the grown buffer, and `in` still
        // points at the first unconverted byte.
        if (err == E2BIG) {
            grow();
            continue;
        }
        // EILSEQ or EINVAL: take the byte as Windows-1252 and go on.
        ok = false;
        // Makes room for the up to three bytes that PutCp1252Utf8 writes; growing adds at least
        // 16.
        if (out.size() - used < 3)
            grow();
        // Only the offending byte is taken, so a truncated multibyte sequence at the end (EINVAL)
        // comes out one Windows-1252 character per byte.
        used += PutCp1252Utf8(&out[used], static_cast<unsigned char>(*in));
        ++in;
        --inLeft;
    }
    out.resize(used);
    // iconv may hand a text through that is not UTF-8 after all (a label
    // such as 'utf-8' in quotes opens UTF-8 to UTF-8, which lets sequences
    // above U+10FFFF by): what does not validate is read as Windows-1252.
    if (!IsValidUtf8(out)) {
        ok = false;
        std::string fixed;
        fixed.reserve(out.size() + out.size() / 2);
        AppendUtf8Lenient(fixed, out);
        out.swap(fixed);
    }
    // `clean` becomes false when any byte fell back, whether here or in the validation above.
    if (clean)
        *clean = ok;
    return true;
}

// --- encoded words -------------------------------------------------------

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Characters outside the base64 alphabet, '=' padding included, are skipped. Each value shifts six
// bits into acc, and a byte is emitted whenever eight are ready; only acc's low bits are read, and
// leftover bits are dropped. For example, "QQ==" gives 16 and 16, so acc is 1040 with 12 bits, and
// (1040 >> 4) & 0xFF is 65, 'A'.
std::string DecodeB(std::string_view text) {
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = Base64Value(c);
        if (v < 0)
            continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

// '_' becomes a space, and "=XX" with two hex digits becomes one byte; any other '=' stays
// literal. For example, "a=3Db_c" gives "a=b c".
std::string DecodeQ(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '_') {
            out.push_back(' ');
        } else if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

struct EncodedWord {
    size_t begin = 0, end = 0; // the word's span in the raw value
    std::string charset;       // without an RFC 2231 language suffix
    bool base64 = false;
    // A view into the raw value, valid only as long as that value lives.
    std::string_view payload;
};

// Reads one "=?charset?X?payload?=" at `pos`.
bool ReadEncodedWord(std::string_view s, size_t pos, EncodedWord& w) {
    if (s.compare(pos, 2, "=?") != 0)
        return false;
    // q1 is the '?' after the charset. The encoding letter must sit at q1+1 with another '?' right
    // after it.
    size_t q1 = s.find('?', pos + 2);
    // (An empty charset is read as an unknown one.)
    if (q1 == std::string_view::npos || q1 + 2 >= s.size() || s[q1 + 2] != '?')
        return false;
    char enc = s[q1 + 1];
    if (enc != 'B' && enc != 'b' && enc != 'Q' && enc != 'q')
        return false;
    // The search for "?=" starts inside the payload, so the '?' that closes the encoding letter
    // cannot end the word.
    size_t close = s.find("?=", q1 + 3);
    if (close == std::string_view::npos)
        return false;
    // Blanks in the charset or payload reject the word, and the caller then looks for the next
    // "=?" two bytes on.
    for (size_t i = pos + 2; i < q1; ++i)
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')
            return false;
    for (size_t i = q1 + 3; i < close; ++i)
        if (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')
            return false;
    w.begin = pos;
    w.end = close + 2;
    w.charset.assign(s.substr(pos + 2, q1 - pos - 2));
    size_t star = w.charset.find('*');
    if (star != std::string::npos)
        w.charset.resize(star);
    w.base64 = (enc == 'B' || enc == 'b');
    w.payload = s.substr(q1 + 3, close - q1 - 3);
    return true;
}

// True when the decoded bytes do not fit their label. That means invalid UTF-8 under a UTF-8
// label, any 8-bit byte under a vague one, or bytes 0x80–0x9F under a Western one. For any other
// label, it means iconv does not know the charset or some byte fails to convert.
bool NeedsRepair(const std::string& charset, const std::string& bytes) {
    std::string cs = LowerTrimmed(charset.c_str());
    if (IsUtf8Label(cs))
        return !IsValidUtf8(bytes);
    if (IsVagueLabel(cs))
        return !IsAscii(bytes);
    if (IsWesternLabel(cs)) {
        for (unsigned char b : bytes)
            if (b >= 0x80 && b < 0xA0)
                return true; // Windows-1252 bytes under a Latin-1 label
        return false;
    }
    std::string converted;
    bool clean = false;
    if (!IconvToUtf8(bytes, charset.c_str(), converted, &clean))
        return true;
    return !clean;
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    return g_utf8_validate_len(bytes.data(), static_cast<gsize>(bytes.size()), nullptr);
}

bool IsAscii(std::string_view bytes) {
    for (unsigned char b : bytes)
        if (b >= 0x80)
            return false;
    return true;
}

// Vague labels are tested first, so an empty or "us-ascii" label holding UTF-8 keeps it. A label
// iconv does not know also falls back to Guess.
std::string ToUtf8(std::string_view bytes, const char* charset) {
    std::string cs = LowerTrimmed(charset);
    if (IsVagueLabel(cs))
        return Guess(bytes);
    std::string out;
    out.reserve(bytes.size());
    if (IsUtf8Label(cs)) {
        AppendUtf8Lenient(out, bytes);
        return out;
    }
    if (IsWesternLabel(cs)) {
        AppendCp1252Utf8(out, bytes);
        return out;
    }
    if (IconvToUtf8(bytes, charset, out, nullptr))
        return out;
    return Guess(bytes);
}

// Takes ownership of the bytes so that text that is valid UTF-8 under a vague or UTF-8 label is
// moved back unchanged. Every other case goes through the copying overload.
std::string ToUtf8(std::string&& bytes, const char* charset) {
    const std::string cs = LowerTrimmed(charset);
    // Text that is UTF-8 already comes back as it is, without a copy.
    if ((IsVagueLabel(cs) || IsUtf8Label(cs)) && IsValidUtf8(bytes))
        return std::move(bytes);
    return ToUtf8(std::string_view(bytes), charset);
}

// Looks only in the first 4096 bytes, lowercased, for "charset" and then '=' inside a <meta tag;
// the name is the run of letters, digits and -_.: after any quotes. Both `<meta charset="UTF-8">`
// and `content="text/html; charset=ISO-8859-1"` match, and the name comes back lowercased. A tag
// without a usable name moves the search on to the next <meta.
std::string SniffHtmlCharset(std::string_view html) {
    std::string_view head = html.substr(0, 4096);
    std::string lower;
    lower.reserve(head.size());
    for (char c : head)
        lower.push_back(AsciiLower(c));
    size_t meta = lower.find("<meta");
    while (meta != std::string::npos) {
        size_t close = lower.find('>', meta);
        std::string_view tag(lower.data() + meta, (close == std::string::npos ? lower.size() : close) - meta);
        size_t at = tag.find("charset");
        if (at != std::string_view::npos) {
            size_t i = at + 7;
            while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t'))
                ++i;
            if (i < tag.size() && tag[i] == '=') {
                ++i;
                while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"' || tag[i] == '\''))
                    ++i;
                size_t start = i;
                while (i < tag.size() &&
                       (g_ascii_isalnum(tag[i]) || tag[i] == '-' || tag[i] == '_' || tag[i] == '.' || tag[i] == ':'))
                    ++i;
                std::string name(tag.substr(start, i - start));
                // A document that names a UTF-16 charset in ASCII is not UTF-16.
                if (!name.empty() && name.compare(0, 6, "utf-16") != 0 && name.compare(0, 6, "utf-32") != 0)
                    return name;
            }
        }
        // A tag without '>' runs to the end of the window, so nothing is left to search.
        if (close == std::string::npos)
            break;
        meta = lower.find("<meta", close);
    }
    return std::string();
}

std::string RepairHeaderText(std::string_view raw, const char* fallbackCharset) {
    bool useFallback = fallbackCharset && *fallbackCharset;
    size_t first = raw.find("=?");
    // Returns early when the value has no encoded word and there is either no fallback or the text
    // is already ASCII or UTF-8.
    if (first == std::string_view::npos && (!useFallback || IsAscii(raw) || IsValidUtf8(raw)))
        return std::string(raw);

    // Runs of encoded words with one charset, separated by white space only,
    // are decoded together (a character may be split between two words).
    struct Run {
        size_t begin, end;
        std::string charset;
        std::string bytes;
        bool suspect = false; // several words, base64 without padding, or raw 8-bit bytes inside
    };
    std::vector<Run> runs;
    size_t pos = first;
    while (pos != std::string_view::npos && pos < raw.size()) {
        EncodedWord w;
        if (!ReadEncodedWord(raw, pos, w)) {
            pos = raw.find("=?", pos + 2);
            continue;
        }
        std::string bytes = w.base64 ? DecodeB(w.payload) : DecodeQ(w.payload);
        // A word is suspect when its base64 payload is not a multiple of four long, when its
        // payload holds 8-bit bytes, or when its charset is empty.
        bool suspect = (w.base64 && (w.payload.size() % 4) != 0) || !IsAscii(w.payload) || w.charset.empty();
        bool joined = false;
        // A word joins the previous run only when the charsets match case-insensitively and
        // nothing but white space lies between them. The white space then disappears inside the
        // run's span.
        if (!runs.empty() && g_ascii_strcasecmp(runs.back().charset.c_str(), w.charset.c_str()) == 0) {
            bool onlySpace = true;
            for (size_t i = runs.back().end; i < w.begin; ++i)
                if (raw[i] != ' ' && raw[i] != '\t' && raw[i] != '\r' && raw[i] != '\n')
                    onlySpace = false;
            if (onlySpace) {
                runs.back().end = w.end;
                runs.back().bytes += bytes;
                runs.back().suspect = true; // GMime would convert each word on its own
                joined = true;
            }
        }
        if (!joined)
            runs.push_back(Run{w.begin, w.end, w.charset, std::move(bytes), suspect});
        pos = raw.find("=?", w.end);
    }

    // Text outside the words: unencoded 8-bit bytes that are not UTF-8 are
    // read in the fallback charset.
    auto appendText = [&](std::string& out, std::string_view text) {
        if (useFallback && !IsAscii(text) && !IsValidUtf8(text))
            out += ToUtf8(text, fallbackCharset);
        else
            out.append(text);
    };

    std::string out;
    size_t copied = 0;
    // Runs that are not suspect and whose bytes fit their label stay as they are in the raw text.
    // Every other run becomes one UTF-8 word; for example, "=?iso-8859-1?Q?caf?=
    // =?iso-8859-1?Q?=E9?=" becomes a single =?UTF-8?B?...?= word for "café".
    for (const Run& run : runs) {
        if (!run.suspect && !NeedsRepair(run.charset, run.bytes))
            continue;
        std::string utf8 = ToUtf8(run.bytes, run.charset.c_str());
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(utf8.data()), utf8.size());
        // The text before the run, including any words left as they are, goes through appendText.
        appendText(out, raw.substr(copied, run.begin - copied));
        out += "=?UTF-8?B?";
        out += b64;
        out += "?=";
        g_free(b64);
        copied = run.end;
    }
    appendText(out, raw.substr(copied));
    return out;
}

// Splits the text at CR, LF or CR LF and decodes from the first line beginning "begin " up to an
// "end" line. Text with no "begin " line comes back unchanged.
std::string Uudecode(std::string_view text) {
    // The lines, without their line ends.
    std::vector<std::string_view> lines;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r')
            ++pos;
        if (pos < text.size() && text[pos] == '\n')
            ++pos;
    }
    size_t i = 0;
    while (i < lines.size() && lines[i].compare(0, 6, "begin ") != 0)
        ++i;
    if (i == lines.size())
        return std::string(text);
    // Each character carries (c - 32) & 63, so '`' and ' ' both give 0.
    auto value = [](char c) { return static_cast<unsigned char>((static_cast<unsigned char>(c) - 32) & 63); };
    std::string out;
    for (++i; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.compare(0, 3, "end") == 0 && line.find_first_not_of(" \t", 3) == std::string_view::npos)
            break;
        if (line.empty())
            continue;
        // The first character gives the line's byte count. For example, "#86)C" has 3 bytes: the
        // values 24, 22, 9 and 35 make 97, 98 and 99, which is "abc".
        const size_t length = value(line[0]);
        // Four characters for every three bytes; missing ones are blanks (0).
        for (size_t done = 0, at = 1; done < length; done += 3, at += 4) {
            unsigned char v[4];
            for (size_t k = 0; k < 4; ++k)
                v[k] = at + k < line.size() ? value(line[at + k]) : 0;
            const unsigned char bytes[3] = {static_cast<unsigned char>(v[0] << 2 | v[1] >> 4),
                                            static_cast<unsigned char>(v[1] << 4 | v[2] >> 2),
                                            static_cast<unsigned char>(v[2] << 6 | v[3])};
            for (size_t k = 0; k < 3 && done + k < length; ++k)
                out.push_back(static_cast<char>(bytes[k]));
        }
    }
    return out;
}

// Checks whether any CR lacks a following LF, or any LF (including one at the very start) lacks a
// preceding CR. Either case sends the text to the copying overload.
std::string ToCrLf(std::string&& text) {
    // Text whose every line end is CR LF already (or that has none) comes
    // back as it is, without a copy.
    const char* p = text.data();
    const char* const end = p + text.size();
    bool plain = true;
    for (const char* q = p; plain && q < end;) {
        const char* brk = static_cast<const char*>(std::memchr(q, '\n', static_cast<size_t>(end - q)));
        const char* stop = brk ? brk : end;
        const char* cr = static_cast<const char*>(std::memchr(q, '\r', static_cast<size_t>(stop - q)));
        if (cr && cr + 1 != brk)
            plain = false; // a lone CR
        else if (brk && (brk == p || brk[-1] != '\r'))
            plain = false; // a lone LF
        q = brk ? brk + 1 : end;
    }
    if (plain)
        return std::move(text);
    return ToCrLf(std::string_view(text));
}

// Each CR LF, lone CR and lone LF becomes CR LF; for example, "a\rb\nc\r\n" gives
// "a\r\nb\r\nc\r\n".
std::string ToCrLf(std::string_view text) {
    std::string out;
    if (text.empty())
        return out;
    out.reserve(text.size() + text.size() / 32);
    // Runs without a line break are copied whole; memchr finds the breaks.
    const char* p = text.data();
    const char* const end = p + text.size();
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', text.size()));
    while (p < end) {
        // The line feed is searched for again only after p has passed it, so lone CRs before it
        // reuse the same result.
        if (lf && lf < p) // the next line feed, found once for each
            lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* stop = lf ? lf : end;
        const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(stop - p)));
        const char* brk = cr ? cr : lf;
        if (!brk) {
            out.append(p, static_cast<size_t>(end - p));
            break;
        }
        out.append(p, static_cast<size_t>(brk - p));
        out += "\r\n";
        p = brk + 1;
        // A CR followed by LF is consumed as one break, so it does not become two.
        if (*brk == '\r' && p < end && *p == '\n')
            ++p;
    }
    return out;
}

} // namespace cdo::detail
