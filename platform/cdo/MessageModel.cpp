#include "platform/cdo/MessageModel.h"

#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MimeText.h"
#include "platform/sys/ByteText.h"
#include "platform/sys/MessageStart.h"

#include <libxml/parser.h>

#if defined(__SANITIZE_ADDRESS__)
#define ORV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_LEAK_CHECKED 1
#endif
#endif
#ifdef ORV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cstring>
#include <ctime>
#include <mutex>
#include <unordered_set>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace cdo {
namespace {

GMimeParserOptions* g_options = nullptr;

struct GFreeString {
    void operator()(char* p) const { g_free(p); }
};
using GString_ = std::unique_ptr<char, GFreeString>;

std::string TakeGString(char* p) {
    GString_ owner(p);
    return p ? std::string(p) : std::string();
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(std::string s) {
    size_t b = 0, e = s.size();
    while (b < e && IsSpace(s[b]))
        ++b;
    while (e > b && IsSpace(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// The unfolded raw value of the first header named `name`; false when there is none.
bool FirstRawHeader(GMimeObject* owner, const char* name, std::string& value) {
    GMimeHeaderList* list = owner ? g_mime_object_get_header_list(owner) : nullptr;
    GMimeHeader* h = list ? g_mime_header_list_get_header(list, name) : nullptr;
    if (!h)
        return false;
    const char* raw = g_mime_header_get_raw_value(h);
    value = raw ? Trimmed(TakeGString(g_mime_utils_header_unfold(raw))) : std::string();
    return true;
}

// Decodes a header value that went through RepairHeaderText.
std::string DecodeText(const std::string& repaired) {
    std::string text = TakeGString(g_mime_utils_header_decode_text(MessageParserOptions(), repaired.c_str()));
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return text;
}

// A date as GMime's date parser reads it best: comments "(...)" taken out
// and the blanks around the colons of the time removed (both are allowed in
// the obsolete date syntax of older mail).
std::string PlainDate(const std::string& text) {
    std::string out;
    int depth = 0;
    for (char c : text) {
        if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        } else if (depth == 0) {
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

double DateFromText(const std::string& text) {
    std::string t = Trimmed(PlainDate(text));
    if (t.empty())
        return 0.0;
    GDateTime* dt = g_mime_utils_header_decode_date(t.c_str());
    if (!dt)
        return 0.0;
    gint64 unixSeconds = g_date_time_to_unix(dt);
    g_date_time_unref(dt);
    return AutomationDateFromUnix(unixSeconds);
}

GMimeContentType* TypeOf(GMimeObject* o) { return g_mime_object_get_content_type(o); }

bool IsType(GMimeObject* o, const char* type, const char* subtype) {
    GMimeContentType* ct = TypeOf(o);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

bool IsAttachmentDisposition(GMimeObject* o) {
    GMimeContentDisposition* d = g_mime_object_get_content_disposition(o);
    return d && g_mime_content_disposition_is_attachment(d);
}

bool HasFileName(GMimeObject* o) {
    const char* f = g_mime_object_get_content_disposition_parameter(o, "filename");
    if (f && *f)
        return true;
    const char* n = g_mime_object_get_content_type_parameter(o, "name");
    return n && *n;
}

// The first part in reading order (outside attached messages, within the
// depth limit) for which `match` holds.
template <class Match>
GMimeObject* FindPart(GMimeObject* o, int depth, const Match& match) {
    if (!o || depth > kMaxPartDepth || GMIME_IS_MESSAGE_PART(o))
        return nullptr;
    if (match(o))
        return o;
    if (!GMIME_IS_MULTIPART(o))
        return nullptr;
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i)
        if (GMimeObject* hit = FindPart(g_mime_multipart_get_part(mp, i), depth + 1, match))
            return hit;
    return nullptr;
}

GMimeObject* FirstTextLeaf(GMimeObject* root) {
    return FindPart(root, 0, [](GMimeObject* o) { return GMIME_IS_PART(o) && IsType(o, "text", "*"); });
}

struct Bodies {
    GMimeObject* text = nullptr;
    GMimeObject* html = nullptr;
};

GMimeObject* RelatedRoot(GMimeMultipart* mp) {
    int n = g_mime_multipart_get_count(mp);
    if (n <= 0)
        return nullptr;
    const char* start = g_mime_object_get_content_type_parameter(GMIME_OBJECT(mp), "start");
    if (start && *start) {
        std::string want(start);
        if (want.size() >= 2 && want.front() == '<' && want.back() == '>')
            want = want.substr(1, want.size() - 2);
        for (int i = 0; i < n; ++i) {
            GMimeObject* child = g_mime_multipart_get_part(mp, i);
            const char* id = g_mime_object_get_content_id(child);
            if (id && want == id)
                return child;
        }
    }
    return g_mime_multipart_get_part(mp, 0);
}

// Finds the shown bodies: the first text/plain and the first text/html in
// reading order, where an alternative offers its last version of each and a
// related group shows its root. Parts marked as attachments, attached
// messages and named text parts below the top are never bodies.
void SelectBodies(GMimeObject* o, int depth, bool isRoot, Bodies& b) {
    if (!o || depth > kMaxPartDepth || GMIME_IS_MESSAGE_PART(o))
        return;
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        if (IsType(o, "multipart", "alternative")) {
            Bodies alt;
            int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i) {
                Bodies sub;
                SelectBodies(g_mime_multipart_get_part(mp, i), depth + 1, false, sub);
                if (sub.text)
                    alt.text = sub.text;
                if (sub.html)
                    alt.html = sub.html;
            }
            if (!b.text)
                b.text = alt.text;
            if (!b.html)
                b.html = alt.html;
        } else if (IsType(o, "multipart", "related")) {
            SelectBodies(RelatedRoot(mp), depth + 1, false, b);
        } else {
            int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i)
                SelectBodies(g_mime_multipart_get_part(mp, i), depth + 1, false, b);
        }
        return;
    }
    if (!GMIME_IS_PART(o) || IsAttachmentDisposition(o))
        return;
    if (!isRoot && HasFileName(o))
        return;
    if (IsType(o, "text", "plain")) {
        if (!b.text)
            b.text = o;
    } else if (IsType(o, "text", "html")) {
        if (!b.html)
            b.html = o;
    }
}

bool Contains(GMimeObject* o, GMimeObject* target, int depth) {
    return target && FindPart(o, depth, [target](GMimeObject* x) { return x == target; });
}

// What a broken final boundary leaves behind: no header, no content.
bool IsEmptyHeaderlessPart(GMimeObject* o) {
    GMimeHeaderList* headers = g_mime_object_get_header_list(o);
    if (!GMIME_IS_PART(o) || (headers && g_mime_header_list_get_count(headers) > 0))
        return false;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(o));
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    return !stream || g_mime_stream_length(stream) <= 0;
}

struct Candidate {
    GMimeObject* part;
    bool mayBeResource; // inline, with a Content-ID
    std::string place;  // "2.1": the second part's first part; "" for the root
};

// `inBodyAlternative`: inside the alternative that gave a shown body, whose
// other text versions are not attachments. `place`: that of `o`.
void CollectAttachments(GMimeObject* o, int depth, bool inBodyAlternative, const Bodies& b, std::vector<Candidate>& out,
                        const std::string& place) {
    if (!o)
        return;
    if (depth > kMaxPartDepth || GMIME_IS_MESSAGE_PART(o)) {
        out.push_back({o, false, place});
        return;
    }
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        bool alt = inBodyAlternative || (IsType(o, "multipart", "alternative") &&
                                         (Contains(o, b.text, depth) || Contains(o, b.html, depth)));
        int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            CollectAttachments(g_mime_multipart_get_part(mp, i), depth + 1, alt, b, out,
                               place.empty() ? std::to_string(i + 1) : place + "." + std::to_string(i + 1));
        return;
    }
    if (o == b.text || o == b.html || IsEmptyHeaderlessPart(o))
        return;
    bool attachment = IsAttachmentDisposition(o);
    if (!attachment && inBodyAlternative && IsType(o, "text", "*") && !HasFileName(o))
        return; // another version of the body, not an attachment
    const char* id = g_mime_object_get_content_id(o);
    out.push_back({o, !attachment && id && *id, place});
}

size_t FieldNameLength(std::string_view line);

// The parts stored whole as a message: an attached message, or the header
// of one (as delivery reports return it).
bool IsMessageLike(GMimeObject* o) {
    return GMIME_IS_MESSAGE_PART(o) || IsType(o, "message", "rfc822") || IsType(o, "message", "rfc2822") ||
           IsType(o, "message", "global") || IsType(o, "message", "news") || IsType(o, "message", "partial") ||
           IsType(o, "text", "rfc822-headers");
}

// The usual extension of a part's type; ".bin" for a type without one.
std::string ExtensionOf(GMimeObject* o) {
    if (GMIME_IS_MULTIPART(o))
        return ".eml"; // kept whole with its header: a MIME entity
    static const struct {
        const char* type;
        const char* ext;
    } known[] = {
        {"text/plain", ".txt"},
        {"text/html", ".html"},
        {"text/csv", ".csv"},
        {"text/calendar", ".ics"},
        {"text/x-vcard", ".vcf"},
        {"text/vcard", ".vcf"},
        {"text/directory", ".vcf"},
        {"text/xml", ".xml"},
        {"text/css", ".css"},
        {"text/rtf", ".rtf"},
        {"text/richtext", ".rtx"},
        {"text/x-diff", ".diff"},
        {"text/x-patch", ".patch"},
        {"message/delivery-status", ".txt"},
        {"message/global-delivery-status", ".txt"},
        {"message/disposition-notification", ".txt"},
        {"message/global-disposition-notification", ".txt"},
        {"message/feedback-report", ".txt"},
        {"message/global-headers", ".txt"},
        {"application/pdf", ".pdf"},
        {"application/zip", ".zip"},
        {"application/x-zip-compressed", ".zip"},
        {"application/gzip", ".gz"},
        {"application/x-gzip", ".gz"},
        {"application/x-tar", ".tar"},
        {"application/x-7z-compressed", ".7z"},
        {"application/vnd.rar", ".rar"},
        {"application/x-rar-compressed", ".rar"},
        {"application/rtf", ".rtf"},
        {"application/msword", ".doc"},
        {"application/vnd.ms-excel", ".xls"},
        {"application/vnd.ms-powerpoint", ".ppt"},
        {"application/vnd.openxmlformats-officedocument.wordprocessingml.document", ".docx"},
        {"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", ".xlsx"},
        {"application/vnd.openxmlformats-officedocument.presentationml.presentation", ".pptx"},
        {"application/vnd.oasis.opendocument.text", ".odt"},
        {"application/vnd.oasis.opendocument.spreadsheet", ".ods"},
        {"application/vnd.oasis.opendocument.presentation", ".odp"},
        {"application/xml", ".xml"},
        {"application/json", ".json"},
        {"application/ics", ".ics"},
        {"application/pgp-signature", ".asc"},
        {"application/pgp-encrypted", ".asc"},
        {"application/pgp-keys", ".asc"},
        {"application/pkcs7-signature", ".p7s"},
        {"application/x-pkcs7-signature", ".p7s"},
        {"application/pkcs7-mime", ".p7m"},
        {"application/x-pkcs7-mime", ".p7m"},
        {"application/ms-tnef", ".dat"},
        {"application/vnd.ms-tnef", ".dat"},
        {"application/postscript", ".ps"},
        {"application/octet-stream", ".bin"},
        {"image/jpeg", ".jpg"},
        {"image/pjpeg", ".jpg"},
        {"image/jpg", ".jpg"},
        {"image/png", ".png"},
        {"image/gif", ".gif"},
        {"image/bmp", ".bmp"},
        {"image/tiff", ".tif"},
        {"image/webp", ".webp"},
        {"image/svg+xml", ".svg"},
        {"image/x-icon", ".ico"},
        {"image/heic", ".heic"},
        {"audio/mpeg", ".mp3"},
        {"audio/mp3", ".mp3"},
        {"audio/wav", ".wav"},
        {"audio/x-wav", ".wav"},
        {"audio/ogg", ".ogg"},
        {"audio/mp4", ".m4a"},
        {"audio/amr", ".amr"},
        {"audio/basic", ".au"},
        {"audio/x-ms-wma", ".wma"},
        {"video/mp4", ".mp4"},
        {"video/mpeg", ".mpg"},
        {"video/quicktime", ".mov"},
        {"video/x-msvideo", ".avi"},
        {"video/x-ms-wmv", ".wmv"},
        {"video/webm", ".webm"},
    };
    GMimeContentType* ct = TypeOf(o);
    const char* media = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
    const char* sub = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
    if (!media || !sub)
        return ".bin";
    for (const auto& k : known) {
        const char* slash = std::strchr(k.type, '/');
        const size_t n = static_cast<size_t>(slash - k.type);
        if (std::strlen(media) == n && g_ascii_strncasecmp(media, k.type, n) == 0 &&
            g_ascii_strcasecmp(sub, slash + 1) == 0)
            return k.ext;
    }
    return g_ascii_strcasecmp(media, "text") == 0 ? ".txt" : ".bin";
}

// The raw Subject field of a header block at the start of `bytes`,
// unfolded; false when it has none.
bool SubjectOfHeaderBlock(std::string_view bytes, std::string& value) {
    bool found = false;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t lf = bytes.find('\n', at);
        const size_t end = lf == std::string_view::npos ? bytes.size() : lf;
        std::string_view line = bytes.substr(at, end - at);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        at = end + 1;
        if (line.empty())
            break; // the end of the header block
        if (found) {
            if (line[0] != ' ' && line[0] != '\t')
                break;
            value += " ";
            value += Trimmed(std::string(line));
            continue;
        }
        const size_t n = FieldNameLength(line);
        if (n == 7 && g_ascii_strncasecmp(line.data(), "Subject", 7) == 0) {
            found = true;
            value = Trimmed(std::string(line.substr(line.find(':') + 1)));
        }
    }
    return found;
}

// The decoded Subject of an attached message, or of the header one holds.
std::string AttachedSubject(GMimeObject* o) {
    std::string raw;
    bool found = false;
    if (GMIME_IS_MESSAGE_PART(o)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
        found = inner && FirstRawHeader(GMIME_OBJECT(inner), "Subject", raw);
    } else if (GMIME_IS_PART(o)) {
        bool cut = false; // the header block is at its start
        found = SubjectOfHeaderBlock(PartTextUtf8Prefix(o, 64 << 10, cut), raw);
    }
    return found ? Trimmed(DecodeText(detail::RepairHeaderText(raw))) : std::string();
}

// No content at all: nothing to store.
bool HasNoContent(GMimeObject* o) {
    if (GMIME_IS_MESSAGE_PART(o))
        return !g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
    if (!GMIME_IS_PART(o))
        return false;
    GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(o));
    GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    const int64_t length = stream ? g_mime_stream_length(stream) : 0;
    if (length <= 0)
        return true;
    // Encoded content that may decode to nothing (blank lines, padding).
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (length > 256 || encoding == GMIME_CONTENT_ENCODING_DEFAULT || encoding == GMIME_CONTENT_ENCODING_7BIT ||
        encoding == GMIME_CONTENT_ENCODING_8BIT || encoding == GMIME_CONTENT_ENCODING_BINARY)
        return false;
    return PartContent(o).empty();
}

