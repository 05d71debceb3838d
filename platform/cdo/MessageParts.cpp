#include "platform/cdo/MessageInternals.h"
#include "platform/cdo/MimeText.h"
#include "platform/sys/ByteText.h"

#include <algorithm>
#include <cstring>

namespace cdo {
namespace {

GMimeContentType* TypeOf(GMimeObject* o) { return g_mime_object_get_content_type(o); }

} // namespace

bool IsType(GMimeObject* o, const char* type, const char* subtype) {
    GMimeContentType* ct = TypeOf(o);
    return ct && g_mime_content_type_is_type(ct, type, subtype);
}

namespace {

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

// Blank text: ASCII white space, NUL, no-break, zero-width and other Unicode
// spaces (UTF-8).
size_t BlankLength(std::string_view s, size_t i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v' || c == '\0')
        return 1; // (a NUL is no text: the bodies drop it)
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

// Whether a text part holds visible text: its beginning mostly tells.
bool TextShows(GMimeObject* part) {
    bool cut = false;
    const std::string start = PartTextUtf8Prefix(part, 4096, cut);
    if (!OnlyBlanks(start))
        return true;
    return cut && !OnlyBlanks(PartTextUtf8(part));
}

// Whether a HTML part shows text or an image.
bool HtmlShows(GMimeObject* part) {
    bool cut = false;
    const std::string start = PartTextUtf8Prefix(part, 1 << 20, cut);
    return SourceShowsSomething(start) || !OnlyBlanks(HtmlToText(cut ? PartTextUtf8(part) : start));
}

// A body's text without its NUL characters (which show nothing, and would
// end the text where it is read as a C string); the rest is kept.
std::string WithoutNul(std::string text) {
    if (std::memchr(text.data(), '\0', text.size()))
        text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    return text;
}

struct Bodies {
    GMimeObject* text = nullptr;
    GMimeObject* html = nullptr;
    // The text and HTML versions that the alternatives giving these bodies
    // offer: the two forms of one body, never stored apart from it.
    std::vector<GMimeObject*> versions;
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
            // Of each form the last version that shows something, else the
            // last one.
            Bodies alt;
            std::vector<GMimeObject*> textVersions, htmlVersions;
            int n = g_mime_multipart_get_count(mp);
            for (int i = 0; i < n; ++i) {
                Bodies sub;
                SelectBodies(g_mime_multipart_get_part(mp, i), depth + 1, false, sub);
                if (sub.text && (!alt.text || TextShows(sub.text) || !TextShows(alt.text))) {
                    alt.text = sub.text;
                    textVersions = sub.versions;
                }
                if (sub.html && (!alt.html || HtmlShows(sub.html) || !HtmlShows(alt.html))) {
                    alt.html = sub.html;
                    htmlVersions = sub.versions;
                }
            }
            if ((!b.text && alt.text) || (!b.html && alt.html)) {
                for (GMimeObject* v : {alt.text, alt.html})
                    if (v)
                        b.versions.push_back(v);
                b.versions.insert(b.versions.end(), textVersions.begin(), textVersions.end());
                b.versions.insert(b.versions.end(), htmlVersions.begin(), htmlVersions.end());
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

// `place`: that of `o`.
void CollectAttachments(GMimeObject* o, int depth, const Bodies& b, std::vector<Candidate>& out,
                        const std::string& place) {
    if (!o)
        return;
    if (depth > kMaxPartDepth || GMIME_IS_MESSAGE_PART(o)) {
        out.push_back({o, false, place});
        return;
    }
    if (GMIME_IS_MULTIPART(o)) {
        GMimeMultipart* mp = GMIME_MULTIPART(o);
        int n = g_mime_multipart_get_count(mp);
        for (int i = 0; i < n; ++i)
            CollectAttachments(g_mime_multipart_get_part(mp, i), depth + 1, b, out,
                               place.empty() ? std::to_string(i + 1) : place + "." + std::to_string(i + 1));
        return;
    }
    if (o == b.text || o == b.html || IsEmptyHeaderlessPart(o))
        return;
    if (std::find(b.versions.begin(), b.versions.end(), o) != b.versions.end())
        return; // the other form of a shown body
    const bool attachment = IsAttachmentDisposition(o);
    const char* id = g_mime_object_get_content_id(o);
    out.push_back({o, !attachment && id && *id, place});
}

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

bool SameId(std::string_view a, std::string_view b) {
    return a.size() == b.size() && g_ascii_strncasecmp(a.data(), b.data(), a.size()) == 0;
}

GMimeObject* FindContentId(GMimeObject* root, std::string_view cid) {
    return FindPart(root, 0, [cid](GMimeObject* o) {
        const char* id = GMIME_IS_PART(o) ? g_mime_object_get_content_id(o) : nullptr;
        return id && SameId(id, cid);
    });
}

} // namespace

void ParsedMessage::Classify() {
    if (m_classified)
        return;
    m_classified = true;
    if (!root)
        return;
    Bodies b;
    SelectBodies(root.get(), 0, true, b);
    m_text = b.text;
    m_html = b.html;

    std::vector<Candidate> candidates;
    CollectAttachments(root.get(), 0, b, candidates, std::string());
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
    DistinctNames names; // the names in the document, the shown images' among them
    for (GMimeObject* part : m_inline)
        names.Take(SafeAttachmentFileName(Utf8ToWide(PartFileName(part))));
    for (std::string& name : m_names)
        name = names.Take(name); // two parts of one name are stored apart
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
        m_names.push_back(names.Take(SafeAttachmentFileName(Utf8ToWide(stem + ext))));
    }
    m_places.clear();
}

GMimeObject* ParsedMessage::TextPart() {
    Classify();
    if (!m_textChecked) {
        m_textChecked = true;
        // A text version of blank lines beside a HTML version with words
        // would hide the words: the text is then made from the HTML.
        if (m_text && m_html && !TextShows(m_text) && !OnlyBlanks(HtmlToText(CandidateHtml())))
            m_text = nullptr;
    }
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
            m_htmlUtf8 = WithoutNul(PartTextUtf8(m_html));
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
    return text ? WithoutNul(PartTextUtf8(text)) : std::string();
}

GMimeObject* ParsedMessage::FindByContentId(std::string_view cid) {
    return cid.empty() ? nullptr : FindContentId(root.get(), cid);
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

} // namespace cdo
