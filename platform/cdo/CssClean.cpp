#include "platform/cdo/CssClean.h"

#include <glib.h>

#include <cstring>
#include <vector>

namespace cdo::detail {
namespace {

// Token kinds of the CSS Syntax tokeniser; Cdo and Cdc are the "<!--" and "-->" markers, and
// BadString and BadUrl mark input the tokeniser could not finish.
enum class Tok {
    Ident,
    Function,
    AtKeyword,
    Hash,
    String,
    BadString,
    Url,
    BadUrl,
    Delim,
    Number,
    Percentage,
    Dimension,
    Whitespace,
    Cdo,
    Cdc,
    Colon,
    Semicolon,
    Comma,
    LBracket,
    RBracket,
    LParen,
    RParen,
    LBrace,
    RBrace,
};

// value holds the decoded name for Ident, Function, AtKeyword, Hash and a Dimension's unit, and
// the decoded text for String and Url; a Delim holds its character's bytes. number keeps the text
// of Number, Percentage and Dimension unchanged, so "1.50" is written back as "1.50".
struct Token {
    Tok type;
    std::string value;  // decoded name, string or URL; the delimiter character
    std::string number; // numbers as written
};

// Any byte of 0x80 or above counts, so every byte of a multi-byte UTF-8 character (lead and
// continuation) stays inside a name.
bool IsNameStart(unsigned char c) { return g_ascii_isalpha(c) || c == '_' || c >= 0x80; }
bool IsNameChar(unsigned char c) { return IsNameStart(c) || g_ascii_isdigit(c) || c == '-'; }
// Only space, tab and LF are needed here, because the constructor has already turned CR and FF
// into LF.
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }
// The control characters other than tab, LF, FF and CR; inside an unquoted url() any of them makes
// the token a BadUrl.
bool IsNonPrintable(unsigned char c) { return c <= 8 || c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F; }

// Callers pass a code point already limited to 0x10FFFF and outside the surrogates, so at most 4
// of the 6 buffer bytes are written.
void AppendUtf8(std::string& out, gunichar cp) {
    char buf[6];
    int n = g_unichar_to_utf8(cp, buf);
    out.append(buf, static_cast<size_t>(n));
}

// A browser's tokeniser (CSS Syntax Level 3) over UTF-8 bytes; bytes of
// non-ASCII characters count as name characters.
class Tokenizer {
public:
    // For example "a\r\nb" becomes "a\nb", and a NUL byte becomes the three UTF-8 bytes of U+FFFD,
    // so no NUL byte is left in m_s.
    explicit Tokenizer(std::string_view css) {
        // Preprocessing: CR LF, CR and FF are line feeds, NUL is U+FFFD.
        m_s.reserve(css.size());
        for (size_t i = 0; i < css.size(); ++i) {
            char c = css[i];
            if (c == '\r') {
                if (i + 1 < css.size() && css[i + 1] == '\n')
                    ++i;
                m_s.push_back('\n');
            } else if (c == '\f') {
                m_s.push_back('\n');
            } else if (c == '\0') {
                m_s += "\xEF\xBF\xBD";
            } else {
                m_s.push_back(c);
            }
        }
    }

    // Comments are skipped before each token and never become tokens, so the Writer never sees
    // them. Every path of Next() consumes at least one byte, so the loop always reaches the end.
    std::vector<Token> All() {
        std::vector<Token> tokens;
        for (;;) {
            SkipComments();
            if (m_i >= m_s.size())
                break;
            tokens.push_back(Next());
        }
        return tokens;
    }

private:
    // Because preprocessing removed every NUL, a 0 from At() can only mean the position is past
    // the end.
    unsigned char At(size_t k) const { return m_i + k < m_s.size() ? static_cast<unsigned char>(m_s[m_i + k]) : 0; }
    bool Eof(size_t k = 0) const { return m_i + k >= m_s.size(); }