// ASCII lower case, for comparing file names as a file system that ignores case would.
std::string FoldedName(const std::string& name) {
    std::string folded(name);
    for (char& c : folded)
        c = g_ascii_tolower(c);
    return folded;
}

bool SameId(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

GMimeObject* FindContentId(GMimeObject* root, std::string_view cid) {
    return FindPart(root, 0, [cid](GMimeObject* o) {
        const char* id = GMIME_IS_PART(o) ? g_mime_object_get_content_id(o) : nullptr;
        return id && SameId(id, cid);
    });
}

void AppendDisplayName(std::string& out, const char* name) {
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
        int n = (members && depth < 2) ? internet_address_list_length(members) : 0;
        for (int i = 0; i < n; ++i) {
            out += i ? ", " : " ";
            AppendAddress(out, internet_address_list_get_address(members, i), depth + 1, whole);
        }
        out += n ? ";" : " ;";
    }
}

// The length of the field name that begins `line` ("Name:", the name
// printable ASCII without blanks, which may stand before the colon: a line
// every parser takes for a header field); 0 when the line is no such field.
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

// The header fields of the message that are ever read: the first of each of
// these names, and every Content- field (the structure comes from them).
// GMime builds an object for every field it is given, so it is given no
// other: a reader of another field must add its name here.
const char* const kReadFields[] = {"Subject", "From", "To", "Cc", "Bcc", "Date", "Received"};

bool IsReadField(std::string_view name, unsigned& seen) {
    if (name.size() >= 8 && g_ascii_strncasecmp(name.data(), "Content-", 8) == 0)
        return true;
    for (unsigned i = 0; i < sizeof kReadFields / sizeof kReadFields[0]; ++i) {
        if (name.size() == std::strlen(kReadFields[i]) &&
            g_ascii_strncasecmp(name.data(), kReadFields[i], name.size()) == 0) {
            const bool first = !(seen & (1u << i));
            seen |= 1u << i;
            return first;
        }
    }
    return false;
}

