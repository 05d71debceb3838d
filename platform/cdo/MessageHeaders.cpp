/*
 * Reads the header fields that a parsed message shows: its subject, address lists and dates. Every
 * reader takes only the first field of a name, through FirstRawHeader. Subject and address readers
 * pass it through RepairedHeader first, which falls back to the body's charset for raw 8-bit text.
 * Address lists are formatted without GMime when every item is plain, else from GMime's parse,
 * with WholeAddresses restoring the address text GMime cut off. Dates go through PlainRfcDate,
 * then GMimeDate, and become automation dates: days since 30 December 1899 in local time.
 */
#include "platform/cdo/MessageInternals.h"
#include "platform/cdo/MimeText.h"

#include <cstring>
#include <ctime>

namespace cdo {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A date as GMime's date parser reads it best: comments "(...)" taken out
// and the blanks around the colons of the time removed (both are allowed in
// the obsolete date syntax of older mail).
std::string PlainDate(const std::string& text) {
    // Comment parentheses nest, so "(a (b) c)" is dropped whole; a ")" with no open "(" is kept,
    // and an unclosed "(" drops everything after it.
    std::string out;
    int depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
            // Blanks before a colon are removed and blanks after it skipped, so "10 : 00 : 00"
            // becomes "10:00:00".
            if (c == ':')
                while (!out.empty() && (out.back() == ' ' || out.back() == '\t'))
                    out.pop_back();
            if ((c == ' ' || c == '\t') && !out.empty() && out.back() == ':')
                continue;
            out.push_back(c);
        }
    }
    return out;
}

// Returns 0.0 for no date at all: empty text after comments are removed, or text neither parser
// reads.
double DateFromText(const std::string& text) {
    std::string t = Trimmed(PlainDate(text));
    if (t.empty())
        return 0.0;
    int64_t unixSeconds = 0;
    if (!detail::PlainRfcDate(t, unixSeconds) && !detail::GMimeDate(t, unixSeconds))
        return 0.0;
    return AutomationDateFromUnix(unixSeconds);
}

GMimeObject* FirstTextLeaf(GMimeObject* root) {
    return FindPart(root, 0, [](GMimeObject* o) { return GMIME_IS_PART(o) && IsType(o, "text", "*"); });
}

void AppendDisplayName(std::string& out, const char* name) {
    // A name holding any of these characters, "." among them, is quoted; inside the quotes, '"'
    // and '\' get a backslash, so J."R" becomes "J.\"R\"".
    bool quote = std::strpbrk(name, "()<>[]:;@\\,.\"") != nullptr;
    if (!quote) {
        out += name;
        return;
    }
    out.push_back('"');
    for (const char* p = name; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out.push_back('\\');
        out.push_back(*p);
    }
    out.push_back('"');
}

// GMime ends an address at its second "@" ("a!b@host@relay.com" becomes
// "a!b@host"). The raw field tells what followed: an address found there in
// list order and followed by "@" is taken with the rest of its word.
class WholeAddresses {
public:
    explicit WholeAddresses(const std::string& raw) : m_raw(raw) {}
    std::string Whole(const char* addr) {
        const size_t n = std::strlen(addr);
        // An empty address is never searched for: an empty pattern would match at the cursor.
        const size_t at = n ? m_raw.find(addr, m_cursor, n) : std::string::npos;
        if (at == std::string::npos)
            return addr;
        size_t end = at + n;
        m_cursor = end;
        if (end >= m_raw.size() || m_raw[end] != '@')
            return addr;
        while (end < m_raw.size() && !std::strchr(" \t\r\n,;<>()\"", m_raw[end]))
            ++end;
        m_cursor = end;
        return m_raw.substr(at, end - at);
    }

private:
    const std::string& m_raw;
    size_t m_cursor = 0;
};

// An address in display form: "Name <address>", the bare address without
// a name, "Group: member, member;" for a group. Addresses keep their
// Unicode domains.
void AppendAddress(std::string& out, InternetAddress* a, int depth, WholeAddresses& whole) {
    const char* name = internet_address_get_name(a);
    if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
        const char* mailbox = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
        const std::string addr = mailbox ? whole.Whole(mailbox) : std::string();
        if (name && *name) {
            AppendDisplayName(out, name);
            out += " <";
            out += addr;
            out += ">";
        } else if (!addr.empty() && addr.find('@') == std::string::npos) {
            // A bare word where an address should be: shown as decoded text.
            out += TakeGString(g_mime_utils_header_decode_text(MessageParserOptions(), addr.c_str()));
        } else {
            out += addr;
        }
    } else if (INTERNET_ADDRESS_IS_GROUP(a)) {
        AppendDisplayName(out, name ? name : "");
        out += ":";
        InternetAddressList* members = internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a));
        // Members of groups nested two deep are not listed, so such a group shows as "Name: ;".
        int n = (members && depth < 2) ? internet_address_list_length(members) : 0;
        for (int i = 0; i < n; ++i) {
            out += i ? ", " : " ";
            AppendAddress(out, internet_address_list_get_address(members, i), depth + 1, whole);
        }
        // A group with no members listed ends " ;", as in "Undisclosed: ;".
        out += n ? ";" : " ;";
    }
}