    // A backslash is an escape only when something follows it and that something is not a newline;
    // a backslash at the very end is not an escape.
    bool ValidEscape(size_t k) const { return At(k) == '\\' && !Eof(k + 1) && At(k + 1) != '\n'; }
    // For example "-x", "--" and "-\41" start an identifier; "-1" and a lone "-" do not.
    bool StartsIdent(size_t k) const {
        unsigned char c = At(k);
        if (Eof(k))
            return false;
        if (c == '-')
            return (!Eof(k + 1) && (IsNameStart(At(k + 1)) || At(k + 1) == '-')) || ValidEscape(k + 1);
        if (IsNameStart(c))
            return true;
        return ValidEscape(k);
    }
    // For example "+.5", ".5" and "-3" start a number; "+." and "." do not.
    bool StartsNumber(size_t k) const {
        unsigned char c = At(k);
        if (Eof(k))
            return false;
        if (c == '+' || c == '-')
            return g_ascii_isdigit(At(k + 1)) || (At(k + 1) == '.' && g_ascii_isdigit(At(k + 2)));
        if (c == '.')
            return g_ascii_isdigit(At(k + 1));
        return g_ascii_isdigit(c);
    }

    // An unterminated comment runs to the end of the input. The loop handles comments that follow
    // one another directly.
    void SkipComments() {
        while (At(0) == '/' && At(1) == '*') {
            size_t end = m_s.find("*/", m_i + 2);
            m_i = end == std::string::npos ? m_s.size() : end + 2;
        }
    }

    // After the backslash.
    void ConsumeEscape(std::string& out) {
        // A backslash at the end of the input gives U+FFFD.
        if (Eof()) {
            out += "\xEF\xBF\xBD";
            return;
        }
        // Up to six hex digits are read, and one whitespace character after them is taken as the
        // end of the escape: "\41 b" gives "Ab".
        if (g_ascii_isxdigit(At(0))) {
            gunichar cp = 0;
            for (int n = 0; n < 6 && g_ascii_isxdigit(At(0)); ++n, ++m_i)
                cp = cp * 16 + static_cast<gunichar>(g_ascii_xdigit_value(static_cast<char>(At(0))));
            if (IsSpace(At(0)))
                ++m_i;
            // A zero value, a value above 0x10FFFF or a surrogate becomes U+FFFD.
            if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                cp = 0xFFFD;
            AppendUtf8(out, cp);
            return;
        }
        // Any other escaped byte is taken literally; for a non-ASCII character this takes only its
        // first byte, and the caller's loop then picks up the continuation bytes as ordinary
        // bytes.
        out.push_back(m_s[m_i++]);
    }

    std::string ConsumeName() {
        std::string name;
        for (;;) {
            if (!Eof() && IsNameChar(At(0))) {
                name.push_back(m_s[m_i++]);
            } else if (ValidEscape(0)) {
                ++m_i;
                ConsumeEscape(name);
            } else {
                return name;
            }
        }
    }

    // For example "1.5e3px" gives a Dimension with number "1.5e3" and unit "px". In "1em" the "e"
    // is not followed by a digit, so the number is "1" and the unit is "em". "5%" gives a
    // Percentage.
    Token ConsumeNumeric() {
        std::string repr;
        if (At(0) == '+' || At(0) == '-')
            repr.push_back(m_s[m_i++]);
        while (g_ascii_isdigit(At(0)))
            repr.push_back(m_s[m_i++]);
        if (At(0) == '.' && g_ascii_isdigit(At(1))) {
            repr.push_back(m_s[m_i++]);
            while (g_ascii_isdigit(At(0)))
                repr.push_back(m_s[m_i++]);
        }
        if ((At(0) == 'e' || At(0) == 'E') &&
            (g_ascii_isdigit(At(1)) || ((At(1) == '+' || At(1) == '-') && g_ascii_isdigit(At(2))))) {
            repr.push_back(m_s[m_i++]);
            if (At(0) == '+' || At(0) == '-')
                repr.push_back(m_s[m_i++]);
            while (g_ascii_isdigit(At(0)))
                repr.push_back(m_s[m_i++]);
        }
        if (StartsIdent(0))
            return {Tok::Dimension, ConsumeName(), repr};
        if (At(0) == '%' && !Eof()) {
            ++m_i;
            return {Tok::Percentage, std::string(), repr};
        }
        return {Tok::Number, std::string(), repr};
    }