void Append(GByteArray* out, std::string_view bytes) {
    g_byte_array_append(out, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
}

// What GMime makes of a message: the object holding its header fields and
// the root of its MIME structure (each one reference, owned; both null
// when GMime finds no header).
struct TopLevel {
    GMimeObject* headerOwner = nullptr;
    GMimeObject* root = nullptr;
};

// The GMime parser of this thread, used for every message it reads: a new
// parser allocates and clears a buffer of several kilobytes. Between two
// messages it holds an empty stream of its own, not the last message.
class ThreadParser {
public:
    ThreadParser() : m_idle(g_mime_stream_mem_new()), m_parser(g_mime_parser_new_with_stream(m_idle)) {}
    ThreadParser(const ThreadParser&) = delete;
    ThreadParser& operator=(const ThreadParser&) = delete;
    ~ThreadParser() {
        g_object_unref(m_parser);
        g_object_unref(m_idle);
    }
    GMimeParser* Start(GMimeStream* s) {
        g_mime_parser_init_with_stream(m_parser, s);
        return m_parser;
    }
    void Finish() { g_mime_parser_init_with_stream(m_parser, m_idle); }

private:
    GMimeStream* m_idle;
    GMimeParser* m_parser;
};

// The message is read as a MIME part whose header list holds the message's
// fields: GMime's message object would, while parsing, also parse every
// address list, date, subject and message id of the header, work that the
// few fields read later do again anyway. A message whose first line is no
// header field (the message parser skips such lines as a mbox "From " line)
// goes through the message parser, as does any message the part parser
// gives up on.
TopLevel ParseWithGMime(GMimeStream* s, bool startsWithField, GMimeParserOptions* options) {
    thread_local ThreadParser parser;
    TopLevel top;
    GMimeParser* p = parser.Start(s);
    if (startsWithField) {
        top.root = g_mime_parser_construct_part(p, options);
        if (top.root) {
            top.headerOwner = GMIME_OBJECT(g_object_ref(top.root));
        } else {
            g_mime_stream_reset(s);
            p = parser.Start(s);
        }
    }
    if (!top.root) {
        if (GMimeMessage* m = g_mime_parser_construct_message(p, options)) {
            top.headerOwner = GMIME_OBJECT(m);
            top.root = g_mime_message_get_mime_part(m);
            if (top.root)
                g_object_ref(top.root);
        }
    }
    parser.Finish();
    return top;
}

void Release(TopLevel& top) {
    if (top.root)
        g_object_unref(top.root);
    if (top.headerOwner)
        g_object_unref(top.headerOwner);
    top = TopLevel();
}

// What decides how much GMime would build for a message, found in one pass.
struct MessageShape {
    size_t headerLines = 0;     // lines of the message's header block
    size_t headerCut = 0;       // where its line kMaxHeaderLines + 1 begins (0: it has no more)
    size_t bodyStart = 0;       // just after the empty line that ends it (the size when none does)
    size_t dashLines = 0;       // lines beginning with "--": each could start a part
    size_t longestFieldRun = 0; // longest run of header-like lines below the header block
};

// "Name:" at the start of a line, the name printable and without blanks.
// (The colon is looked for first: most lines of a body have none.)
bool IsFieldStart(const char* p, size_t len) {
    const char* colon = static_cast<const char*>(std::memchr(p, ':', std::min<size_t>(len, 128)));
    if (!colon || colon == p)
        return false;
    for (const char* q = p; q < colon; ++q) {
        unsigned char c = static_cast<unsigned char>(*q);
        if (c <= 32 || c >= 127)
            return false;
    }
    return true;
}

// Reads a stream by position from its start, in pieces: no more of it is
// held than one buffer.
class StreamReader {
public:
    // `direct`: the stream's bytes when they lie in memory in one piece.
    explicit StreamReader(GMimeStream* s, const char* direct = nullptr)
        : m_stream(s), m_size(g_mime_stream_length(s)), m_direct(direct) {}
    int64_t Size() const { return m_size; }

    // Up to `n` bytes from `pos`; fewer only at the end.
    size_t ReadAt(int64_t pos, char* buf, size_t n) {
        if (pos >= m_size)
            return 0;
        n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), m_size - pos));
        if (m_direct) {
            std::memcpy(buf, m_direct + pos, n);
            return n;
        }
        if (g_mime_stream_seek(m_stream, m_stream->bound_start + pos, GMIME_STREAM_SEEK_SET) == -1)
            return 0;
        size_t got = 0;
        while (got < n) {
            ssize_t r = g_mime_stream_read(m_stream, buf + got, n - got);
            if (r <= 0)
                break;
            got += static_cast<size_t>(r);
        }
        return got;
    }
    std::string Range(int64_t from, int64_t to) {
        std::string out;
        if (to > m_size)
            to = m_size;
        if (to <= from)
            return out;
        out.resize(static_cast<size_t>(to - from));
        out.resize(ReadAt(from, &out[0], out.size()));
        return out;
    }
    // Calls line(start, next, prefix, length) for every line from `from` on
    // (next: where the following line begins; prefix: the line's first
    // bytes, at least kPrefix of them when it has as many; length: the
    // line without its LF) until line() returns false.
    static constexpr size_t kPrefix = 1024;
    // `whole`: the whole line with its LF when it lies in one buffer, else null.
    template <class Line>
    void ForEachLine(int64_t from, const Line& line) {
        std::vector<char> buf(
            m_direct ? 0 : static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(m_size - from, 1))));
        std::string prefix;
        int64_t lineStart = from, pos = from;
        for (;;) {
            const char* base = buf.data();
            size_t n;
            if (m_direct) {
                n = pos < m_size ? static_cast<size_t>(m_size - pos) : 0;
                base = m_direct + pos;
            } else {
                n = ReadAt(pos, buf.data(), buf.size());
            }
            if (n == 0)
                break;
            const char* p = base;
            const char* end = p + n;
            while (p < end) {
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                const char* stop = lf ? lf : end;
                int64_t at = pos + (stop - base);
                // A line within the buffer is looked at where it stands;
                // only one that runs on into the next buffer is gathered.
                const char* whole = lf && lineStart >= pos ? base + (lineStart - pos) : nullptr;
                if (!whole && prefix.size() < kPrefix)
                    prefix.append(p, std::min<size_t>(kPrefix - prefix.size(), static_cast<size_t>(stop - p)));
                if (lf) {
                    std::string_view first =
                        whole ? std::string_view(whole, std::min<size_t>(kPrefix, static_cast<size_t>(at - lineStart)))
                              : std::string_view(prefix);
                    if (!line(lineStart, at + 1, first, static_cast<size_t>(at - lineStart), whole))
                        return;
                    prefix.clear();
                    lineStart = at + 1;
                }
                p = stop + (lf ? 1 : 0);
            }
            pos += static_cast<int64_t>(n);
        }
        if (lineStart < pos)
            line(lineStart, pos, std::string_view(prefix), static_cast<size_t>(pos - lineStart), nullptr);
    }
    // The first position at or after `from` where `pattern` begins; -1 when none.
    int64_t Find(int64_t from, std::string_view pattern) {
        if (m_direct) {
            size_t hit =
                from < m_size
                    ? std::string_view(m_direct, static_cast<size_t>(m_size)).find(pattern, static_cast<size_t>(from))
                    : std::string_view::npos;
            return hit == std::string_view::npos ? -1 : static_cast<int64_t>(hit);
        }
        std::vector<char> buf(static_cast<size_t>(std::min<int64_t>(kChunk, std::max<int64_t>(m_size - from, 1))) +
                              pattern.size());
        for (int64_t pos = from; pos < m_size;) {
            size_t n = ReadAt(pos, buf.data(), buf.size());
            if (n < pattern.size())
                return -1;
            std::string_view view(buf.data(), n);
            size_t hit = view.find(pattern);
            if (hit != std::string_view::npos)
                return pos + static_cast<int64_t>(hit);
            pos += static_cast<int64_t>(n - pattern.size() + 1);
        }
        return -1;
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    GMimeStream* m_stream;
    int64_t m_size;
    const char* m_direct;
};

// The line at `from` (no header field) begins the content: no header field
// follows it before the next empty line or boundary-like line.
bool ContentBeginsAt(StreamReader& reader, int64_t from) {
    bool begins = true;
    reader.ForEachLine(from, [&](int64_t, int64_t, std::string_view prefix, size_t length, const char*) {
        std::string_view line = prefix.substr(0, std::min(prefix.size(), length));
        if (!line.empty() && line.back() == '\r' && line.size() == length)
            line.remove_suffix(1);
        if (line.empty() || line.compare(0, 2, "--") == 0)
            return false;
        if (FieldNameLength(line) > 0) {
            begins = false;
            return false;
        }
        return true;
    });
    return begins;
}

// The last byte of a line (before its LF), read when the line is longer
// than the prefix kept of it.
char LastByte(StreamReader& reader, int64_t start, std::string_view prefix, size_t length) {
    if (length == 0)
        return '\0';
    if (length <= prefix.size())
        return prefix[length - 1];
    char c = '\0';
    reader.ReadAt(start + static_cast<int64_t>(length) - 1, &c, 1);
    return c;
}

MessageShape ScanShape(StreamReader& reader) {
    MessageShape shape;
    shape.bodyStart = static_cast<size_t>(reader.Size());
    bool inHeader = true;
    size_t run = 0;
    reader.ForEachLine(0, [&](int64_t start, int64_t next, std::string_view p, size_t len, const char*) {
        if (len > 0 && LastByte(reader, start, p, len) == '\r')
            --len;
        if (len >= 2 && p[0] == '-' && p[1] == '-')
            ++shape.dashLines;
        if (inHeader) {
            if (len == 0) {
                inHeader = false;
                shape.bodyStart = static_cast<size_t>(next);
            } else if (++shape.headerLines == kMaxHeaderLines + 1) {
                shape.headerCut = static_cast<size_t>(start);
            }
        } else {
            bool field = len > 0 && (IsFieldStart(p.data(), std::min(len, p.size())) ||
                                     (run > 0 && (p[0] == ' ' || p[0] == '\t')));
            run = field ? run + 1 : 0;
            shape.longestFieldRun = std::max(shape.longestFieldRun, run);
        }
        return true;
    });
    return shape;
}

// The bytes GMime is given stand in two pieces: the header fields that
// are read, held in memory, and the rest of the message, left in its
// source. GMime's cat stream joins them; this kind of it gives the parts
// read from the second piece substreams of that piece itself (the cat
// stream's own substreams report wrong lengths when they begin past its
// first piece).
struct OrvJoinedStream {
    GMimeStreamCat parent;
    GMimeStream* head; // held by the cat's list of sources
    GMimeStream* tail;
};
struct OrvJoinedStreamClass {
    GMimeStreamCatClass parent_class;
};
GType orv_joined_stream_get_type();
G_DEFINE_TYPE(OrvJoinedStream, orv_joined_stream, GMIME_TYPE_STREAM_CAT)

