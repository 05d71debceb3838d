// What the files of the message model share: the header-field helpers
// (MessageHeaders.cpp), the walk over a message's parts (MessageParts.cpp)
// and GMime's parse of a message (MessageParser.cpp). Internal to
// platform/cdo.
#pragma once

#include "platform/cdo/GObjectRef.h"
#include "platform/cdo/MessageModel.h"

#include <gmime/gmime.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cdo {

// --- header fields ---------------------------------------------------------

// `s` without the blanks and line breaks around it.
std::string Trimmed(std::string s);

// The length of the field name that begins `line` ("Name:", the name
// printable ASCII without blanks, which may stand before the colon: a line
// every parser takes for a header field); 0 when the line is no such field.
size_t FieldNameLength(std::string_view line);
bool StartsWithField(std::string_view s);

// The unfolded raw value of the first header named `name`; false when there is none.
bool FirstRawHeader(GMimeObject* owner, const char* name, std::string& value);

// Decodes a header value that went through RepairHeaderText.
std::string DecodeText(const std::string& repaired);

namespace detail {
// An address list (a repaired header value) in display form, parsed by GMime.
std::string GMimeAddressList(const std::string& raw);
// The same for a list of plain items only, without GMime: every item
// "local@domain", "<local@domain>", "Atom Atom <local@domain>" or "\"Quoted
// Name\" <local@domain>" in printable ASCII with single blanks; false (and
// nothing certain in `out`) for any other list.
bool PlainAddressList(const std::string& raw, std::string& out);
// A date text (comments taken out, trimmed) as GMime's date parser reads
// it: seconds since 1970 (UTC); false when it reads none.
bool GMimeDate(const std::string& text, int64_t& unixSeconds);
// The same for a date of the usual form only ("Mon, 1 Jan 2024 10:00:00
// +0100", the day's name optional), without GMime; false for any other text.
bool PlainRfcDate(const std::string& text, int64_t& unixSeconds);
} // namespace detail

// --- parts -----------------------------------------------------------------

bool IsType(GMimeObject* o, const char* type, const char* subtype);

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

// --- parsing ---------------------------------------------------------------

// What GMime makes of a message: the object holding its header fields and
// the root of its MIME structure (both empty when GMime finds no header).
struct TopLevel {
    GObjectRef<GMimeObject> headerOwner;
    GObjectRef<GMimeObject> root;
};

// GMime's parse of the message in `s`, on this thread's parser.
// `startsWithField`: the first line of `s` is a header field.
TopLevel ParseWithGMime(GMimeStream* s, bool startsWithField, GMimeParserOptions* options);

} // namespace cdo