    // A string cut off by the end of the input is still a String. A raw newline makes it a
    // BadString and is left unconsumed, to become a Whitespace token. A backslash before a
    // newline, or at the end, is dropped as a line continuation.
    Token ConsumeString(char quote) {
        std::string value;
        for (;;) {
            if (Eof())
                return {Tok::String, value, {}};
            char c = m_s[m_i];
            if (c == quote) {
                ++m_i;
                return {Tok::String, value, {}};
            }
            if (c == '\n')
                return {Tok::BadString, value, {}};
            if (c == '\\') {
                if (Eof(1)) {
                    ++m_i;
                } else if (At(1) == '\n') {
                    m_i += 2;
                } else {
                    ++m_i;
                    ConsumeEscape(value);
                }
                continue;
            }
            value.push_back(c);
            ++m_i;
        }
    }

    // Skips to the closing ")" inclusive, or to the end of the input. Escapes are consumed as
    // units, so "\)" does not end the skip.
    void ConsumeBadUrlRest() {
        while (!Eof()) {
            if (At(0) == ')') {
                ++m_i;
                return;
            }
            if (ValidEscape(0)) {
                std::string ignored;
                ++m_i;
                ConsumeEscape(ignored);
            } else {
                ++m_i;
            }
        }
    }

    // The contents of an unquoted url(). Spaces are allowed only before and after the address:
    // "url( a.png )" gives Url "a.png", while "url(a b)" gives a BadUrl.
    Token ConsumeUrl() {
        std::string value;
        while (IsSpace(At(0)) && !Eof())
            ++m_i;
        for (;;) {
            if (Eof())
                return {Tok::Url, value, {}};
            unsigned char c = At(0);
            if (c == ')') {
                ++m_i;
                return {Tok::Url, value, {}};
            }
            if (IsSpace(c)) {
                while (IsSpace(At(0)) && !Eof())
                    ++m_i;
                if (Eof() || At(0) == ')') {
                    if (!Eof())
                        ++m_i;
                    return {Tok::Url, value, {}};
                }
                ConsumeBadUrlRest();
                return {Tok::BadUrl, value, {}};
            }
            if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c)) {
                ConsumeBadUrlRest();
                return {Tok::BadUrl, value, {}};
            }
            if (c == '\\') {
                if (ValidEscape(0)) {
                    ++m_i;
                    ConsumeEscape(value);
                    continue;
                }
                ConsumeBadUrlRest();
                return {Tok::BadUrl, value, {}};
            }
            value.push_back(static_cast<char>(c));
            ++m_i;
        }
    }

    // "url(" (in any case) followed by optional spaces and a quote is returned as a Function named
    // "url". The lookahead k does not consume those spaces, so they come back as a Whitespace
    // token, and the quoted address comes back as a separate String token; the Writer handles this
    // form.
    Token ConsumeIdentLike() {
        std::string name = ConsumeName();
        if (At(0) == '(' && !Eof()) {
            ++m_i;
            if (g_ascii_strcasecmp(name.c_str(), "url") == 0) {
                size_t k = 0;
                while (IsSpace(At(k)) && !Eof(k))
                    ++k;
                if (At(k) != '"' && At(k) != '\'')
                    return ConsumeUrl();
            }
            return {Tok::Function, name, {}};
        }
        return {Tok::Ident, name, {}};
    }

    // Dispatches on the first byte. For "-", a number is tried first ("-1"), then "-->", then an
    // identifier; anything that fits none of them becomes a Delim.
    Token Next() {
        unsigned char c = At(0);
        if (IsSpace(c)) {
            while (IsSpace(At(0)) && !Eof())
                ++m_i;
            return {Tok::Whitespace, {}, {}};
        }
        switch (c) {
        case '"':
        case '\'': ++m_i; return ConsumeString(static_cast<char>(c));
        case '#':
            if (!Eof(1) && (IsNameChar(At(1)) || ValidEscape(1))) {
                ++m_i;
                return {Tok::Hash, ConsumeName(), {}};
            }
            break;
        case '(': ++m_i; return {Tok::LParen, {}, {}};
        case ')': ++m_i; return {Tok::RParen, {}, {}};
        case '[': ++m_i; return {Tok::LBracket, {}, {}};
        case ']': ++m_i; return {Tok::RBracket, {}, {}};
        case '{': ++m_i; return {Tok::LBrace, {}, {}};
        case '}': ++m_i; return {Tok::RBrace, {}, {}};
        case ',': ++m_i; return {Tok::Comma, {}, {}};
        case ':': ++m_i; return {Tok::Colon, {}, {}};
        case ';': ++m_i; return {Tok::Semicolon, {}, {}};
        case '+':
        case '.':
            if (StartsNumber(0))
                return ConsumeNumeric();
            break;
        case '-':
            if (StartsNumber(0))
                return ConsumeNumeric();
            if (At(1) == '-' && At(2) == '>') {
                m_i += 3;
                return {Tok::Cdc, {}, {}};
            }
            if (StartsIdent(0))
                return ConsumeIdentLike();
            break;
        case '<':
            if (At(1) == '!' && At(2) == '-' && At(3) == '-') {
                m_i += 4;
                return {Tok::Cdo, {}, {}};
            }
            break;
        case '@':
            if (StartsIdent(1)) {
                ++m_i;
                return {Tok::AtKeyword, ConsumeName(), {}};
            }
            break;
        case '\\':
            if (ValidEscape(0))
                return ConsumeIdentLike();
            break;
        default:
            if (g_ascii_isdigit(c))
                return ConsumeNumeric();
            if (IsNameStart(c))
                return ConsumeIdentLike();
        }
        // A delimiter: one whole character.
        size_t len = 1;
        if (c >= 0xC0)
            while (len < 4 && (At(len) & 0xC0) == 0x80)
                ++len;
        Token t{Tok::Delim, m_s.substr(m_i, len), {}};
        m_i += len;
        return t;
    }

    // The preprocessed text; m_i is the byte offset of the next unread byte in it.
    std::string m_s;
    size_t m_i = 0;
};