GMimeStream* Joined(GMimeStream* first, GMimeStream* second);

GMimeStream* JoinedSubstream(GMimeStream* stream, gint64 start, gint64 end) {
    auto* self = reinterpret_cast<OrvJoinedStream*>(stream);
    const gint64 headLength = g_mime_stream_length(self->head);
    const gint64 tailStart = self->tail->bound_start;
    const gint64 tailLength = g_mime_stream_length(self->tail);
    const gint64 stop = end < 0 ? headLength + tailLength : end;
    if (start >= headLength) {
        GMimeStream* sub = g_mime_stream_substream(self->tail, tailStart + (start - headLength),
                                                   tailStart + std::min(stop - headLength, tailLength));
        // The caller, g_mime_stream_substream of this stream, makes the new
        // stream hold this one (which holds the tail) in place of the tail:
        // the tail's reference is let go here, or it would never be.
        if (sub && sub->super_stream) {
            g_object_unref(sub->super_stream);
            sub->super_stream = nullptr;
        }
        return sub;
    }
    GMimeStream* head = g_mime_stream_substream(self->head, self->head->bound_start + start,
                                                self->head->bound_start + std::min(stop, headLength));
    GMimeStream* tail = g_mime_stream_substream(
        self->tail, tailStart, tailStart + std::max<gint64>(0, std::min(stop - headLength, tailLength)));
    GMimeStream* joined = Joined(head, tail);
    g_object_unref(head);
    g_object_unref(tail);
    return joined;
}

void orv_joined_stream_class_init(OrvJoinedStreamClass* klass) {
    GMIME_STREAM_CLASS(klass)->substream = JoinedSubstream;
}

void orv_joined_stream_init(OrvJoinedStream* self) {
    self->head = nullptr;
    self->tail = nullptr;
}

GMimeStream* Joined(GMimeStream* first, GMimeStream* second) {
    auto* self = static_cast<OrvJoinedStream*>(g_object_new(orv_joined_stream_get_type(), nullptr));
    GMimeStream* cat = reinterpret_cast<GMimeStream*>(self);
    g_mime_stream_construct(cat, 0, -1);
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(cat), first);
    g_mime_stream_cat_add_source(GMIME_STREAM_CAT(cat), second);
    self->head = first;
    self->tail = second;
    return cat;
}

// A part of `s` from `from` (counted from its start) to its end.
GMimeStream* Tail(GMimeStream* s, int64_t from) {
    return g_mime_stream_substream(s, s->bound_start + from, s->bound_start + g_mime_stream_length(s));
}

GMimeStream* OwnedBytes(std::string_view bytes) {
    return g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
}

// A multipart message with more possible parts than kMaxDashLines, or with
// a part header longer than kMaxHeaderLines, would cost GMime far more
// memory than its size: its header is read, and its body kept whole as one
// opaque part. Nothing (an empty TopLevel) when the message is no multipart
// or attached message (it is then parsed as usual).
TopLevel OpaqueMessage(GMimeStream* content, GMimeParserOptions* options) {
    StreamReader reader(content);
    const int64_t size = reader.Size();
    int64_t blank = reader.Find(0, "\n\n");
    int64_t blankCrLf = reader.Find(0, "\n\r\n");
    int64_t headerEnd = std::min(blank < 0 ? size : blank + 2, blankCrLf < 0 ? size : blankCrLf + 3);
    std::string first = reader.Range(0, std::min<int64_t>(size, 4096));
    GMimeStream* header = g_mime_stream_substream(content, content->bound_start, content->bound_start + headerEnd);
    TopLevel top = ParseWithGMime(header, StartsWithField(first), options);
    g_object_unref(header);
    if (!top.root || !(GMIME_IS_MULTIPART(top.root) || GMIME_IS_MESSAGE_PART(top.root))) {
        Release(top);
        return top;
    }
    GMimeStream* s = Tail(content, headerEnd);
    GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT);
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_content(part, w);
    g_object_unref(top.root);
    top.root = GMIME_OBJECT(part);
    g_object_unref(w);
    g_object_unref(s);
    return top;
}

// True when the first line of `s` ends with a lone CR: the line ends of
// old Macintosh mailers, which GMime would read as one long header line.
// Only the first line is looked at, so the usual message costs two short
// searches.
bool HasCrLineEnds(std::string_view s) {
    const void* lf = std::memchr(s.data(), '\n', s.size());
    const size_t firstLine = lf ? static_cast<size_t>(static_cast<const char*>(lf) - s.data()) : s.size();
    const void* cr = std::memchr(s.data(), '\r', firstLine);
    if (!cr)
        return false;
    const size_t at = static_cast<size_t>(static_cast<const char*>(cr) - s.data());
    return at + 1 < s.size() && s[at + 1] != '\n';
}

// HasCrLineEnds on the start of the content: its bytes where they lie in
// memory, else its first 4 KiB (up to 1 MiB when no line ends there).
bool StartsWithCrLineEnd(StreamReader& reader, const char* direct) {
    if (direct)
        return HasCrLineEnds(std::string_view(direct, static_cast<size_t>(std::min<int64_t>(reader.Size(), 1 << 20))));
    std::string head = reader.Range(0, 1 << 12);
    if (head.find_first_of("\r\n") == std::string::npos)
        head = reader.Range(0, 1 << 20);
    return HasCrLineEnds(head);
}

// `s` with every lone CR made a LF; CR LF pairs stay as they are.
std::string WithLfForLoneCr(std::string_view s) {
    std::string out(s);
    const size_t n = out.size();
    for (size_t i = 0; i < n; ++i)
        if (out[i] == '\r' && (i + 1 == n || out[i + 1] != '\n'))
            out[i] = '\n';
    return out;
}

// Content-Type fields that GMime reads unlike mail readers: of repeated
// fields GMime lets the last one decide, where the first one counts, as for
// every other field; a field without a valid type/subtype makes the part
// application/octet-stream, where MIME's default, text/plain, stands.
// A part's content that follows its header lines without the empty line
// between them is read by GMime as more (broken) header lines, and lost;
// mail readers take the first line that is no header field as the start
// of the content.
enum class TypeFix { Repeated, Invalid, ContentStart };
struct TypeFieldFix {
    gint64 offset; // where the field begins in the bytes GMime read
    TypeFix fix;
};

bool IsTypeToken(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 32 && u < 127 && !std::strchr("()<>@,;:\\\"/[]?=", c);
}

// Skips blanks, line breaks and (nested) comments.
const char* SkipBlanksAndComments(const char* p) {
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (*p != '(')
            return p;
        int depth = 0;
        for (; *p; ++p) {
            if (*p == '\\' && p[1])
                ++p;
            else if (*p == '(')
                ++depth;
            else if (*p == ')' && --depth == 0) {
                ++p;
                break;
            }
        }
    }
}

// The value begins with "type/subtype", as GMime requires.
bool HasMediaType(const char* value) {
    const char* p = SkipBlanksAndComments(value);
    while (IsTypeToken(*p))
        ++p;
    p = SkipBlanksAndComments(p);
    if (*p != '/')
        return false;
    p = SkipBlanksAndComments(p + 1);
    return IsTypeToken(*p);
}

// Finds the Content-Type fields of `o` and its parts that GMime read
// unlike mail readers.
struct PartsSeen {
    std::vector<std::string> boundaries; // of every multipart
    bool emptyLeaf = false;              // some leaf part has no content
    size_t boundaryLines = 0;            // the boundary lines the parts found account for
};

void FindTypeFieldFixes(GMimeObject* o, int depth, std::vector<TypeFieldFix>& out, PartsSeen& seen) {
    if (!o || depth > kMaxPartDepth)
        return;
    if (GMIME_IS_PART(o)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(o));
        GMimeStream* stream = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
        seen.emptyLeaf = seen.emptyLeaf || !stream || g_mime_stream_length(stream) <= 0;
    }
    if (GMimeHeaderList* list = g_mime_object_get_header_list(o)) {
        GMimeHeader* first = nullptr;
        const char* firstValue = "";
        bool repeated = false;
        const int n = g_mime_header_list_get_count(list);
        for (int i = 0; i < n; ++i) {
            GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
            const char* name = g_mime_header_get_name(h);
            if (!name || g_ascii_strcasecmp(name, "Content-Type") != 0)
                continue;
            const char* raw = g_mime_header_get_raw_value(h);
            if (!first) {
                first = h;
                firstValue = raw ? raw : "";
            } else if (std::strcmp(raw ? raw : "", firstValue) != 0) {
                repeated = true;
                out.push_back({g_mime_header_get_offset(h), TypeFix::Repeated});
            }
        }
        if (first && (repeated || IsType(o, "application", "octet-stream")) && !HasMediaType(firstValue))
            out.push_back({g_mime_header_get_offset(first), TypeFix::Invalid});
    }
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        if (const char* boundary = g_mime_multipart_get_boundary(mp))
            if (*boundary)
                seen.boundaries.emplace_back(boundary);
        const int n = g_mime_multipart_get_count(mp);
        seen.boundaryLines += static_cast<size_t>(n) + 1;
        for (int i = 0; i < n; ++i)
            FindTypeFieldFixes(g_mime_multipart_get_part(mp, i), depth + 1, out, seen);
    } else if (GMIME_IS_MESSAGE_PART(o)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(o));
        if (inner)
            FindTypeFieldFixes(g_mime_message_get_mime_part(inner), depth + 1, out, seen);
    }
}

