// Text helpers of the message object: turning message bytes in a declared
// (or missing, unknown, wrong) charset into UTF-8, repairing encoded words
// that GMime would decode badly, and line-end handling. Internal to
// platform/cdo; GMime must be initialised before use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cdo::detail {

bool IsValidUtf8(std::string_view bytes);
bool IsAscii(std::string_view bytes);

// Converts bytes in `charset` to UTF-8. Never fails and never drops a byte:
// a missing or unknown charset is guessed (UTF-8 when the bytes are valid
// UTF-8, else Windows-1252); a byte that does not convert is taken as
// Windows-1252; ISO-8859-1 and US-ASCII labels on Windows-1252 bytes are
// read as Windows-1252.
std::string ToUtf8(std::string_view bytes, const char* charset);
// The same, taking the bytes: UTF-8 text comes back without a copy.
std::string ToUtf8(std::string&& bytes, const char* charset);

// The charset a HTML document names in a <meta> of its first bytes, or "".
std::string SniffHtmlCharset(std::string_view html);

// Makes a raw header value safe for GMime's decoder: every run of RFC 2047
// encoded words that GMime would mangle (unknown charset, bytes invalid in
// the charset, base64 without padding, raw 8-bit bytes inside) is
// re-encoded as UTF-8 base64 words, and unencoded 8-bit text that is not
// UTF-8 is converted from `fallbackCharset` when one is given. The value
// as it is when nothing needs repair.
std::string RepairHeaderText(std::string_view raw, const char* fallbackCharset = nullptr);

// Decodes uuencoded text: the lines between the first "begin" line and the
// "end" line, each as long as its length character says (a line whose
// trailing blanks were stripped on the way is taken as padded with them).
// Text without a "begin" line is returned as it stands.
std::string Uudecode(std::string_view text);

// Every line end (CR LF, lone LF, lone CR) becomes CR LF.
std::string ToCrLf(std::string_view text);
// The same, taking the text: text with CR LF line ends only comes back without a copy.
std::string ToCrLf(std::string&& text);

} // namespace cdo::detail