// Lowers ASCII letters only; bytes of non-ASCII characters pass through unchanged.
std::string Lower(std::string s) {
    for (char& c : s)
        c = g_ascii_tolower(c);
    return s;
}

// The name without a vendor prefix, in lower case.
std::string Unprefixed(const std::string& name) {
    std::string n = Lower(name);
    for (const char* prefix : {"-webkit-", "-moz-", "-ms-", "-o-", "-khtml-", "-epub-"}) {
        size_t len = std::strlen(prefix);
        if (n.compare(0, len, prefix) == 0)
            return n.substr(len);
    }
    return n;
}

// names is a list ended by nullptr; the comparison is exact, so callers pass a name that is
// already lower case.
bool In(const std::string& name, const char* const* names) {
    for (; *names; ++names)
        if (name == *names)
            return true;
    return false;
}

// Functions that compute a value and cannot name anything outside the page.
const char* const kSafeFunctions[] = {
    "rgb", "rgba", "hsl", "hsla", "hwb", "lab", "lch", "oklab", "oklch", "color", "color-mix", "calc", "min", "max",
    "clamp", "linear-gradient", "radial-gradient", "conic-gradient", "repeating-linear-gradient",
    "repeating-radial-gradient", "repeating-conic-gradient", "gradient", "rotate", "rotatex", "rotatey", "rotatez",
    "rotate3d", "translate", "translatex", "translatey", "translatez", "translate3d", "scale", "scalex", "scaley",
    "scalez", "scale3d", "skew", "skewx", "skewy", "matrix", "matrix3d", "perspective", "cubic-bezier", "steps", "rect",
    "inset", "circle", "ellipse", "polygon", "blur", "brightness", "contrast", "drop-shadow", "grayscale", "hue-rotate",
    "invert", "opacity", "saturate", "sepia", "minmax", "repeat", "fit-content", "counter", "counters", "from", "to",
    "color-stop",
    // selectors
    "not", "is", "where", "has", "nth-child", "nth-last-child", "nth-of-type", "nth-last-of-type", "lang", "dir",
    nullptr};