// The line (without its LF) opens a part of one of the multiparts: "--boundary".
bool IsPartStart(std::string_view line, const std::vector<std::string>& boundaries) {
    if (line.compare(0, 2, "--") != 0)
        return false;
    for (const std::string& b : boundaries) {
        if (line.compare(2, b.size(), b) != 0)
            continue;
        std::string_view rest = line.substr(std::min(line.size(), 2 + b.size()));
        if (rest.find_first_not_of(" \t\r") == std::string_view::npos)
            return true;
    }
    return false;
}

// Finds the parts whose content begins right after their header lines.
void FindContentStarts(StreamReader& reader, const std::vector<std::string>& boundaries,
                       std::vector<TypeFieldFix>& out) {
    bool inPartHeader = false;
    bool field = false;
    reader.ForEachLine(0, [&](int64_t start, int64_t, std::string_view prefix, size_t length, const char*) {
        std::string_view line = prefix.substr(0, std::min(prefix.size(), length));
        if (IsPartStart(line, boundaries)) {
            inPartHeader = true;
            field = false;
        } else if (inPartHeader) {
            if (line.empty() || line == "\r" || line.compare(0, 2, "--") == 0) {
                inPartHeader = false;
            } else if (field && (line[0] == ' ' || line[0] == '\t')) {
                // a continuation line
            } else if (FieldNameLength(line) > 0) {
                field = true;
            } else {
                if (ContentBeginsAt(reader, start))
                    out.push_back({start, TypeFix::ContentStart});
                inPartHeader = false;
            }
        }
        return true;
    });
}

// Where the field whose value begins at `from` ends: before the line break
// of its last line (continuation lines begin with a blank).
size_t FieldEnd(std::string_view s, size_t from) {
    size_t lf = s.find('\n', from);
    while (lf != std::string_view::npos && lf + 1 < s.size() && (s[lf + 1] == ' ' || s[lf + 1] == '\t'))
        lf = s.find('\n', lf + 1);
    size_t end = lf == std::string_view::npos ? s.size() : lf;
    return end > from && s[end - 1] == '\r' ? end - 1 : end;
}

// `s` with a repeated Content-Type field renamed, the type of an invalid
// one made text/plain (its parameters stay), and an empty line put before
// content that begins right after its header lines.
std::string WithTypeFieldsFixed(std::string_view s, std::vector<TypeFieldFix> fixes) {
    std::sort(fixes.begin(), fixes.end(),
              [](const TypeFieldFix& a, const TypeFieldFix& b) { return a.offset < b.offset; });
    std::string out;
    out.reserve(s.size() + 16 * fixes.size());
    size_t copied = 0;
    for (const TypeFieldFix& f : fixes) {
        if (f.offset < 0 || static_cast<size_t>(f.offset) < copied)
            continue;
        const size_t at = static_cast<size_t>(f.offset);
        if (f.fix == TypeFix::ContentStart) {
            out.append(s.substr(copied, at - copied));
            out += at >= 2 && s[at - 2] == '\r' ? "\r\n" : "\n";
            copied = at;
            continue;
        }
        if (at + 12 > s.size() || g_ascii_strncasecmp(s.data() + at, "Content-Type", 12) != 0)
            continue;
        out.append(s.substr(copied, at - copied));
        copied = at;
        if (f.fix == TypeFix::Repeated) {
            out += "X-Repeated-";
            continue;
        }
        const size_t colon = s.find(':', at + 12);
        if (colon == std::string_view::npos)
            continue;
        const size_t end = FieldEnd(s, colon + 1);
        size_t semicolon = s.find(';', colon + 1);
        if (semicolon == std::string_view::npos || semicolon > end)
            semicolon = end;
        out.append(s.substr(at, colon + 1 - at));
        out += " text/plain";
        copied = semicolon;
    }
    out.append(s.substr(copied));
    return out;
}

// Parses the message again when GMime read one of its header blocks unlike
// mail readers, with those blocks rewritten so that GMime reads them so.
// (Only such a message is read into memory whole.)
// `dashLines`: the lines of the message that begin with "--"; more of them
// than the parts found account for may be parts GMime lost.
void ReadTypeFieldsAsMailReadersDo(TopLevel& top, GMimeStream* read, bool startsWithField, size_t dashLines,
                                   GMimeParserOptions* options) {
    std::vector<TypeFieldFix> fixes;
    PartsSeen seen;
    FindTypeFieldFixes(top.root, 0, fixes, seen);
    for (TypeFieldFix& f : fixes)
        f.offset -= read->bound_start; // GMime's offsets count from the start of what underlies the stream
    StreamReader reader(read);
    if ((seen.emptyLeaf || dashLines > seen.boundaryLines) && !seen.boundaries.empty())
        FindContentStarts(reader, seen.boundaries, fixes);
    if (fixes.empty())
        return;
    const std::string fixed = WithTypeFieldsFixed(reader.Range(0, reader.Size()), fixes);
    GByteArray* copy = g_byte_array_sized_new(static_cast<guint>(fixed.size()));
    Append(copy, fixed);
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(copy); // owns copy
    TopLevel again = ParseWithGMime(stream, startsWithField, options);
    g_object_unref(stream);
    if (again.headerOwner) {
        Release(top);
        top = again;
    } else {
        Release(again);
    }
}

// A message without header fields: its bytes are its text body.
GMimeObject* HeaderlessRoot(GMimeStream* content) {
    if (g_mime_stream_length(content) <= 0)
        return nullptr;
    GMimeStream* s = Tail(content, 0);
    GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(s, GMIME_CONTENT_ENCODING_DEFAULT);
    GMimeTextPart* part = g_mime_text_part_new();
    g_mime_part_set_content(GMIME_PART(part), w);
    g_object_unref(w);
    g_object_unref(s);
    return GMIME_OBJECT(part);
}

// Blank text: ASCII white space, no-break, zero-width and other Unicode
// spaces (UTF-8).
size_t BlankLength(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v')
        return 1;
    auto at = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0; };
    if (c == 0xC2 && at(1) == 0xA0)
        return 2; // U+00A0
    if (c == 0xE2 && at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8F) || at(2) == 0xAF))
        return 3; // U+2000..U+200F, U+202F
    if ((c == 0xE3 && at(1) == 0x80 && at(2) == 0x80) || (c == 0xEF && at(1) == 0xBB && at(2) == 0xBF))
        return 3; // U+3000, U+FEFF
    return 0;
}

bool OnlyBlanks(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        const size_t n = BlankLength(s, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, size_t at, const char* word) {
    const size_t n = std::strlen(word);
    return at + n <= s.size() && g_ascii_strncasecmp(s.data() + at, word, n) == 0;
}

// A character reference that shows as a blank, or as nothing.
bool IsBlankReference(std::string_view ref) {
    static const char* const kBlank[] = {"nbsp", "#160",   "#xa0", "#32", "#x20",  "#9",     "#10",    "#13",   "ensp",
                                         "emsp", "thinsp", "zwnj", "zwj", "#8203", "#x200b", "#65279", "#xfeff"};
    for (const char* b : kBlank)
        if (ref.size() == std::strlen(b) && g_ascii_strncasecmp(ref.data(), b, ref.size()) == 0)
            return true;
    return false;
}

// A quick look through the HTML source: true as soon as it finds text or
// an element that shows something (image, frame, form field) outside
// comments, the head and scripts; false when it finds none.
bool SourceShowsSomething(std::string_view html) {
    static const char* const kShowing[] = {"img",    "svg",   "video",    "audio",  "object", "embed",  "iframe",
                                           "canvas", "input", "textarea", "button", "select", "picture"};
    static const char* const kHidden[] = {"head", "script", "style", "title", "template", "noscript"};
    size_t i = 0;
    while (i < html.size()) {
        const char c = html[i];
        if (c == '<') {
            if (StartsWithNoCase(html, i, "<!--")) {
                const size_t end = html.find("-->", i + 4);
                i = end == std::string_view::npos ? html.size() : end + 3;
                continue;
            }
            size_t nameStart = i + 1;
            size_t nameEnd = nameStart;
            while (nameEnd < html.size() && g_ascii_isalnum(html[nameEnd]))
                ++nameEnd;
            const std::string_view name = html.substr(nameStart, nameEnd - nameStart);
            for (const char* e : kShowing)
                if (name.size() == std::strlen(e) && g_ascii_strncasecmp(name.data(), e, name.size()) == 0)
                    return true;
            size_t close = html.find('>', i + 1);
            if (close == std::string_view::npos)
                return false;
            i = close + 1;
            for (const char* e : kHidden) {
                if (name.size() == std::strlen(e) && g_ascii_strncasecmp(name.data(), e, name.size()) == 0 &&
                    html[close - 1] != '/') {
                    // Everything up to its end tag is hidden.
                    const std::string endTag = std::string("</") + e;
                    size_t j = html.find('<', i);
                    while (j != std::string_view::npos && !StartsWithNoCase(html, j, endTag.c_str()))
                        j = html.find('<', j + 1);
                    i = j == std::string_view::npos ? html.size() : j;
                    break;
                }
            }
            continue;
        }
        if (c == '&') {
            const size_t semicolon = html.find(';', i + 1);
            if (semicolon == std::string_view::npos || semicolon - i > 10 ||
                !IsBlankReference(html.substr(i + 1, semicolon - i - 1)))
                return true;
            i = semicolon + 1;
            continue;
        }
        const size_t blank = BlankLength(html, i);
        if (blank == 0)
            return true;
        i += blank;
    }
    return false;
}

// The HTML shows text or an image: the quick look, and where it finds
// nothing, the text a reader would make of the page.
bool ShowsSomething(std::string_view html) { return SourceShowsSomething(html) || !OnlyBlanks(HtmlToText(html)); }

// A stream over bytes that someone else owns: GMime's memory stream over a
// byte array that is not its own, the owner kept alive with the stream
// (and so with every part read from it).
struct BorrowedBytes {
    std::shared_ptr<const void> owner;
    GByteArray* array;
    guint8* ownData;
    static void Free(gpointer p) {
        auto* b = static_cast<BorrowedBytes*>(p);
        b->array->data = b->ownData; // the array's own (empty) storage again
        b->array->len = 0;
        g_byte_array_unref(b->array);
        delete b;
    }
};

GMimeStream* BorrowedStream(std::shared_ptr<const void> owner, const char* data, size_t size) {
    GByteArray* array = g_byte_array_new();
    auto* borrowed = new BorrowedBytes{std::move(owner), array, array->data};
    array->data = reinterpret_cast<guint8*>(const_cast<char*>(data));
    array->len = static_cast<guint>(size);
    GMimeStream* s = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(s), FALSE);
    g_object_set_data_full(G_OBJECT(s), "orv-borrowed", borrowed, &BorrowedBytes::Free);
    return s;
}

