// The repairs of malformed messages that the parser makes before and after
// GMime reads them, so that a message reads as mail readers show it: line
// ends of a lone CR, Content-Type fields GMime reads unlike mail readers,
// content that follows its header lines without an empty line, multiparts
// whose boundary is never found, and messages whose structure would cost
// far more memory than their size. Internal to platform/cdo.
#pragma once

#include "platform/cdo/MessageInternals.h"
#include "platform/cdo/StreamReader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cdo {

// True when the first line of the content ends with a lone CR (the line
// ends of old Macintosh mailers, which GMime would read as one long header
// line): looked for in its bytes where they lie in memory (`direct`), else
// in its first 4 KiB (up to 1 MiB when no line ends there).
bool StartsWithCrLineEnd(StreamReader& reader, const char* direct);
// `s` with every lone CR made a LF; CR LF pairs stay as they are, but for
// one that ends the last line, which becomes a LF.
std::string WithLfForLoneCr(std::string_view s);

// The line at `from` (no header field) begins the content: no header field
// follows it before the next empty line or boundary-like line.
bool ContentBeginsAt(StreamReader& reader, int64_t from);

// A multipart message with more possible parts than kMaxDashLines, or with
// a part header longer than kMaxHeaderLines, would cost GMime far more
// memory than its size: its header is read, and its body kept whole as one
// opaque part. Nothing (an empty TopLevel) when the message is no multipart
// or attached message (it is then parsed as usual).
TopLevel OpaqueMessage(GMimeStream* content, GMimeParserOptions* options);

// Parses the message again when GMime read one of its header blocks unlike
// mail readers, with those blocks rewritten so that GMime reads them so.
// (Only such a message is read into memory whole.) `read`: what GMime read.
// `dashLines`: the lines of the message that begin with "--"; more of them
// than the parts found account for may be parts GMime lost.
void ReadTypeFieldsAsMailReadersDo(TopLevel& top, GMimeStream* read, bool startsWithField, size_t dashLines,
                                   GMimeParserOptions* options);

// Puts a part for the content of every multipart without a usable boundary
// in its place (outside attached messages, which are kept whole); `root`
// itself may be such a multipart.
void KeepBoundarylessContent(GObjectRef<GMimeObject>& root);

} // namespace cdo