// @media inside @media is kept this deep and dropped deeper.
constexpr int kMaxMediaDepth = 4;

// Properties that load or run something whatever their value is.
const char* const kUnsafeProperties[] = {"behavior", "binding", "src", nullptr};

// A component value: one token, or a block or function with its content.
// `end` is the index after it.
size_t SkipComponent(const std::vector<Token>& t, size_t i) {
    // For example, for the tokens "{ a }" starting at the brace, the result is the index after the
    // "}". A closer that does not match the innermost open block is ignored, so "( ] )" ends at
    // the ")". A block that is never closed runs to t.size(), which can be past the caller's
    // range.
    Tok open = t[i].type;
    if (open != Tok::LBrace && open != Tok::LBracket && open != Tok::LParen && open != Tok::Function)
        return i + 1;
    // Nested blocks are matched with an explicit stack, not recursion.
    std::vector<Tok> closers;
    for (; i < t.size(); ++i) {
        switch (t[i].type) {
        case Tok::LBrace: closers.push_back(Tok::RBrace); break;
        case Tok::LBracket: closers.push_back(Tok::RBracket); break;
        case Tok::LParen:
        case Tok::Function: closers.push_back(Tok::RParen); break;
        case Tok::RBrace:
        case Tok::RBracket:
        case Tok::RParen:
            if (t[i].type == closers.back()) {
                closers.pop_back();
                if (closers.empty())
                    return i + 1;
            }
            break;
        default: break;
        }
    }
    return t.size();
}

// ---- writing tokens back -------------------------------------------------

void AppendHexEscape(std::string& out, gunichar cp) {
    // The hex digits are followed by a space that ends the escape, so a following character is
    // never read as another hex digit: '"' is written as "\22 ".
    char buf[16];
    g_snprintf(buf, sizeof buf, "\\%x ", cp);
    out += buf;
}

// A name or identifier as CSS text that reads back as the same name; every
// ASCII character that is not a name character is written as a hex escape.
void AppendName(std::string& out, const std::string& name, bool ident) {
    // In identifier mode, a digit at the start, or right after a leading "-", is escaped so the
    // name cannot read back as a number: "1a" gives "\31 a". A lone "-" is written as "\-". Bytes
    // of non-ASCII characters are copied unchanged.
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool digitAtStart = ident && g_ascii_isdigit(c) && (i == 0 || (i == 1 && name[0] == '-'));
        if (ident && i == 0 && c == '-' && name.size() == 1)
            out += "\\-";
        else if (c >= 0x80 || ((IsNameChar(c)) && !digitAtStart))
            out.push_back(static_cast<char>(c));
        else
            AppendHexEscape(out, c);
    }
}

// Always uses double quotes. Quotes, backslashes, "<", ">", control characters and DEL are
// hex-escaped, so the written string contains none of them: a"b gives "a\22 b".
void AppendString(std::string& out, const std::string& value) {
    out.push_back('"');
    for (unsigned char c : value) {
        if (c == '"' || c == '\\' || c == '<' || c == '>' || c < 0x20 || c == 0x7F)
            AppendHexEscape(out, c);
        else
            out.push_back(static_cast<char>(c));
    }
    out.push_back('"');
}