// Puts into `out` the header block at the start of the content reduced to
// the fields that are read, and its first field whatever its name (so the
// block still begins with a field). A field goes with its continuation
// lines. Returns where the rest begins, which is read as it stands: the
// empty line that ends the block, or a line that is neither a field nor a
// continuation (where such a line begins the content, an empty line is put
// before it).
int64_t ReadFieldLines(StreamReader& reader, std::string& out) {
    unsigned seen = 0;
    bool keep = false;
    bool first = true;
    int64_t pos = 0;
    reader.ForEachLine(0, [&](int64_t start, int64_t next, std::string_view prefix, size_t length, const char* whole) {
        if ((length == 0 && next > start + static_cast<int64_t>(length)) || (length == 1 && prefix == "\r"))
            return false; // the empty line ("\n" or "\r\n")
        if (prefix[0] == ' ' || prefix[0] == '\t') {
            if (first)
                return false;
        } else {
            size_t nameLength = FieldNameLength(prefix);
            if (nameLength == 0) {
                // The content begins without the empty line before it.
                if (ContentBeginsAt(reader, start))
                    out += "\n";
                return false;
            }
            keep = IsReadField(prefix.substr(0, nameLength), seen) || first;
            first = false;
        }
        if (keep) {
            if (whole)
                out.append(whole, static_cast<size_t>(next - start));
            else
                out += reader.Range(start, next);
        }
        pos = next;
        return true;
    });
    return pos;
}

// The bytes read as text: no control character but tab, line ends, form
// feed and the escape of ISO-2022 charsets.
bool LooksLikeText(std::string_view bytes) {
    for (char ch : bytes) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1B) || c == 0x7F)
            return false;
    }
    return true;
}

// GMime reads all the content of a multipart whose boundary is missing, or
// never found, into its prologue and finds no part in it. Such content
// becomes a part of its own in the multipart's place: text/plain (in the
// multipart's charset) where it reads as text, so it may be the body,
// else application/octet-stream; in the multipart's transfer encoding.
// Null when there is no such content.
GMimeObject* PartForBoundarylessContent(GMimeObject* o) {
    if (!GMIME_IS_MULTIPART(o) || g_mime_multipart_get_count(GMIME_MULTIPART(o)) > 0)
        return nullptr;
    const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(o));
    if (!prologue || std::string_view(prologue).find_first_not_of(" \t\r\n") == std::string_view::npos)
        return nullptr;
    GMimeStream* bytes = OwnedBytes(prologue);
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    if (const char* cte = g_mime_object_get_header(o, "Content-Transfer-Encoding"))
        encoding = g_mime_content_encoding_from_string(cte);
    GMimeDataWrapper* w = g_mime_data_wrapper_new_with_stream(bytes, encoding);
    g_object_unref(bytes);
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_content(part, w);
    g_object_unref(w);
    if (LooksLikeText(PartContent(GMIME_OBJECT(part)))) {
        GMimeTextPart* text = g_mime_text_part_new_with_subtype("plain");
        g_mime_part_set_content(GMIME_PART(text), g_mime_part_get_content(part));
        if (const char* charset = g_mime_object_get_content_type_parameter(o, "charset"))
            g_mime_object_set_content_type_parameter(GMIME_OBJECT(text), "charset", charset);
        g_object_unref(part);
        return GMIME_OBJECT(text);
    }
    return GMIME_OBJECT(part);
}

// Puts a part for the content of every multipart without a usable boundary
// in its place (outside attached messages, which are kept whole).
void KeepBoundarylessContent(GMimeObject*& o, int depth) {
    if (!o || depth > kMaxPartDepth || !GMIME_IS_MULTIPART(o))
        return;
    GMimeMultipart* mp = GMIME_MULTIPART(o);
    const int n = g_mime_multipart_get_count(mp);
    if (n == 0) {
        if (GMimeObject* part = PartForBoundarylessContent(o)) {
            g_object_unref(o);
            o = part;
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(mp, i);
        if (!GMIME_IS_MULTIPART(child) || depth + 1 > kMaxPartDepth)
            continue;
        if (g_mime_multipart_get_count(GMIME_MULTIPART(child)) == 0) {
            if (GMimeObject* part = PartForBoundarylessContent(child)) {
                if (GMimeObject* replaced = g_mime_multipart_replace(mp, i, part))
                    g_object_unref(replaced); // the multipart's reference to the child
                g_object_unref(part);
            }
        } else {
            KeepBoundarylessContent(child, depth + 1); // a child with parts is never replaced
        }
    }
}

} // namespace

void InitializeMessageLibrary() {
    static std::once_flag once;
    std::call_once(once, [] {
        {
#ifdef ORV_LEAK_CHECKED
            // GMime drops the type entries that the ones below replace
            // without freeing them: a few bytes, once, that the leak
            // checker is not to count.
            __lsan::ScopedDisabler once;
#endif
            g_mime_init();
            // An attached message is kept whole, its bytes as they stand,
            // and never looked into: GMime is to read it as a plain part,
            // not as a message of its own (which it would write back in its
            // own way).
            for (const char* subtype : {"rfc822", "rfc2822", "global", "news"})
                g_mime_object_register_type("message", subtype, g_mime_part_get_type());
        }
        detail::WatchXmlMemory();
        xmlInitParser();
        GMimeParserOptions* o = g_mime_parser_options_new();
        static const char* fallback[] = {"UTF-8", "windows-1252", "iso-8859-1", nullptr};
        g_mime_parser_options_set_fallback_charsets(o, fallback);
        g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_address_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
        g_mime_parser_options_set_allow_addresses_without_domain(o, TRUE);
        g_options = o;
    });
}

GMimeParserOptions* MessageParserOptions() {
    InitializeMessageLibrary();
    return g_options;
}

ParsedMessage::~ParsedMessage() {
    if (root)
        g_object_unref(root);
    if (headerOwner)
        g_object_unref(headerOwner);
}

namespace {

// Parses the content of a message (from its first header line on) into
// `parsed`. `direct`: the content's bytes when they lie in memory in one piece.
void ParseContent(GMimeStream* content, const char* direct, ParsedMessage& parsed) {
    GMimeParserOptions* options = MessageParserOptions();
    g_object_ref(content);

    // GMime builds an object for every header line and every part: a message
    // made of them would take many times its size in memory. The header
    // block keeps its first kMaxHeaderLines lines.
    StreamReader contentReader(content, direct);
    MessageShape shape = ScanShape(contentReader);
    if (shape.headerCut > 0) {
        std::string kept = contentReader.Range(0, static_cast<int64_t>(shape.headerCut));
        kept.push_back('\n');
        GMimeStream* head = OwnedBytes(kept);
        GMimeStream* body = Tail(content, static_cast<int64_t>(shape.bodyStart));
        GMimeStream* capped = Joined(head, body);
        g_object_unref(head);
        g_object_unref(body);
        g_object_unref(content);
        content = capped;
        direct = nullptr;
    }
    StreamReader cappedReader(content, direct);
    std::string firstLine = cappedReader.Range(0, 4096);

    // What GMime reads: the content with only the header fields that are
    // read. The header lines are taken in; the rest stays where it is.
    const bool startsWithField = StartsWithField(firstLine);
    GMimeStream* reduced = nullptr;
    if (startsWithField) {
        std::string header;
        int64_t stop = ReadFieldLines(cappedReader, header);
        GMimeStream* head = OwnedBytes(header);
        GMimeStream* rest = Tail(content, stop);
        reduced = Joined(head, rest);
        g_object_unref(head);
        g_object_unref(rest);
    } else {
        reduced = GMIME_STREAM(g_object_ref(content));
    }

    TopLevel top;
    const bool nonEmpty = g_mime_stream_length(reduced) > 0;
    if (nonEmpty && (shape.dashLines > kMaxDashLines || shape.longestFieldRun > kMaxHeaderLines))
        top = OpaqueMessage(reduced, options);
    if (!top.headerOwner && nonEmpty) {
        g_mime_stream_reset(reduced);
        top = ParseWithGMime(reduced, startsWithField, options);
        ReadTypeFieldsAsMailReadersDo(top, reduced, startsWithField, shape.dashLines, options);
    }
    g_object_unref(reduced);
    KeepBoundarylessContent(top.root, 0);
    parsed.headerOwner = top.headerOwner;
    parsed.root = top.headerOwner ? top.root : HeaderlessRoot(content);
    g_object_unref(content);
}

} // namespace

