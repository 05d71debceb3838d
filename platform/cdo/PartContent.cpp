/*
 * Gets a MIME part's content and file name out of GMime, as bytes or as UTF-8. PartContent gives
 * the decoded bytes of a leaf part, the written-out inner message of a message part, or the
 * written-out object for anything else; uuencoded content is decoded by detail::Uudecode, not by
 * GMime. PartTextUtf8Prefix reads no more than a byte limit through GMime's decoding filters and
 * drops a UTF-8 sequence the limit cut in two. It then converts by the part's charset or, for HTML
 * that names none, by the charset its meta names. PartFileName tries repaired, then plain,
 * Content-Disposition filename, then Content-Type name.
 */
#include "platform/cdo/MessageInternals.h"
#include "platform/cdo/MimeText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace cdo {

std::string PartContent(GMimeObject* part) {
    std::string out;
    if (!part)
        return out;
    auto mem = AdoptRef(g_mime_stream_mem_new());
    bool uuencoded = false;
    if (GMIME_IS_PART(part)) {
        if (GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(part))) {
            // GMime's uudecoder reads a line that lost its trailing blanks
            // short and shifts every later byte: the encoded bytes are
            // decoded here, line by line.
            GMimeStream* encoded = g_mime_data_wrapper_get_stream(content);
            // Only a part whose wrapper has a stream and says uuencode takes this path. The stream
            // is reset before copying so an earlier read does not shorten the copy, and reset
            // after so later readers start at its beginning.
            uuencoded = encoded && g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_UUENCODE;
            if (uuencoded) {
                g_mime_stream_reset(encoded);
                g_mime_stream_write_to_stream(encoded, mem.get());
                g_mime_stream_reset(encoded);
            } else {
                g_mime_data_wrapper_write_to_stream(content, mem.get());
            }
        }
    } else if (GMIME_IS_MESSAGE_PART(part)) {
        if (GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(part)))
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, mem.get());
    } else {
        g_mime_object_write_to_stream(part, nullptr, mem.get());
    }
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
    if (bytes && bytes->len)
        out.assign(reinterpret_cast<const char*>(bytes->data), bytes->len);
    // out already holds a copy of the bytes, so the memory stream can go before decoding.
    mem.reset();
    return uuencoded ? detail::Uudecode(out) : out;
}

namespace {

std::string TextUtf8Of(GMimeObject* part, std::string&& bytes) {
    const char* charset = g_mime_object_get_content_type_parameter(part, "charset");
    std::string sniffed;
    // Only HTML whose charset parameter is missing or empty is sniffed. sniffed lives to the end
    // of the function, so the pointer taken from it stays valid through ToUtf8.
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
    // Bytes ending E2 82: back 1 is a continuation byte, back 2 is a lead needing 3 > 2, so the
    // length is n-2. Ending E2 82 AC gives need 3 at back 3, so it is n. An ASCII last byte gives
    // n.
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
    // With SIZE_MAX as the limit nothing is ever cut, so cut is not read.
    bool cut = false;
    return PartTextUtf8Prefix(part, SIZE_MAX, cut);
}

std::string PartTextUtf8Prefix(GMimeObject* part, size_t limit, bool& cut) {
    cut = false;
    std::string bytes;
    GMimeDataWrapper* content = GMIME_IS_PART(part) ? g_mime_part_get_content(GMIME_PART(part)) : nullptr;
    GMimeStream* raw = content ? g_mime_data_wrapper_get_stream(content) : nullptr;
    // Parts with no stream, and uuencoded ones, are read whole by PartContent and trimmed after.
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
    const auto source = AdoptRef(g_mime_stream_substream(raw, raw->bound_start, raw->bound_end));
    const auto decoded = AdoptRef(g_mime_stream_filter_new(source.get()));
    const GMimeContentEncoding encoding = g_mime_data_wrapper_get_encoding(content);
    // Other encodings pass through the filter stream undecoded.
    if (encoding == GMIME_CONTENT_ENCODING_BASE64 || encoding == GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE) {
        const auto filter = AdoptRef(g_mime_filter_basic_new(encoding, FALSE));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(decoded.get()), filter.get());
    }
    // Room for the content as it stands (decoding never makes it longer),
    // so the bytes are read into place without growing the buffer.
    const int64_t rawLength = g_mime_stream_length(source.get());
    // One byte past the limit is room enough to show that more followed. Example: limit 10, raw
    // length 100 gives 11 bytes. With no limit, limit+1 is never formed, so it cannot wrap to 0.
    // 4096 is used when the length is unknown.
    bytes.resize(std::min<size_t>(limit == SIZE_MAX ? limit : limit + 1,
                                  rawLength > 0 ? static_cast<size_t>(rawLength) + 1 : size_t(4096)));
    size_t got = 0;
    for (;;) {
        // A full buffer past the limit means it is cut. Otherwise the buffer doubles, up to
        // limit+1.
        if (got == bytes.size()) {
            if (bytes.size() > limit)
                break;
            bytes.resize(std::min(limit == SIZE_MAX ? limit : limit + 1, bytes.size() * 2));
        }
        ssize_t n = g_mime_stream_read(decoded.get(), &bytes[got], bytes.size() - got);
        // 0 is the end, and a negative count is an error. Either way, what was read so far is
        // kept.
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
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
    // A raw value with no "=?" has no encoded words to repair. The empty result sends the caller
    // to GMime's own parameter.
    if (!raw || !std::strstr(raw, "=?"))
        return std::string();
    // The unfolded value is repaired, then parsed again with the message parser's options.
    std::string value = detail::RepairHeaderText(TakeGString(g_mime_utils_header_unfold(raw)));
    std::string result;
    if (g_ascii_strcasecmp(headerName, "Content-Disposition") == 0) {
        if (const auto d = AdoptRef(g_mime_content_disposition_parse(MessageParserOptions(), value.c_str()))) {
            const char* v = g_mime_content_disposition_get_parameter(d.get(), parameter);
            result = v ? v : "";
        }
    } else if (const auto t = AdoptRef(g_mime_content_type_parse(MessageParserOptions(), value.c_str()))) {
        const char* v = g_mime_content_type_get_parameter(t.get(), parameter);
        result = v ? v : "";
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
    // With no charset given, ToUtf8 guesses; the text here is not valid UTF-8, so it is read as
    // Windows-1252.
    if (!detail::IsValidUtf8(text))
        text = detail::ToUtf8(text, nullptr);
    return text;
}

} // namespace cdo