// Where two tokens written side by side would read back as others, a
// comment keeps them apart.
bool NeedsSeparator(const Token& a, const Token& b) {
    auto delim = [](const Token& t, const char* c) { return t.type == Tok::Delim && t.value == c; };
    bool bWord = b.type == Tok::Ident || b.type == Tok::Function || b.type == Tok::Url || b.type == Tok::BadUrl ||
                 delim(b, "-") || b.type == Tok::Number || b.type == Tok::Percentage || b.type == Tok::Dimension;
    bool bNumeric = b.type == Tok::Number || b.type == Tok::Percentage || b.type == Tok::Dimension;
    switch (a.type) {
    // An identifier followed by "(" would read back as a function.
    case Tok::Ident: return bWord || b.type == Tok::Cdc || b.type == Tok::LParen;
    case Tok::AtKeyword:
    case Tok::Hash:
    case Tok::Dimension: return bWord || b.type == Tok::Cdc;
    case Tok::Number:
        return b.type == Tok::Ident || b.type == Tok::Function || b.type == Tok::Url || b.type == Tok::BadUrl ||
               bNumeric || delim(b, "%");
    case Tok::Delim:
        // A "#" or "-" before a word would merge into a Hash, an identifier or a number; an "@"
        // before a name would form an at-keyword; a "." or "+" before a number would become part
        // of it; a "/" before "*" would open a comment.
        if (a.value == "#" || a.value == "-")
            return bWord;
        if (a.value == "@")
            return b.type == Tok::Ident || b.type == Tok::Function || b.type == Tok::Url || b.type == Tok::BadUrl ||
                   delim(b, "-");
        if (a.value == "." || a.value == "+")
            return bNumeric;
        if (a.value == "/")
            return delim(b, "*");
        return false;
    default: return false;
    }
}

// Holds only a reference to the resolver, so the resolver must outlive the Writer; each entry
// point uses the Writer within a single call.
class Writer {
public:
    explicit Writer(const CssImageResolver& images) : m_images(images) {}

    // Writes tokens [from, to); false (and nothing written) when any of
    // them could load or run something.
    bool Append(std::string& out, const std::vector<Token>& t, size_t from, size_t to) {
        // Builds into a local string and appends it to out only after every token has passed, so a
        // rejected range leaves out unchanged.
        std::string text;
        const Token* last = nullptr;
        // Leading and trailing blanks are left out.
        while (from < to && t[from].type == Tok::Whitespace)
            ++from;
        while (to > from && t[to - 1].type == Tok::Whitespace)
            --to;
        for (size_t i = from; i < to; ++i) {
            const Token& tok = t[i];
            // Whitespace tokens never get a separator in front of them, and a token after a
            // whitespace token never needs one.
            if (last && tok.type != Tok::Whitespace && NeedsSeparator(*last, tok))
                text += "/**/";
            switch (tok.type) {
            case Tok::Ident: AppendName(text, tok.value, true); break;
            case Tok::Function: {
                // The vendor prefix is removed and the name lowered for the check, but the name is
                // written as it was given: "-webkit-linear-gradient(" passes as "linear-gradient".
                std::string name = Unprefixed(tok.value);
                // Only the form url, optional spaces, one String, optional spaces, ")" is
                // accepted, and i then jumps past the ")". Any other content, or a resolver that
                // gives nothing, rejects the whole range.
                if (name == "url") {
                    // url("..."): a string as its only argument.
                    size_t k = i + 1;
                    while (k < to && t[k].type == Tok::Whitespace)
                        ++k;
                    if (k >= to || t[k].type != Tok::String)
                        return false;
                    const std::string& url = t[k].value;
                    ++k;
                    while (k < to && t[k].type == Tok::Whitespace)
                        ++k;
                    if (k >= to || t[k].type != Tok::RParen || !AppendImage(text, url))
                        return false;
                    i = k;
                    last = &t[k];
                    continue;
                }
                // A function outside the list rejects the whole range. The function's arguments
                // and closing ")" are written as the tokens that follow it.
                if (!In(name, kSafeFunctions))
                    return false;
                AppendName(text, tok.value, true);
                text.push_back('(');
                break;
            }
            // An unquoted url() goes through the same resolver as the quoted form.
            case Tok::Url:
                if (!AppendImage(text, tok.value))
                    return false;
                break;
            case Tok::Hash:
                text.push_back('#');
                AppendName(text, tok.value, false);
                break;
            case Tok::String: {
                // A string that names a place to load from (old filters
                // take their source as a string) does not stay.
                std::string plain;
                // The check runs on the lowered text with spaces, tabs and newlines removed, so
                // "URL( x)" becomes "url(x)" and is rejected for containing "url(".
                for (char c : Lower(tok.value))
                    if (!IsSpace(static_cast<unsigned char>(c)))
                        plain.push_back(c);
                for (const char* bad : {"url(", "image(", "image-set(", "cross-fade(", "//", "\\", "@import",
                                        "progid:", "expression(", "javascript:", "src="})
                    if (plain.find(bad) != std::string::npos)
                        return false;
                AppendString(text, tok.value);
                break;
            }
            case Tok::AtKeyword: // an at-rule's name in a value or selector: nothing a browser uses
            case Tok::BadString:
            case Tok::BadUrl:
            case Tok::LBrace:
            case Tok::RBrace: return false;
            case Tok::Delim:
                if (tok.value == "<")
                    text += "< "; // never "</"
                else if (tok.value == "\\")
                    return false;
                else
                    text += tok.value;
                break;
            case Tok::Number: text += tok.number; break;
            case Tok::Percentage: text += tok.number + "%"; break;
            // Every unit starting with "e" gets its first letter escaped, not just those followed
            // by a digit: 2em is written "2\65 m".
            case Tok::Dimension:
                text += tok.number;
                // A unit that starts with "e" would read back as an exponent.
                if (!tok.value.empty() && (tok.value[0] == 'e' || tok.value[0] == 'E')) {
                    AppendHexEscape(text, static_cast<unsigned char>(tok.value[0]));
                    AppendName(text, tok.value.substr(1), false);
                } else {
                    AppendName(text, tok.value, true);
                }
                break;
            case Tok::Whitespace: text.push_back(' '); break;
            // "<!--" and "-->" are never written out; each becomes a space.
            case Tok::Cdo:
            case Tok::Cdc: text.push_back(' '); break;
            case Tok::Colon: text.push_back(':'); break;
            case Tok::Semicolon: text.push_back(';'); break;
            case Tok::Comma: text.push_back(','); break;
            case Tok::LBracket: text.push_back('['); break;
            case Tok::RBracket: text.push_back(']'); break;
            case Tok::LParen: text.push_back('('); break;
            case Tok::RParen: text.push_back(')'); break;
            }
            last = &tok;
        }
        out += text;
        return true;
    }

