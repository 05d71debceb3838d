#include "mailbox/ContentType.h"

#include "platform/sys/MessageStart.h"

#include <cstring>

namespace {

constexpr char kReplacement[] = "Content-Type: text/html; charset=\"ISO-8859-1\"";
constexpr size_t kReplacementLen = sizeof(kReplacement) - 1;
static_assert(kReplacementLen == 45, "the replacement header line is 45 bytes");
constexpr size_t npos = std::string_view::npos;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The length of the field name that begins `line` as the message parser
// reads it: printable ASCII without blanks, blanks allowed before the
// colon; 0 when the line is no field.
size_t FieldNameLength(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && line[n] > ' ' && line[n] < 127 && line[n] != ':')
        ++n;
    size_t i = n;
    while (i < line.size() && IsBlank(line[i]))
        ++i;
    return (n > 0 && i < line.size() && line[i] == ':') ? n : 0;
}

// ---- The value of a Content-Type or Content-Disposition field ----------

bool IsTypeToken(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// Skips blanks and (nested) comments.
size_t SkipBlanksAndComments(std::string_view v, size_t i) {
    for (;;) {
        while (i < v.size() && (IsBlank(v[i]) || v[i] == '\r' || v[i] == '\n'))
            ++i;
        if (i >= v.size() || v[i] != '(')
            return i;
        int depth = 0;
        for (; i < v.size(); ++i) {
            if (v[i] == '\\' && i + 1 < v.size())
                ++i;
            else if (v[i] == '(')
                ++depth;
            else if (v[i] == ')' && --depth == 0) {
                ++i;
                break;
            }
        }
    }
}

// The "type/subtype" a Content-Type value begins with; false when it names
// none (the parser then reads the part as text/plain).
bool MediaType(std::string_view v, std::string_view& type, std::string_view& subtype) {
    size_t i = SkipBlanksAndComments(v, 0);
    const size_t typeStart = i;
    while (i < v.size() && IsTypeToken(v[i]))
        ++i;
    type = v.substr(typeStart, i - typeStart);
    i = SkipBlanksAndComments(v, i);
    if (type.empty() || i >= v.size() || v[i] != '/')
        return false;
    i = SkipBlanksAndComments(v, i + 1);
    const size_t subtypeStart = i;
    while (i < v.size() && IsTypeToken(v[i]))
        ++i;
    subtype = v.substr(subtypeStart, i - subtypeStart);
    return !subtype.empty();
}

// The value carries the parameter `name` (lower case): the word, after a
// blank or ";", followed by "=" or "*".
bool HasParameter(std::string_view v, const char* name) {
    const size_t len = std::strlen(name);
    for (size_t i = 0; i + len <= v.size(); ++i) {
        if (!EqualsNoCase(v.substr(i, len), name) || (i > 0 && !IsBlank(v[i - 1]) && v[i - 1] != ';'))
            continue;
        size_t j = i + len;
        while (j < v.size() && IsBlank(v[j]))
            ++j;
        if (j < v.size() && (v[j] == '=' || v[j] == '*'))
            return true;
    }
    return false;
}

// ---- The header block ---------------------------------------------------

// One line: its text [start, end) without its line break, the break at
// `brk` (npos when the line runs to the end of the message) and where the
// next line begins.
struct Line {
    size_t start = 0, end = 0, brk = npos, next = 0;
};

enum class LineState { Found, End, Cut };

// The lines of a message, or of its first bytes (`whole` false: a line
// whose break lies beyond them is Cut). A line ends at LF, CR LF and, in a
// message with lone CR line ends, at a lone CR, as the parser reads it.
class Lines {
public:
    Lines(std::string_view s, bool whole, bool loneCr) : m_s(s), m_whole(whole), m_loneCr(loneCr) {}

    LineState At(size_t pos, Line& line) const {
        const size_t n = m_s.size();
        if (pos >= n)
            return m_whole ? LineState::End : LineState::Cut;
        size_t brk = npos;
        if (m_loneCr) {
            for (size_t i = pos; i < n; ++i) {
                if (m_s[i] == '\n') {
                    brk = i;
                    break;
                }
                if (m_s[i] == '\r') {
                    if (i + 1 == n && !m_whole)
                        return LineState::Cut; // a CR LF pair may be cut in two
                    brk = i + 1 < n && m_s[i + 1] == '\n' ? i + 1 : i;
                    break;
                }
            }
        } else if (const void* lf = std::memchr(m_s.data() + pos, '\n', n - pos)) {
            brk = static_cast<size_t>(static_cast<const char*>(lf) - m_s.data());
        }
        if (brk == npos && !m_whole)
            return LineState::Cut;
        line.start = pos;
        line.brk = brk;
        line.end = brk == npos ? n : brk;
        if (brk != npos && m_s[brk] == '\n' && brk > pos && m_s[brk - 1] == '\r')
            line.end = brk - 1;
        line.next = brk == npos ? n : brk + 1;
        return LineState::Found;
    }

private:
    std::string_view m_s;
    bool m_whole;
    bool m_loneCr;
};

// What the rewrite reads of a message's header block.
struct HeaderScan {
    bool complete = false;   // all of it was within the bytes given
    size_t typeLine = npos;  // the first "Content-Type:" field that follows a CR LF
    size_t typeBreak = npos; // the line break that ends that field (npos: none)
    std::string typeValue;   // its value, unfolded
    bool textType = false;   // a Content-Type field names text/html or text/plain
    bool dispositionNamesFile = false;
};

class HeaderScanner {
public:
    HeaderScanner(std::string_view s, bool whole) : m_s(s), m_whole(whole) {}

    HeaderScan Run() {
        const size_t begin = MessageHeaderStart(m_s);
        bool loneCr = false;
        if (begin >= m_s.size() || !FirstLineEndsWithLoneCr(begin, loneCr))
            return Done(m_whole && begin >= m_s.size());
        Lines lines(m_s, m_whole, loneCr);
        for (size_t pos = begin;;) {
            Line line;
            const LineState state = lines.At(pos, line);
            if (state != LineState::Found)
                return Done(state == LineState::End);
            const std::string_view text = m_s.substr(line.start, line.end - line.start);
            if (text.empty())
                return Done(true); // the empty line that ends the block
            if (IsBlank(text[0])) {
                if (m_field == Field::None)
                    return Done(true); // the parser reads no field: the content begins
                if (m_field != Field::Other)
                    m_value.append(text.data(), text.size());
                m_break = line.brk;
            } else if (const size_t nameLength = FieldNameLength(text)) {
                Finish();
                Begin(line, text, nameLength);
            } else {
                // A line that is no field: the content begins here unless a
                // field follows before the next empty line (the parser then
                // reads on past it).
                int begins = ContentBeginsAt(lines, line.start);
                if (begins < 0)
                    return Done(false);
                if (begins)
                    return Done(true);
                Finish();
                m_field = Field::Other;
            }
            if (line.brk == npos)
                return Done(true);
            pos = line.next;
        }
    }

private:
    enum class Field { None, Other, Type, Disposition };

    // The first line of the header block ends with a lone CR (the message
    // parser then reads every lone CR as a line end); false when that is
    // not known from the bytes given.
    bool FirstLineEndsWithLoneCr(size_t begin, bool& loneCr) const {
        const size_t at = m_s.find_first_of("\r\n", begin);
        loneCr = false;
        if (at == npos)
            return m_whole;
        if (m_s[at] == '\n')
            return true;
        if (at + 1 == m_s.size())
            return m_whole;
        loneCr = m_s[at + 1] != '\n';
        return true;
    }

    // 1 when no field follows the line at `from` before an empty line or a
    // line beginning with "--", 0 when one does, -1 when the bytes given end
    // first. A field found is remembered, so a run of such lines is looked
    // through once.
    int ContentBeginsAt(const Lines& lines, size_t from) {
        if (from < m_fieldAhead)
            return 0;
        for (size_t pos = from;;) {
            Line line;
            const LineState state = lines.At(pos, line);
            if (state != LineState::Found)
                return state == LineState::End ? 1 : -1;
            const std::string_view text = m_s.substr(line.start, line.end - line.start);
            if (text.empty() || text.compare(0, 2, "--") == 0)
                return 1;
            if (FieldNameLength(text) > 0) {
                m_fieldAhead = line.start;
                return 0;
            }
            if (line.brk == npos)
                return 1;
            pos = line.next;
        }
    }

    void Begin(const Line& line, std::string_view text, size_t nameLength) {
        const std::string_view name = text.substr(0, nameLength);
        m_field = EqualsNoCase(name, "Content-Type")          ? Field::Type
                  : EqualsNoCase(name, "Content-Disposition") ? Field::Disposition
                                                              : Field::Other;
        m_line = line.start;
        m_break = line.brk;
        m_afterCrLf = line.start >= 2 && m_s[line.start - 2] == '\r' && m_s[line.start - 1] == '\n' &&
                      text.compare(0, 13, "Content-Type:") == 0;
        if (m_field != Field::Other)
            m_value.assign(text.substr(text.find(':') + 1));
    }

    void Finish() {
        if (m_field == Field::Type) {
            std::string_view type, subtype;
            if (MediaType(m_value, type, subtype) && EqualsNoCase(type, "text") &&
                (EqualsNoCase(subtype, "html") || EqualsNoCase(subtype, "plain")))
                m_scan.textType = true;
            if (m_afterCrLf && m_scan.typeLine == npos) {
                m_scan.typeLine = m_line;
                m_scan.typeBreak = m_break;
                m_scan.typeValue = m_value;
            }
        } else if (m_field == Field::Disposition && HasParameter(m_value, "filename")) {
            m_scan.dispositionNamesFile = true;
        }
        m_field = Field::None;
    }

    HeaderScan Done(bool complete) {
        Finish();
        m_scan.complete = complete;
        return std::move(m_scan);
    }

    std::string_view m_s;
    bool m_whole;
    HeaderScan m_scan;
    Field m_field = Field::None;
    size_t m_line = 0, m_break = npos;
    bool m_afterCrLf = false;
    std::string m_value;
    size_t m_fieldAhead = 0; // a field line found by looking ahead
};

} // namespace

uint64_t ForceHtmlContentType(std::string& message) {
    const HeaderScan scan = HeaderScanner(message, true).Run();
    if (scan.typeLine == npos || scan.typeBreak == npos || scan.textType || scan.dispositionNamesFile)
        return message.size();
    const std::string_view value = scan.typeValue;
    std::string_view type, subtype;
    if (MediaType(value, type, subtype)) {
        // A part that is not text stays what it is: made a page, a file
        // sent alone would be lost, and so would the parts of a container.
        if (!EqualsNoCase(type, "text"))
            return message.size();
    }
    if (HasParameter(value, "boundary") || HasParameter(value, "name"))
        return message.size();
    // The field, from its name through the last byte before the line break
    // that ends it (the CR of a CR LF pair included), becomes the new line.
    message.replace(scan.typeLine, scan.typeBreak - scan.typeLine, kReplacement, kReplacementLen);
    return message.size();
}

bool HoldsWhatTheRewriteReads(std::string_view head) { return HeaderScanner(head, false).Run().complete; }