// Characters of an atom (RFC 5322 atext) less "=" and "?", which could
// begin an encoded word.
bool IsPlainAtomChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/^_`{|}~", c) != nullptr;
}

// Non-empty runs of `isChar` joined by single `separator`s.
template <class IsChar>
bool IsJoinedRuns(std::string_view s, char separator, IsChar isChar) {
    // Because the last character is never a separator here, s[i + 1] below always stays inside the
    // view.
    if (s.empty() || s.front() == separator || s.back() == separator)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == separator) {
            if (s[i + 1] == separator)
                return false;
        } else if (!isChar(s[i])) {
            return false;
        }
    }
    return true;
}

// local@domain: a dot-atom, and host labels of letters, digits and hyphens
// (no "xn--" label, which GMime would show in Unicode).
bool IsPlainAddress(std::string_view s) {
    const size_t at = s.find('@');
    if (at == std::string_view::npos)
        return false;
    const std::string_view local = s.substr(0, at), domain = s.substr(at + 1);
    if (!IsJoinedRuns(local, '.', IsPlainAtomChar))
        return false;
    auto isHostChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    };
    if (!IsJoinedRuns(domain, '.', isHostChar))
        return false;
    // Any label beginning "xn--", in any case, sends the list to GMime, e.g. "a@XN--abc.org".
    for (size_t i = 0; i + 4 <= domain.size(); ++i) {
        if ((i == 0 || domain[i - 1] == '.') && g_ascii_strncasecmp(domain.data() + i, "xn--", 4) == 0)
            return false;
    }
    return true;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

namespace detail {

bool GMimeDate(const std::string& text, int64_t& unixSeconds) {
    GDateTime* dt = g_mime_utils_header_decode_date(text.c_str());
    if (!dt)
        return false;
    unixSeconds = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return true;
}

bool PlainRfcDate(const std::string& text, int64_t& unixSeconds) {
    // [Www, ]D[D] Mmm YYYY HH:MM:SS +HHMM
    std::string_view t(text);
    // Day names match only exactly, with their case, comma and one blank; any other prefix leaves
    // the text to fail on the day digits.
    static const char* const kDays[] = {"Mon, ", "Tue, ", "Wed, ", "Thu, ", "Fri, ", "Sat, ", "Sun, "};
    for (const char* day : kDays) {
        if (t.compare(0, 5, day) == 0) {
            t.remove_prefix(5);
            break;
        }
    }
    auto digits = [&t](size_t n, int& value) {
        if (t.size() < n)
            return false;
        value = 0;
        for (size_t i = 0; i < n; ++i) {
            if (t[i] < '0' || t[i] > '9')
                return false;
            value = value * 10 + (t[i] - '0');
        }
        t.remove_prefix(n);
        return true;
    };
    auto literal = [&t](char c) {
        if (t.empty() || t[0] != c)
            return false;
        t.remove_prefix(1);
        return true;
    };
    int day = 0, year = 0, hour = 0, minute = 0, second = 0, zoneHours = 0, zoneMinutes = 0;
    // One digit for the day when a blank follows it ("1 Jan"), else two ("01 Jan").
    if (!digits(t.size() > 1 && t[1] == ' ' ? 1 : 2, day) || !literal(' ') || t.size() < 4)
        return false;
    static const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    int month = 0;
    while (month < 12 && t.compare(0, 3, kMonths + 3 * month, 3) != 0)
        ++month;
    if (month == 12)
        return false;
    t.remove_prefix(3);
    // The zone must be the last five characters, e.g. "+0100", so any trailing text makes the date
    // fall to GMime's parser.
    if (!literal(' ') || !digits(4, year) || !literal(' ') || !digits(2, hour) || !literal(':') || !digits(2, minute) ||
        !literal(':') || !digits(2, second) || !literal(' ') || t.size() != 5 || (t[0] != '+' && t[0] != '-'))
        return false;
    const int sign = t[0] == '-' ? -1 : 1;
    t.remove_prefix(1);
    if (!digits(2, zoneHours) || !digits(2, zoneMinutes))
        return false;
    static const int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Years 1970 to 2999 only, so y below is never negative and plain division gives the era; 29
    // February passes only in leap years.
    if (year < 1970 || year > 2999 || day < 1 || day > kMonthDays[month] || (month == 1 && day == 29 && !leap) ||
        hour > 23 || minute > 59 || second > 59 || zoneHours > 23 || zoneMinutes > 59)
        return false;
    // Days from 1 January 1970 (proleptic Gregorian).
    int64_t y = year;
    const int64_t m = month + 1;
    y -= m <= 2;
    const int64_t era = y / 400;
    const int64_t yoe = y - era * 400;
    // Months count from March, so leap days fall at the end of the year. Check for 1 January 1970:
    // y=1969, era=4, yoe=369, doy=306, doe=135080, days=0.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    // The zone is subtracted: 10:00:00 +0100 gives 09:00:00 UTC.
    unixSeconds = days * 86400 + hour * 3600 + minute * 60 + second - sign * (zoneHours * 3600 + zoneMinutes * 60);
    return true;
}

// Items are split at commas outside double quotes. Control characters, non-ASCII bytes,
// backslashes and comment parentheses are rejected at once, so such lists go to GMime.
bool PlainAddressList(const std::string& raw, std::string& out) {
    out.clear();
    std::string_view rest(raw);
    while (true) {
        // The item runs to the next comma outside quotes.
        size_t end = 0;
        bool quoted = false;
        for (; end < rest.size() && (quoted || rest[end] != ','); ++end) {
            const char c = rest[end];
            if (c < 0x20 || c > 0x7E || c == '\\' || c == '(' || c == ')')
                return false;
            if (c == '"')
                quoted = !quoted;
        }
        if (quoted)
            return false;
        const std::string_view item = TrimBlanks(rest.substr(0, end));
        std::string_view name, addr = item;
        if (!item.empty() && item.back() == '>') {
            const size_t open = item.rfind('<');
            if (open == std::string_view::npos)
                return false;
            // The address is what lies between the last '<' and the closing '>'; "<>" leaves it
            // empty, and IsPlainAddress rejects it.
            addr = item.substr(open + 1, item.size() - open - 2);
            name = TrimBlanks(item.substr(0, open));
            if (!name.empty() && name.front() == '"') {
                // A quoted name needs at least one character between its quotes. Names holding '='
                // or '?' are rejected, so possible encoded words are left to GMime.
                if (name.size() < 3 || name.back() != '"')
                    return false;
                name = name.substr(1, name.size() - 2);
                auto isQuotedChar = [](char c) {
                    return c != '"' && c != '=' && c != '?' && c != '<' && c != '>' && c != '\t';
                };
                if (!IsJoinedRuns(name, ' ', isQuotedChar))
                    return false;
            } else if (!name.empty() && !IsJoinedRuns(name, ' ', IsPlainAtomChar)) {
                return false;
            }
        }
        if (!IsPlainAddress(addr))
            return false;
        if (!out.empty())
            out += ", ";
        if (name.empty()) {
            out.append(addr.data(), addr.size());
        } else {
            AppendDisplayName(out, std::string(name).c_str());
            out += " <";
            out.append(addr.data(), addr.size());
            out += ">";
        }
        if (end == rest.size())
            return true;
        rest.remove_prefix(end + 1);
    }
}

} // namespace detail

std::string Trimmed(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// "Subject :" gives 7; "From x: y" gives 0, because the blank ends the name and the next non-blank
// is not a colon; ": y" gives 0 as well.
size_t FieldNameLength(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[n] > ' ' && line[n] < 127 && line[n] != ':')
        ++n;
    size_t i = n;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    return (n > 0 && i < line.size() && line[i] == ':') ? n : 0;
}

bool StartsWithField(std::string_view s) { return FieldNameLength(s) > 0; }

bool FirstRawHeader(GMimeObject* owner, const char* name, std::string& value) {
    GMimeHeaderList* list = owner ? g_mime_object_get_header_list(owner) : nullptr;
    GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
    if (!h)
        return false;
    const char* raw = g_mime_header_get_raw_value(h);
    // A field with no raw value still counts as present, with an empty value.
    value = raw ? Trimmed(TakeGString(g_mime_utils_header_unfold(raw))) : std::string();
    return true;
}

std::string DecodeText(const std::string& repaired) {
    std::string text = TakeGString(g_mime_utils_header_decode_text(MessageParserOptions(), repaired.c_str()));
    // Decoded text that is still not UTF-8 is converted with no charset named.
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return text;
}

bool ParsedMessage::RepairedHeader(const char* name, std::string& value) const {
    std::string raw;
    if (!FirstRawHeader(headerOwner.get(), name, raw))
        return false;
    // Unencoded 8-bit text that is not UTF-8 is read in the charset of the
    // message's own text, as mail readers do.
    std::string fallback;
    // The body's charset is consulted only for raw 8-bit text that is not UTF-8; otherwise the
    // fallback is empty.
    if (!detail::IsAscii(raw) && !detail::IsValidUtf8(raw))
        fallback = BodyCharset();
    value = detail::RepairHeaderText(raw, fallback.c_str());
    return true;
}

std::string ParsedMessage::BodyCharset() const {
    GMimeObject* text = FirstTextLeaf(root.get());
    // The first text leaf in reading order, skipping attached messages; its charset is compared in
    // lower case.
    const char* charset = text ? g_mime_object_get_content_type_parameter(text, "charset") : nullptr;
    if (!charset)
        return std::string();
    std::string cs(charset);
    for (char& c : cs)
        c = g_ascii_tolower(c);
    // Only charsets in which ASCII stands for itself, so encoded words survive.
    if (cs.compare(0, 3, "utf") == 0 || cs.compare(0, 3, "ucs") == 0 || cs.compare(0, 8, "iso-2022") == 0)
        return std::string();
    return cs;
}

std::string ParsedMessage::Subject() const {
    std::string raw;
    return RepairedHeader("Subject", raw) ? Trimmed(DecodeText(raw)) : std::string();
}

std::string ParsedMessage::Addresses(const char* headerName) const {
    // Only the first header counts: a later one of the same name is not the message's.
    std::string raw;
    // A present but empty field gives an empty string, the same as a missing one.
    if (!RepairedHeader(headerName, raw) || raw.empty())
        return std::string();
    std::string text;
    if (detail::PlainAddressList(raw, text))
        return text; // what GMime's parse below gives such a list, without its objects
    return detail::GMimeAddressList(raw);
}

namespace detail {

std::string GMimeAddressList(const std::string& raw) {
    // AdoptRef takes the reference the parse returns, so the list is released on every return.
    const auto list = AdoptRef(internet_address_list_parse(MessageParserOptions(), raw.c_str()));
    std::string text;
    int count = list ? internet_address_list_length(list.get()) : 0;
    // WholeAddresses keeps a reference to raw, which outlives it here.
    WholeAddresses whole(raw);
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ", ";
        AppendAddress(text, internet_address_list_get_address(list.get(), i), 0, whole);
    }
    if (text.empty())
        text = DecodeText(raw); // not an address list: its decoded text
    else if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return Trimmed(text);
}

} // namespace detail

double ParsedMessage::SentOn() const {
    std::string raw;
    return FirstRawHeader(headerOwner.get(), "Date", raw) ? DateFromText(raw) : 0.0;
}

double ParsedMessage::ReceivedTime() const {
    std::string raw;
    if (!FirstRawHeader(headerOwner.get(), "Received", raw))
        return 0.0;
    // The date follows the last ';', as in "from x by y; Mon, 1 Jan 2024 10:00:00 +0100"; no ';'
    // gives 0.0.
    size_t semi = raw.rfind(';');
    return semi == std::string::npos ? 0.0 : DateFromText(raw.substr(semi + 1));
}

// Example: 0 seconds with a UTC local zone is 1970-01-01 00:00, so days1970 is 0 and the result is
// 25569.0.
double AutomationDateFromUnix(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm lt;
    // A time localtime_r cannot convert gives 0.0, the same value as no date.
    if (!localtime_r(&t, &lt))
        return 0.0;
    // Days from 1 January 1970 of the local calendar date (proleptic Gregorian).
    int64_t y = static_cast<int64_t>(lt.tm_year) + 1900;
    int64_t m = lt.tm_mon + 1;
    int64_t d = lt.tm_mday;
    y -= m <= 2;
    // Subtracting 399 first makes the division round down for years before 0.
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days1970 = era * 146097 + doe - 719468;
    int64_t days = days1970 + 25569; // 1899-12-30 is 25569 days before 1970-01-01
    double fraction = (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
    // Before the epoch day, the time of day is subtracted, so the fraction keeps its size: day -1
    // at 06:00 gives -1.25.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

} // namespace cdo
