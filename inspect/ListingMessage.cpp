#include "inspect/ListingMessage.h"

#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"

#include <algorithm>
#include <string_view>
#include <new>

namespace {

// A buffer that grew beyond this for a large message is not kept for the next.
constexpr size_t kKeptBuffer = 1024 * 1024;

// Fills the empty fields of an IMM message's summary from its own header
// lines.
void FillFromRawHeaders(MessageSummary& summary, std::string_view bytes) {
    if (summary.m_strFrom.empty())
        summary.m_strFrom = MailboxFile::RawHeaderFrom(bytes.data(), bytes.size());
    if (summary.m_strSubject.empty())
        summary.m_strSubject = MailboxFile::RawHeaderSubject(bytes.data(), bytes.size());
    if (summary.m_strTo.empty())
        summary.m_strTo = MailboxFile::RawHeaderTo(bytes.data(), bytes.size());
}

// The bytes up to and including the empty line that ends the message's
// header block (line breaks before the block are passed over); the whole
// message when no empty line ends it.
size_t HeaderBlockLength(std::string_view bytes) {
    size_t at = bytes.find_first_not_of("\r\n");
    if (at == std::string_view::npos)
        return bytes.size();
    while (at < bytes.size()) {
        const size_t lf = bytes.find('\n', at);
        if (lf == std::string_view::npos)
            return bytes.size();
        const size_t next = lf + 1;
        if (next < bytes.size() && bytes[next] == '\n')
            return next + 1;
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n')
            return next + 2;
        at = next;
    }
    return bytes.size();
}

} // namespace

uint64_t ReadAheadCost(uint64_t length, bool isImm) {
    return (isImm ? 2 * length : std::min<uint64_t>(length, 64 * 1024)) + 4096;
}

ListingMessageReader::ListingMessageReader(ReadOnlyFile& file, bool isImm)
    : m_file(file), m_isImm(isImm), m_refs(std::make_shared<MailboxFile>()) {}

ListingMessageReader::~ListingMessageReader() = default;

ReadAhead ListingMessageReader::Read(uint64_t start, uint64_t length) {
    ReadAhead out;
    if (!m_isImm) {
        // A mailbox that can no longer be read at all ends the listing;
        // a range cut short by a file that got shorter is read as far
        // as it goes.
        char first;
        if (m_file.ReadAt(start, &first, length > 0 ? 1 : 0) < 0) {
            out.failure = ReadAhead::kUnreadable;
            return out;
        }
        try {
            ReadMessageSummaryFrom(cdo::MessageSource::FromFile(m_file.Fd(), start, length), false, m_refList,
                                   out.summary);
        } catch (const std::bad_alloc&) {
            out.failure = ReadAhead::kTooLarge;
        } catch (const std::exception&) {
            out.summary = MessageSummary();
        }
        return out;
    }
    if (m_spanLength && start >= m_spanStart && length <= m_spanLength && start - m_spanStart <= m_spanLength - length)
        return ReadImm(m_span, std::string_view(m_span->data() + (start - m_spanStart), static_cast<size_t>(length)));
    // The message's bytes go into this reader's buffer, kept from one
    // message to the next unless a message parsed from it is still alive.
    if (!m_bytes || m_bytes.use_count() > 1 || m_bytes->capacity() > kKeptBuffer)
        m_bytes = std::make_shared<std::string>();
    const std::shared_ptr<std::string> bytes = m_bytes;
    try {
        // The message's bytes as they stand; a file that got shorter since
        // it was indexed gives zero bytes for the missing part.
        bytes->resize(static_cast<size_t>(length));
        const int64_t got = length > 0 ? m_file.ReadAt(start, &(*bytes)[0], length) : 0;
        if (got < 0) {
            out.failure = ReadAhead::kUnreadable;
            return out;
        }
        if (static_cast<uint64_t>(got) < length)
            std::fill(bytes->begin() + got, bytes->end(), '\0');
    } catch (const std::bad_alloc&) {
        m_bytes.reset();
        out.failure = ReadAhead::kTooLarge;
        return out;
    }
    return ReadImm(bytes, *bytes);
}

ReadAhead ListingMessageReader::ReadImm(const std::shared_ptr<std::string>& owner, std::string_view bytes) {
    ReadAhead out;
    try {
        m_refs->CollectImFilePaths(bytes.data(), bytes.size(), m_refList);
        // An IMM message's row needs its header alone (its attachment mark
        // comes from its references): the body's parts are not parsed.
        ReadMessageSummaryFrom(cdo::MessageSource::FromBytes(owner, bytes.data(), HeaderBlockLength(bytes)), true,
                               m_refList, out.summary);
        FillFromRawHeaders(out.summary, bytes);
    } catch (const std::bad_alloc&) {
        out = ReadAhead();
        out.failure = ReadAhead::kTooLarge;
    }
    m_refList.clear();
    return out;
}

ReadAhead ListingMessageReader::ReadRow(uint64_t start, uint64_t length) {
    ReadAhead out = Read(start, length);
    if (out.failure == ReadAhead::kTooLarge)
        out = ReadRawHeader(start, length);
    return out;
}

ReadAhead ListingMessageReader::ReadRawHeader(uint64_t start, uint64_t length) {
    ReadAhead out;
    std::string bytes(static_cast<size_t>(std::min(length, kRawHeaderBytes)), '\0');
    const int64_t got = bytes.empty() ? 0 : m_file.ReadAt(start, &bytes[0], bytes.size());
    if (got < 0) {
        out.failure = ReadAhead::kUnreadable;
        return out;
    }
    bytes.resize(static_cast<size_t>(got));
    bytes.resize(HeaderBlockLength(bytes));
    FillFromRawHeaders(out.summary, bytes);
    return out;
}

void ListingMessageReader::ReadSpanAhead(uint64_t start, uint64_t length) {
    m_spanLength = 0;
    if (!m_isImm || length == 0 || length > kMaxSpan)
        return;
    try {
        if (!m_span || m_span.use_count() > 1)
            m_span = std::make_shared<std::string>();
        m_span->resize(static_cast<size_t>(length));
        // What is missing from a file that got shorter reads as zero bytes,
        // as it does message by message; a file that cannot be read is
        // left to the messages' own reads.
        const int64_t got = m_file.ReadAt(start, &(*m_span)[0], length);
        if (got < 0)
            return;
        if (static_cast<uint64_t>(got) < length)
            std::fill(m_span->begin() + got, m_span->end(), '\0');
        m_spanStart = start;
        m_spanLength = length;
    } catch (const std::bad_alloc&) {
        m_span.reset();
    }
}