    // Declarations in [from, to), the kept ones joined by ";".
    std::string Declarations(const std::vector<Token>& t, size_t from, size_t to) {
        // Declarations are split only at top-level ";". SkipComponent steps over blocks and
        // functions, so a ";" inside one does not split. A rejected declaration leaves nothing
        // behind: "color:red;src:x;margin:0" gives "color:red;margin:0".
        std::string out;
        size_t i = from;
        while (i < to) {
            size_t end = i;
            while (end < to && t[end].type != Tok::Semicolon)
                end = SkipComponent(t, end);
            // SkipComponent can run past to when a block is not closed within the range, so the
            // end is clamped.
            end = std::min(end, to);
            std::string decl;
            if (Declaration(decl, t, i, end)) {
                if (!out.empty())
                    out.push_back(';');
                out += decl;
            }
            i = end + 1;
        }
        return out;
    }

    // A list of rules (a style sheet, or the content of @media).
    std::string Rules(const std::vector<Token>& t, size_t from, size_t to, int depth = 0) {
        // Qualified rules keep their selector only if Append accepts it, and their block becomes
        // Declarations, so "p{}" can remain. Of the at-rules only @media is kept; others, such as
        // @import or @font-face, are dropped together with their blocks.
        std::string out;
        size_t i = from;
        while (i < to) {
            Tok type = t[i].type;
            // Whitespace, "<!--", "-->" and stray ";" between rules are skipped.
            if (type == Tok::Whitespace || type == Tok::Cdo || type == Tok::Cdc || type == Tok::Semicolon) {
                ++i;
                continue;
            }
            // The prelude runs to a ";" (at-rules only) or a {} block.
            size_t k = i;
            bool atRule = type == Tok::AtKeyword;
            while (k < to && t[k].type != Tok::LBrace && !(atRule && t[k].type == Tok::Semicolon))
                k = SkipComponent(t, k);
            k = std::min(k, to);
            if (k >= to || t[k].type != Tok::LBrace) {
                // This covers both a statement at-rule ending in ";" and a prelude that reaches
                // the end. When k equals to, i becomes to + 1 and the loop ends.
                i = k + 1; // a rule without a block: dropped
                continue;
            }
            size_t blockEnd = std::min(SkipComponent(t, k), to); // after the "}"
            // The closing "}" is excluded when it is present; a block cut off by the end of the
            // range runs to blockEnd.
            size_t innerEnd = blockEnd > k + 1 && t[blockEnd - 1].type == Tok::RBrace ? blockEnd - 1 : blockEnd;
            if (atRule) {
                // Top-level rules are at depth 0, so four nested levels of @media are kept and any
                // deeper one is dropped with its content. An @media whose content comes out empty
                // is dropped too.
                if (Lower(t[i].value) == "media" && depth < kMaxMediaDepth) {
                    std::string prelude;
                    std::string inner = Rules(t, k + 1, innerEnd, depth + 1);
                    if (Append(prelude, t, i + 1, k) && !inner.empty())
                        out += "@media " + prelude + "{" + inner + "}";
                }
            } else {
                std::string prelude;
                if (Append(prelude, t, i, k))
                    out += prelude + "{" + Declarations(t, k + 1, innerEnd) + "}";
            }
            i = blockEnd;
        }
        return out;
    }

private:
    // A declaration must be an identifier, optional spaces, ":" and a value that is non-empty
    // after trimming. Custom properties ("--x") are rejected, and so are the kUnsafeProperties,
    // even with a vendor prefix ("-moz-binding"). A trailing "!important" passes as an ordinary
    // Delim and Ident.
    bool Declaration(std::string& out, const std::vector<Token>& t, size_t i, size_t end) {
        while (i < end && t[i].type == Tok::Whitespace)
            ++i;
        if (i >= end || t[i].type != Tok::Ident)
            return false;
        const std::string& name = t[i].value;
        if (name.compare(0, 2, "--") == 0 || In(Unprefixed(name), kUnsafeProperties))
            return false;
        size_t k = i + 1;
        while (k < end && t[k].type == Tok::Whitespace)
            ++k;
        if (k >= end || t[k].type != Tok::Colon)
            return false;
        std::string value;
        if (!Append(value, t, k + 1, end) || value.empty())
            return false;
        AppendName(out, name, true);
        out.push_back(':');
        out += value;
        return true;
    }

