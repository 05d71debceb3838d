// The loaded message behind IMessage and the preview renderer: the GMime
// message, its header fields read the way the program shows them, and
// the split of its parts into shown bodies, inline resources and
// attachments. Internal to platform/cdo.
#pragma once

#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/GObjectRef.h"

#include <gmime/gmime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cdo {

// Parts nested deeper than this are not looked into: such a part counts
// as one opaque attachment.
constexpr int kMaxPartDepth = 64;
// A multipart message with more lines beginning with "--" than this (each
// could start a part), or with a longer run of header lines in its body,
// keeps its body as one opaque attachment; a longer header block keeps
// only its first kMaxHeaderLines lines.
constexpr size_t kMaxDashLines = 20000;
constexpr size_t kMaxHeaderLines = 10000;

// A message file up to this size is read into memory whole when it is
// parsed; a larger one is read through the file as its parts are needed.
constexpr uint64_t kReadWholeBytes = 4u << 20;

struct ParsedMessage {
    ParsedMessage() = default;
    ParsedMessage(const ParsedMessage&) = delete;
    ParsedMessage& operator=(const ParsedMessage&) = delete;
    ~ParsedMessage();

    // The message's MIME structure; null only for a message without content.
    GObjectRef<GMimeObject> root;
    // The object whose header list holds the message's own header fields
    // (the root itself, or GMime's message object); null when it has none.
    // Of the fields it holds only those the object reads (the first Subject,
    // From, To, Cc, Bcc, Date and Received, every Content- field): a reader
    // of another field must add its name to kReadFields.
    GObjectRef<GMimeObject> headerOwner;

    // Header fields, UTF-8. Empty when absent.
    std::string Subject() const;
    std::string Addresses(const char* headerName) const;
    // Automation dates in local time; 0.0 when absent or unreadable.
    double SentOn() const;
    double ReceivedTime() const;

    // Bodies and attachments (worked out on first use). Of the versions an
    // alternative offers, the last of each form that shows something is the
    // body (the last one when none does); a text version without visible
    // text is no body beside a HTML version whose text has words.
    GMimeObject* TextPart();
    // A HTML version without visible text or images is no body when the
    // message has a text body (it would hide the text).
    GMimeObject* HtmlPart();
    // The attachments in the order IMessage::Attachments gives them, and
    // the name of each (UTF-8), as that call describes. (The names are
    // made only when asked for: a count needs none.)
    const std::vector<GMimeObject*>& AttachmentParts();
    const std::vector<std::string>& AttachmentNames();
    // The parts the HTML body shows through its cid: references, which
    // AttachmentParts leaves out, in reading order (every part of a shared
    // Content-ID).
    const std::vector<GMimeObject*>& InlineParts();
    // The HTML body decoded to UTF-8 ("" when none), without NUL characters;
    // kept after the first call.
    const std::string& HtmlUtf8();
    // The same, handed over: a later HtmlUtf8 decodes the body again.
    std::string TakeHtmlUtf8();
    // The text body decoded to UTF-8 ("" when none), without NUL characters.
    std::string TextUtf8();
    // The part whose Content-ID is `cid` (without angle brackets), outside
    // attached messages; null when none.
    GMimeObject* FindByContentId(std::string_view cid);

private:
    void Classify();
    // Puts the attachments Classify found in their order, without the
    // nameless ones that have no content (once); then names them (once).
    void OrderAttachments();
    void MakeNames();
    // The first header of that name, unfolded and ready for GMime's decoder.
    bool RepairedHeader(const char* name, std::string& value) const;
    // The charset of the message's first text part ("" when none or unusable).
    std::string BodyCharset() const;

    bool m_classified = false;
    bool m_textChecked = false;
    GMimeObject* m_text = nullptr;
    GMimeObject* m_html = nullptr;
    std::vector<GMimeObject*> m_attachments;
    std::vector<std::string>
        m_places; // until the names are made: "1.2", of each part (once ordered: of each nameless one)
    bool m_ordered = false;
    size_t m_namedCount = 0; // once ordered: the first m_namedCount parts have names of their own
    bool m_namesMade = false;
    std::vector<std::string> m_names; // once ordered: their names; once made: every part's name
    std::vector<GMimeObject*> m_inline;
    // The HTML part found, decoded (before the test for visible content).
    const std::string& CandidateHtml();

    bool m_htmlChecked = false;
    bool m_htmlDecoded = false;
    std::string m_htmlUtf8;
};

// Parses the message of a source. What stands before the header block is
// skipped (MessageHeaderStart: a UTF-8 byte-order mark, lines that are
// empty or hold only blanks, a first "From " line); bytes that
// hold no header become the text body of a message without header fields.
// Its header lines are read into memory; its parts' contents stay in the
// source. Never returns null; raises ComError when the source cannot be
// read at all.
std::shared_ptr<ParsedMessage> ParseMessage(const MessageSource& source);

// A GMime stream over the whole source (one reference, owned by the
// caller); null when there is none.
GMimeStream* NewSourceStream(const MessageSource& source);

// The parser options every parse uses (fallback charsets, loose modes).
GMimeParserOptions* MessageParserOptions();

// The decoded content of a part (transfer encoding undone); for an attached
// message or an opaque part, its bytes as they stand.
std::string PartContent(GMimeObject* part);
// A text part's content decoded from its charset to UTF-8.
std::string PartTextUtf8(GMimeObject* part);
// The same for no more than the first `limit` bytes of its decoded content
// (never a character cut in two); `cut` says whether there was more.
std::string PartTextUtf8Prefix(GMimeObject* part, size_t limit, bool& cut);
// The file name of a part (Content-Disposition filename, else Content-Type name), UTF-8.
std::string PartFileName(GMimeObject* part);

// The cid: references of a HTML text, percent-decoded, in order.
std::vector<std::string> CidReferences(std::string_view html);

// Text made from a HTML document (UTF-8 in and out, CR LF line ends).
// Every character of the document's text is kept; raises std::bad_alloc
// when memory runs out on the way (never gives a part of the text). The
// second form lets go of the document once the parser has read it in.
std::string HtmlToText(std::string_view htmlUtf8);
std::string HtmlToText(std::string&& htmlUtf8);

// Days since 30 December 1899 in local time, the time of day as the fraction.
double AutomationDateFromUnix(int64_t unixSeconds);

} // namespace cdo