GMimeStream* NewSourceStream(const MessageSource& source) {
    if (source.Owner()) {
        if (source.Length() > G_MAXUINT)
            return nullptr; // more than a memory stream can span
        return BorrowedStream(source.Owner(), source.Data(), static_cast<size_t>(source.Length()));
    }
    if (source.Fd() < 0)
        return nullptr;
    int fd = fcntl(source.Fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    // The stream owns the new descriptor and closes it with the last part read from it.
    return g_mime_stream_fs_new_with_bounds(fd, static_cast<gint64>(source.Offset()),
                                            static_cast<gint64>(source.Offset() + source.Length()));
}

std::shared_ptr<ParsedMessage> ParseMessageBytes(std::string_view bytes) {
    // The caller's bytes last only for this call: the message keeps a copy.
    auto copy = std::make_shared<std::string>(bytes);
    return ParseMessage(MessageSource::FromBytes(copy, copy->data(), copy->size()));
}

std::shared_ptr<ParsedMessage> ParseMessage(const MessageSource& source) {
    InitializeMessageLibrary();
    auto parsed = std::make_shared<ParsedMessage>();
    if (source.Fd() >= 0 && source.Length() <= kReadWholeBytes) {
        // A message of ordinary size is read in one go: its parts are then
        // read from memory, not through the file piece by piece.
        auto bytes = std::make_shared<std::string>(static_cast<size_t>(source.Length()), '\0');
        size_t got = 0;
        while (got < bytes->size()) {
            ssize_t n =
                pread(source.Fd(), &(*bytes)[got], bytes->size() - got, static_cast<off_t>(source.Offset() + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ComError(E_FAIL, "the message cannot be read");
            if (n == 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes->resize(got);
        return ParseMessage(MessageSource::FromBytes(bytes, bytes->data(), bytes->size()));
    }
    GMimeStream* whole = NewSourceStream(source);
    if (!whole)
        throw ComError(E_FAIL, "the message cannot be read");
    const char* direct = source.Owner() ? source.Data() : nullptr;
    StreamReader wholeReader(whole, direct);

    // A UTF-8 byte-order mark, lines that are empty or hold only blanks and
    // a first "From " line go.
    const int64_t start =
        MessageHeaderStart([&wholeReader](int64_t pos, char* buf, size_t n) { return wholeReader.ReadAt(pos, buf, n); },
                           wholeReader.Size());
    GMimeStream* content = Tail(whole, start);
    g_object_unref(whole);
    direct = direct ? direct + start : nullptr;

    // Lines that end with a lone CR are read as lines, as with LF and CR LF.
    // (Such a message is read into memory whole.)
    StreamReader contentReader(content, direct);
    if (StartsWithCrLineEnd(contentReader, direct)) {
        auto converted = std::make_shared<std::string>(WithLfForLoneCr(contentReader.Range(0, contentReader.Size())));
        g_object_unref(content);
        content = BorrowedStream(converted, converted->data(), converted->size());
        direct = converted->data();
    }
    try {
        ParseContent(content, direct, *parsed);
    } catch (...) {
        g_object_unref(content);
        throw;
    }
    g_object_unref(content);
    return parsed;
}

bool ParsedMessage::RepairedHeader(const char* name, std::string& value) const {
    std::string raw;
    if (!FirstRawHeader(headerOwner, name, raw))
        return false;
    // Unencoded 8-bit text that is not UTF-8 is read in the charset of the
    // message's own text, as mail readers do.
    std::string fallback;
    if (!detail::IsAscii(raw) && !detail::IsValidUtf8(raw))
        fallback = BodyCharset();
    value = detail::RepairHeaderText(raw, fallback.c_str());
    return true;
}

std::string ParsedMessage::BodyCharset() const {
    GMimeObject* text = FirstTextLeaf(root);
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
    if (!RepairedHeader(headerName, raw) || raw.empty())
        return std::string();
    InternetAddressList* list = internet_address_list_parse(MessageParserOptions(), raw.c_str());
    std::string text;
    int count = list ? internet_address_list_length(list) : 0;
    WholeAddresses whole(raw);
    for (int i = 0; i < count; ++i) {
        if (i)
            text += ", ";
        AppendAddress(text, internet_address_list_get_address(list, i), 0, whole);
    }
    if (list)
        g_object_unref(list);
    if (text.empty())
        text = DecodeText(raw); // not an address list: its decoded text
    else if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return Trimmed(text);
}

double ParsedMessage::SentOn() const {
    std::string raw;
    return FirstRawHeader(headerOwner, "Date", raw) ? DateFromText(raw) : 0.0;
}

double ParsedMessage::ReceivedTime() const {
    std::string raw;
    if (!FirstRawHeader(headerOwner, "Received", raw))
        return 0.0;
    size_t semi = raw.rfind(';');
    return semi == std::string::npos ? 0.0 : DateFromText(raw.substr(semi + 1));
}

void ParsedMessage::Classify() {
    if (m_classified)
        return;
    m_classified = true;
    if (!root)
        return;
    Bodies b;
    SelectBodies(root, 0, true, b);
    m_text = b.text;
    m_html = b.html;

    std::vector<Candidate> candidates;
    CollectAttachments(root, 0, false, b, candidates, std::string());
    bool anyResource = false;
    for (const Candidate& c : candidates)
        anyResource = anyResource || c.mayBeResource;
    std::vector<std::string> cids;
    if (anyResource && m_html)
        cids = CidReferences(CandidateHtml());
    for (const Candidate& c : candidates) {
        if (c.mayBeResource && !cids.empty()) {
            std::string_view id = g_mime_object_get_content_id(c.part);
            bool referenced = false;
            for (const std::string& ref : cids)
                referenced = referenced || SameId(ref, id);
            if (referenced) {
                m_inline.push_back(c.part); // shown inside the HTML body
                continue;
            }
        }
        m_attachments.push_back(c.part);
        m_places.push_back(c.place.empty() ? std::string("1") : c.place);
    }
}

void ParsedMessage::OrderAttachments() {
    Classify();
    if (m_ordered)
        return;
    m_ordered = true;
    std::vector<GMimeObject*> ordered, unnamed;
    std::vector<std::string> unnamedPlaces;
    for (size_t i = 0; i < m_attachments.size(); ++i) {
        GMimeObject* part = m_attachments[i];
        std::string name = SafeAttachmentFileName(Utf8ToWide(PartFileName(part)));
        if (!name.empty()) {
            ordered.push_back(part);
            m_names.push_back(std::move(name));
        } else if (!HasNoContent(part)) {
            unnamed.push_back(part);
            unnamedPlaces.push_back(m_places[i]);
        }
    }
    m_namedCount = ordered.size();
    ordered.insert(ordered.end(), unnamed.begin(), unnamed.end());
    m_attachments = std::move(ordered);
    m_places = std::move(unnamedPlaces);
}

void ParsedMessage::MakeNames() {
    OrderAttachments();
    if (m_namesMade)
        return;
    m_namesMade = true;
    std::unordered_set<std::string> taken; // the names in the document, the shown images' among them
    for (GMimeObject* part : m_inline)
        taken.insert(FoldedName(SafeAttachmentFileName(Utf8ToWide(PartFileName(part)))));
    for (const std::string& name : m_names)
        taken.insert(FoldedName(name));
    for (size_t i = m_namedCount; i < m_attachments.size(); ++i) {
        GMimeObject* part = m_attachments[i];
        std::string stem, ext;
        if (IsMessageLike(part)) {
            // A subject's slashes are no folders: they stay in the name,
            // as does all of it that a file name may hold.
            std::string subject = AttachedSubject(part);
            for (char& c : subject)
                if (c == '/' || c == '\\')
                    c = '_';
            const std::string safe = SafeAttachmentFileName(Utf8ToWide(subject + ".eml"));
            stem = safe.size() > 4 ? safe.substr(0, safe.size() - 4) : std::string();
            stem.erase(0, std::min(stem.size(), stem.find_first_not_of(". ")));
            if (stem.empty())
                stem = "Attached message";
            ext = ".eml";
        } else {
            stem = "Part " + m_places[i - m_namedCount];
            ext = ExtensionOf(part);
        }
        std::string name = SafeAttachmentFileName(Utf8ToWide(stem + ext));
        for (int n = 2; taken.count(FoldedName(name)); ++n) {
            // " (2)" before the extension, the stem shortened to make room.
            const std::string suffix = " (" + std::to_string(n) + ")" + ext;
            size_t keep = std::min(stem.size(), kMaxAttachmentNameBytes - suffix.size());
            while (keep > 0 && keep < stem.size() && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80)
                --keep; // never inside a character
            name = stem.substr(0, keep) + suffix;
        }
        taken.insert(FoldedName(name));
        m_names.push_back(std::move(name));
    }
    m_places.clear();
}

GMimeObject* ParsedMessage::TextPart() {
    Classify();
    return m_text;
}

GMimeObject* ParsedMessage::HtmlPart() {
    Classify();
    if (!m_htmlChecked) {
        m_htmlChecked = true;
        // A HTML version that shows nothing (some servers' bounces send an
        // empty page beside the full text) would hide the text body.
        // Its beginning mostly tells, and costs no more than its size.
        bool cut = false;
        if (m_html && m_text && !m_htmlDecoded && SourceShowsSomething(PartTextUtf8Prefix(m_html, 1 << 20, cut))) {
            // it shows something
        } else if (m_html && m_text && !ShowsSomething(CandidateHtml())) {
            m_html = nullptr;
            m_htmlUtf8.clear();
        }
    }
    return m_html;
}

const std::vector<GMimeObject*>& ParsedMessage::AttachmentParts() {
    OrderAttachments();
    return m_attachments;
}

const std::vector<std::string>& ParsedMessage::AttachmentNames() {
    MakeNames();
    return m_names;
}

const std::vector<GMimeObject*>& ParsedMessage::InlineParts() {
    Classify();
    return m_inline;
}

const std::string& ParsedMessage::CandidateHtml() {
    if (!m_htmlDecoded) {
        m_htmlDecoded = true;
        if (m_html)
            m_htmlUtf8 = PartTextUtf8(m_html);
    }
    return m_htmlUtf8;
}

std::string ParsedMessage::TakeHtmlUtf8() {
    HtmlPart();
    CandidateHtml();
    std::string html = std::move(m_htmlUtf8);
    m_htmlUtf8.clear();
    m_htmlDecoded = false;
    return html;
}

const std::string& ParsedMessage::HtmlUtf8() {
    HtmlPart();
    return CandidateHtml();
}

std::string ParsedMessage::TextUtf8() {
    GMimeObject* text = TextPart();
    return text ? PartTextUtf8(text) : std::string();
}

GMimeObject* ParsedMessage::FindByContentId(std::string_view cid) {
    return cid.empty() ? nullptr : FindContentId(root, cid);
}

std::string PartContent(GMimeObject* part) {
    std::string out;
    if (!part)
        return out;
    GMimeStream* mem = g_mime_stream_mem_new();
    bool uuencoded = false;
    if (GMIME_IS_PART(part)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
            // GMime's uudecoder reads a line that lost its trailing blanks
            // short and shifts every later byte: the encoded bytes are
            // decoded here, line by line.
            GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
            uuencoded = encoded && g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_UUENCODE;
            if (uuencoded) {
                g_mime_stream_reset(encoded);
                g_mime_stream_write_to_stream(encoded, mem);
                g_mime_stream_reset(encoded);
            } else {
                g_mime_data_wrapper_write_to_stream(content, mem);
            }
        }
    } else if (GMIME_IS_MESSAGE_PART(part)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part)))
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem);
    } else {
        g_mime_object_write_to_stream(part, nullptr, mem);
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
    if (bytes && bytes->len)
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(mem);
    return uuencoded ? detail::Uudecode(out) : out;
}

namespace {

std::string TextUtf8Of(GMimeObject* part, std::string&& bytes) {
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    std::string sniffed;
    if ((!charset || !*charset) && IsType(part, "text", "html")) {
        sniffed = detail::SniffHtmlCharset(bytes);
        if (!sniffed.empty())
            charset = sniffed.c_str();
    }
    return detail::ToUtf8(std::move(bytes), charset);
}

// The length of `bytes` without a UTF-8 sequence that a cut left unfinished at its end.
size_t WithoutCutSequence(const std::string& bytes) {
    size_t n = bytes.size();
    for (size_t back = 1; back <= 4 && back <= n; ++back) {
        const unsigned char c = static_cast<unsigned char>(bytes[n - back]);
        if ((c & 0xC0) == 0x80)
            continue; // a continuation byte: look further back for its lead
        const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return need > back ? n - back : n;
    }
    return n;
}

} // namespace

std::string PartTextUtf8(GMimeObject* part) {
    bool cut = false;
    return PartTextUtf8Prefix(part, SIZE_MAX, cut);
}

std::string PartTextUtf8Prefix(GMimeObject* part, size_t limit, bool& cut) {
    cut = false;
    std::string bytes;
    GMimeDataWrapper* content = GMIME_IS_PART(part) ? g_mime_part_get_content(GMIME_PART(part)) : nullptr;
    GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    if (!raw || g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_UUENCODE) {
        bytes = PartContent(part); // decoded here line by line, not by GMime
        cut = bytes.size() > limit;
        if (cut) {
            bytes.resize(limit);
            bytes.resize(WithoutCutSequence(bytes));
        }
        return TextUtf8Of(part, std::move(bytes));
    }
    // The content decoded as it is read, and read no further than the limit.
    GMimeStream* source = g_mime_stream_substream(raw, raw->bound_start, raw->bound_end);
    GMimeStream* decoded = g_mime_stream_filter_new(source);
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
        GMimeFilter* filter = g_mime_filter_basic_new(encoding, FALSE);
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded), filter);
        g_object_unref(filter);
    }
    // Room for the content as it stands (decoding never makes it longer),
    // so the bytes are read into place without growing the buffer.
    const int64_t rawLength = g_mime_stream_length(source);
    bytes.resize(std::min<size_t>(limit == SIZE_MAX ? limit : limit + 1,
                                  rawLength > 0 ? static_cast<size_t>(rawLength) + 1 : size_t(4096)));
    size_t got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (bytes.size() > limit)
                break;
            bytes.resize(std::min(limit == SIZE_MAX ? limit : limit + 1, bytes.size() * 2));
        }
        ssize_t n = g_mime_stream_read(decoded, &bytes[got], bytes.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    g_object_unref(decoded);
    g_object_unref(source);
    bytes.resize(got);
    if (bytes.size() > limit) {
        cut = true;
        bytes.resize(limit);
        bytes.resize(WithoutCutSequence(bytes));
    }
    return TextUtf8Of(part, std::move(bytes));
}

