#include "platform/cdo/MessageRepairs.h"

#include "platform/cdo/BorrowedStream.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace cdo {
namespace {

void Append(GByteArray* out, std::string_view bytes) {
    g_byte_array_append(out, reinterpret_cast<const guint8*>(bytes.data()), static_cast<guint>(bytes.size()));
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
GObjectRef<GMimeObject> PartForBoundarylessContent(GMimeObject* o) {
    if (!GMIME_IS_MULTIPART(o) || g_mime_multipart_get_count(GMIME_MULTIPART(o)) > 0)
        return {};
    const char* prologue = g_mime_multipart_get_prologue(GMIME_MULTIPART(o));
    if (!prologue || std::string_view(prologue).find_first_not_of(" \t\r\n") == std::string_view::npos)
        return {};
    GMimeContentEncoding encoding = GMIME_CONTENT_ENCODING_DEFAULT;
    if (const char* cte = g_mime_object_get_header(o, "Content-Transfer-Encoding"))
        encoding = g_mime_content_encoding_from_string(cte);
    const auto w = AdoptRef(g_mime_data_wrapper_new_with_stream(OwnedBytes(prologue).get(), encoding));
    auto part = AdoptRef(g_mime_part_new_with_type("application", "octet-stream"));
    g_mime_part_set_content(part.get(), w.get());
    if (LooksLikeText(PartContent(GMIME_OBJECT(part.get())))) {
        auto text = AdoptRef(g_mime_text_part_new_with_subtype("plain"));
        g_mime_part_set_content(GMIME_PART(text.get()), g_mime_part_get_content(part.get()));
        if (const char* charset = g_mime_object_get_content_type_parameter(o, "charset"))
            g_mime_object_set_content_type_parameter(GMIME_OBJECT(text.get()), "charset", charset);
        return AdoptRef(GMIME_OBJECT(text.release()));
    }
    return AdoptRef(GMIME_OBJECT(part.release()));
}

// Puts a part for the content of every child multipart of `mp` without a
// usable boundary in its place.
void KeepBoundarylessChildren(GMimeMultipart* mp, int depth) {
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) {
        GMimeObject* child = g_mime_multipart_get_part(mp, i);
        if (!GMIME_IS_MULTIPART(child) || depth + 1 > kMaxPartDepth)
            continue;
        if (g_mime_multipart_get_count(GMIME_MULTIPART(child)) == 0) {
            if (const auto part = PartForBoundarylessContent(child))
                AdoptRef(g_mime_multipart_replace(mp, i, part.get())); // the multipart's reference to the child
        } else {
            KeepBoundarylessChildren(GMIME_MULTIPART(child), depth + 1); // a child with parts is never replaced
        }
    }
}

} // namespace

bool StartsWithCrLineEnd(StreamReader& reader, const char* direct) {
    if (direct)
        return HasCrLineEnds(std::string_view(direct, static_cast<size_t>(std::min<int64_t>(reader.Size(), 1 << 20))));
    std::string head = reader.Range(0, 1 << 12);
    if (head.find_first_of("\r\n") == std::string::npos)
        head = reader.Range(0, 1 << 20);
    return HasCrLineEnds(head);
}

std::string WithLfForLoneCr(std::string_view s) {
    std::string out(s);
    size_t n = out.size();
    // A CR LF that ends the last line (a mailbox writer's line feed added
    // after the message's own CR) ends it as a LF: GMime takes the line end
    // before a boundary line to be as long as the boundary line's own, and
    // would cut the byte before a closing boundary that ends in CR LF.
    if (n >= 2 && out[n - 2] == '\r' && out[n - 1] == '\n')
        out.resize(--n);
    for (size_t i = 0; i < n; ++i)
        if (out[i] == '\r' && (i + 1 == n || out[i + 1] != '\n'))
            out[i] = '\n';
    return out;
}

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

TopLevel OpaqueMessage(GMimeStream* content, GMimeParserOptions* options) {
    StreamReader reader(content);
    const int64_t size = reader.Size();
    int64_t blank = reader.Find(0, "\n\n");
    int64_t blankCrLf = reader.Find(0, "\n\r\n");
    int64_t headerEnd = std::min(blank < 0 ? size : blank + 2, blankCrLf < 0 ? size : blankCrLf + 3);
    std::string first = reader.Range(0, std::min<int64_t>(size, 4096));
    const auto header =
        AdoptRef(g_mime_stream_substream(content, content->bound_start, content->bound_start + headerEnd));
    TopLevel top = ParseWithGMime(header.get(), StartsWithField(first), options);
    if (!top.root || !(GMIME_IS_MULTIPART(top.root.get()) || GMIME_IS_MESSAGE_PART(top.root.get())))
        return TopLevel();
    const auto w =
        AdoptRef(g_mime_data_wrapper_new_with_stream(Tail(content, headerEnd).get(), GMIME_CONTENT_ENCODING_DEFAULT));
    GMimePart* part = g_mime_part_new_with_type("application", "octet-stream");
    g_mime_part_set_content(part, w.get());
    top.root.reset(GMIME_OBJECT(part));
    return top;
}

void ReadTypeFieldsAsMailReadersDo(TopLevel& top, GMimeStream* read, bool startsWithField, size_t dashLines,
                                   GMimeParserOptions* options) {
    std::vector<TypeFieldFix> fixes;
    PartsSeen seen;
    FindTypeFieldFixes(top.root.get(), 0, fixes, seen);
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
    const auto stream = AdoptRef(g_mime_stream_mem_new_with_byte_array(copy)); // owns copy
    TopLevel again = ParseWithGMime(stream.get(), startsWithField, options);
    if (again.headerOwner)
        top = std::move(again);
}

void KeepBoundarylessContent(GObjectRef<GMimeObject>& root) {
    GMimeObject* o = root.get();
    if (!o || !GMIME_IS_MULTIPART(o))
        return;
    if (g_mime_multipart_get_count(GMIME_MULTIPART(o)) == 0) {
        if (auto part = PartForBoundarylessContent(o))
            root = std::move(part);
        return;
    }
    KeepBoundarylessChildren(GMIME_MULTIPART(o), 0);
}

} // namespace cdo