    bool AppendImage(std::string& out, const std::string& url) {
        // With no resolver (one that tests false), or an empty answer from it, the value is
        // rejected.
        std::string uri = m_images ? m_images(url) : std::string();
        if (uri.empty())
            return false;
        // The answer may contain only letters, digits and "+/=;:,.-_%" (a base64 data URI passes;
        // a quote, parenthesis, space or "<" does not), so it can be written inside double quotes
        // without escaping.
        for (char c : uri)
            if (!g_ascii_isalnum(c) && !std::strchr("+/=;:,.-_%", c))
                return false;
        out += "url(\"" + uri + "\")";
        return true;
    }

    const CssImageResolver& m_images;
};

} // namespace

// For example "p{color:red}@import x;" gives "p{color:red}": the @import statement ends at its ";"
// with no block and is dropped.
std::string CleanStyleSheet(std::string_view css, const CssImageResolver& images) {
    std::vector<Token> tokens = Tokenizer(css).All();
    return Writer(images).Rules(tokens, 0, tokens.size());
}

// For style attribute text: "color: red; behavior: url(x)" gives "color:red", because the spaces
// around the value are trimmed and behavior is one of the kUnsafeProperties.
std::string CleanStyleDeclarations(std::string_view css, const CssImageResolver& images) {
    std::vector<Token> tokens = Tokenizer(css).All();
    return Writer(images).Declarations(tokens, 0, tokens.size());
}

} // namespace cdo::detail