namespace {

// A parameter of the part's header as GMime reads it once the header's
// encoded words are repaired (GMime drops what it cannot convert).
std::string RepairedParameter(GMimeObject* part, const char* headerName, const char* parameter) {
    GMimeHeaderList* list = g_mime_object_get_header_list(part);
    GMimeHeader* header = list ? g_mime_header_list_get_header(list, headerName) : nullptr;
    const char* raw = header ? g_mime_header_get_raw_value(header) : nullptr;
    if (!raw || !std::strstr(raw, "=?"))
        return std::string();
    std::string value = detail::RepairHeaderText(TakeGString(g_mime_utils_header_unfold(raw)));
    std::string result;
    if (g_ascii_strcasecmp(headerName, "Content-Disposition") == 0) {
        if (GMimeContentDisposition* d = g_mime_content_disposition_parse(MessageParserOptions(), value.c_str())) {
            const char* v = g_mime_content_disposition_get_parameter(d, parameter);
            result = v ? v : "";
            g_object_unref(d);
        }
    } else if (GMimeContentType* t = g_mime_content_type_parse(MessageParserOptions(), value.c_str())) {
        const char* v = g_mime_content_type_get_parameter(t, parameter);
        result = v ? v : "";
        g_object_unref(t);
    }
    return result;
}

} // namespace

std::string PartFileName(GMimeObject* part) {
    if (!part)
        return std::string();
    std::string text = RepairedParameter(part, "Content-Disposition", "filename");
    if (text.empty()) {
        const char* name = g_mime_object_get_content_disposition_parameter(part, "filename");
        text = name ? name : "";
    }
    if (text.empty())
        text = RepairedParameter(part, "Content-Type", "name");
    if (text.empty()) {
        const char* name = g_mime_object_get_content_type_parameter(part, "name");
        text = name ? name : "";
    }
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return text;
}

std::vector<std::string> CidReferences(std::string_view html) {
    std::vector<std::string> refs;
    for (size_t i = 0; i + 4 <= html.size(); ++i) {
        if (g_ascii_strncasecmp(html.data() + i, "cid:", 4) != 0)
            continue;
        size_t j = i + 4;
        std::string ref;
        while (j < html.size() && !strchr("\"' <>()\t\r\n", html[j])) {
            char c = html[j];
            if (c == '%' && j + 2 < html.size() && g_ascii_isxdigit(html[j + 1]) && g_ascii_isxdigit(html[j + 2])) {
                ref.push_back(
                    static_cast<char>(g_ascii_xdigit_value(html[j + 1]) * 16 + g_ascii_xdigit_value(html[j + 2])));
                j += 3;
                continue;
            }
            ref.push_back(c);
            ++j;
        }
        if (!ref.empty())
            refs.push_back(std::move(ref));
        i = j - 1;
    }
    return refs;
}

double AutomationDateFromUnix(int64_t unixSeconds) {
    time_t t = static_cast<time_t>(unixSeconds);
    struct tm lt;
    if (!localtime_r(&t, &lt))
        return 0.0;
    // Days from 1 January 1970 of the local calendar date (proleptic Gregorian).
    int64_t y = static_cast<int64_t>(lt.tm_year) + 1900;
    int64_t m = lt.tm_mon + 1;
    int64_t d = lt.tm_mday;
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    int64_t yoe = y - era * 400;
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    int64_t days1970 = era * 146097 + doe - 719468;
    int64_t days = days1970 + 25569; // 1899-12-30 is 25569 days before 1970-01-01
    double fraction = (lt.tm_hour * 3600 + lt.tm_min * 60 + lt.tm_sec) / 86400.0;
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

} // namespace cdo
