#include "platform/cdo/MessageInternals.h"

#include "platform/cdo/BorrowedStream.h"
#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/JoinedStream.h"
#include "platform/cdo/MessageRepairs.h"
#include "platform/cdo/StreamReader.h"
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
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace cdo {
namespace {

GMimeParserOptions* g_options = nullptr;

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

// The GMime parser of this thread, used for every message it reads: a new
// parser allocates and clears a buffer of several kilobytes. Between two
// messages it holds an empty stream of its own, not the last message.
class ThreadParser {
public:
    ThreadParser()
        : m_idle(AdoptRef(g_mime_stream_mem_new())), m_parser(AdoptRef(g_mime_parser_new_with_stream(m_idle.get()))) {}
    GMimeParser* Start(GMimeStream* s) {
        g_mime_parser_init_with_stream(m_parser.get(), s);
        return m_parser.get();
    }
    void Finish() { g_mime_parser_init_with_stream(m_parser.get(), m_idle.get()); }

private:
    GObjectRef<GMimeStream> m_idle;
    GObjectRef<GMimeParser> m_parser; // let go of first: it holds m_idle
};

} // namespace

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
        top.root = AdoptRef(g_mime_parser_construct_part(p, options));
        if (top.root) {
            top.headerOwner = NewRef(top.root.get());
        } else {
            g_mime_stream_reset(s);
            p = parser.Start(s);
        }
    }
    if (!top.root) {
        if (GMimeMessage* m = g_mime_parser_construct_message(p, options)) {
            top.headerOwner = AdoptRef(GMIME_OBJECT(m));
            top.root = NewRef(g_mime_message_get_mime_part(m));
        }
    }
    parser.Finish();
    return top;
}

namespace {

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

// A message without header fields: its bytes are its text body.
GObjectRef<GMimeObject> HeaderlessRoot(GMimeStream* content) {
    if (g_mime_stream_length(content) <= 0)
        return {};
    const auto w =
        AdoptRef(g_mime_data_wrapper_new_with_stream(Tail(content, 0).get(), GMIME_CONTENT_ENCODING_DEFAULT));
    GMimeTextPart* part = g_mime_text_part_new();
    g_mime_part_set_content(GMIME_PART(part), w.get());
    return AdoptRef(GMIME_OBJECT(part));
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

ParsedMessage::~ParsedMessage() = default;

namespace {

constexpr int64_t kJoinedCopyBytes = 4096;

// Parses the content of a message (from its first header line on) into
// `parsed`. `direct`: the content's bytes when they lie in memory in one piece.
void ParseContent(GMimeStream* source, const char* direct, ParsedMessage& parsed) {
    GMimeParserOptions* options = MessageParserOptions();
    auto content = NewRef(source);

    // GMime builds an object for every header line and every part: a message
    // made of them would take many times its size in memory. The header
    // block keeps its first kMaxHeaderLines lines.
    StreamReader contentReader(content.get(), direct);
    MessageShape shape = ScanShape(contentReader);
    if (shape.headerCut > 0) {
        std::string kept = contentReader.Range(0, static_cast<int64_t>(shape.headerCut));
        kept.push_back('\n');
        content = Joined(OwnedBytes(kept).get(), Tail(content.get(), static_cast<int64_t>(shape.bodyStart)).get());
        direct = nullptr;
    }
    StreamReader cappedReader(content.get(), direct);
    std::string firstLine = cappedReader.Range(0, 4096);

    // What GMime reads: the content with only the header fields that are
    // read. The header lines are taken in; the rest stays where it is.
    const bool startsWithField = StartsWithField(firstLine);
    GObjectRef<GMimeStream> reduced;
    if (startsWithField) {
        std::string header;
        int64_t stop = ReadFieldLines(cappedReader, header);
        const int64_t rest = cappedReader.Size() - stop;
        if (direct && rest <= kJoinedCopyBytes) {
            // A short rest (a header block read alone, a short body) is
            // copied after the fields: one stream instead of three.
            header.append(direct + stop, static_cast<size_t>(rest));
            reduced = OwnedBytes(header);
        } else {
            reduced = Joined(OwnedBytes(header).get(), Tail(content.get(), stop).get());
        }
    } else {
        reduced = NewRef(content.get());
    }

    TopLevel top;
    const bool nonEmpty = g_mime_stream_length(reduced.get()) > 0;
    if (nonEmpty && (shape.dashLines > kMaxDashLines || shape.longestFieldRun > kMaxHeaderLines))
        top = OpaqueMessage(reduced.get(), options);
    if (!top.headerOwner && nonEmpty) {
        g_mime_stream_reset(reduced.get());
        top = ParseWithGMime(reduced.get(), startsWithField, options);
        ReadTypeFieldsAsMailReadersDo(top, reduced.get(), startsWithField, shape.dashLines, options);
    }
    reduced.reset();
    KeepBoundarylessContent(top.root);
    parsed.root = top.headerOwner ? std::move(top.root) : HeaderlessRoot(content.get());
    parsed.headerOwner = std::move(top.headerOwner);
}

} // namespace

GMimeStream* NewSourceStream(const MessageSource& source) {
    if (source.Owner()) {
        if (source.Length() > G_MAXUINT)
            return nullptr; // more than a memory stream can span
        return BorrowedStream(source.Owner(), source.Data(), static_cast<size_t>(source.Length())).release();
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
    const auto whole = AdoptRef(NewSourceStream(source));
    if (!whole)
        throw ComError(E_FAIL, "the message cannot be read");
    const char* direct = source.Owner() ? source.Data() : nullptr;
    StreamReader wholeReader(whole.get(), direct);

    // A UTF-8 byte-order mark, lines that are empty or hold only blanks and
    // a first "From " line go.
    const int64_t start =
        MessageHeaderStart([&wholeReader](int64_t pos, char* buf, size_t n) { return wholeReader.ReadAt(pos, buf, n); },
                           wholeReader.Size());
    auto content = Tail(whole.get(), start);
    direct = direct ? direct + start : nullptr;

    // Lines that end with a lone CR are read as lines, as with LF and CR LF.
    // (Such a message is read into memory whole.)
    StreamReader contentReader(content.get(), direct);
    if (StartsWithCrLineEnd(contentReader, direct)) {
        auto converted = std::make_shared<std::string>(WithLfForLoneCr(contentReader.Range(0, contentReader.Size())));
        content = BorrowedStream(converted, converted->data(), converted->size());
        direct = converted->data();
    }
    ParseContent(content.get(), direct, *parsed);
    return parsed;
}

} // namespace cdo
