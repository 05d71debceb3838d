/*
 * Turns the frames exchanged with parser processes into bytes and back: integers little-endian,
 * texts as a 32-bit count then 32-bit characters, byte strings as a count then the bytes. A
 * request is a list of mailbox ranges (start, length). An answer is a status byte, followed only
 * for a summary by the attachment mark and the To, From, Subject and date texts. Cursor reads
 * fields in turn and fails, instead of reading past the end, when too few bytes are left.
 * SplitIntoRuns cuts the mailbox into the runs handed to processes, and MaxAnswerLength and
 * SilenceSeconds bound how large an answer may be and how long to wait for one.
 */
#include "inspect/ParseProtocol.h"

#include "mailbox/MailboxFile.h"

#include <algorithm>
#include <cstring>

namespace parsewire {

// Texts are copied as raw wchar_t memory on little-endian hosts, which matches the wire form only
// when wchar_t is 4 bytes.
static_assert(sizeof(wchar_t) == 4, "texts travel as 32-bit characters");

namespace {
constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;
} // namespace

void PutU32(std::string& out, uint32_t v) {
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

void PutU64(std::string& out, uint64_t v) {
    for (int b = 0; b < 8; ++b)
        out.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
}

void PutText(std::string& out, const std::wstring& text) {
    PutU32(out, static_cast<uint32_t>(text.size()));
    if (kLittleEndian) {
        // On a little-endian host each wchar_t already lies in memory as its wire bytes, so the
        // whole text is appended in one step.
        out.append(reinterpret_cast<const char*>(text.data()), 4 * text.size());
        return;
    }
    for (wchar_t c : text)
        PutU32(out, static_cast<uint32_t>(c));
}

void PutBytes(std::string& out, const std::string& bytes) {
    PutU32(out, static_cast<uint32_t>(bytes.size()));
    out += bytes;
}

bool Cursor::U8(uint8_t& v) {
    if (m_left < 1)
        return false;
    v = static_cast<uint8_t>(*m_at);
    Skip(1);
    return true;
}

bool Cursor::U32(uint32_t& v) {
    if (m_left < 4)
        return false;
    v = 0;
    for (int b = 0; b < 4; ++b)
        v |= uint32_t(static_cast<uint8_t>(m_at[b])) << (8 * b);
    Skip(4);
    return true;
}

bool Cursor::U64(uint64_t& v) {
    if (m_left < 8)
        return false;
    v = 0;
    for (int b = 0; b < 8; ++b)
        v |= uint64_t(static_cast<uint8_t>(m_at[b])) << (8 * b);
    Skip(8);
    return true;
}

bool Cursor::Text(std::wstring& text) {
    uint32_t count;
    // Comparing against m_left / 4 rather than 4 * count keeps a huge count from overflowing; a
    // count of 3 with 8 bytes left is rejected.
    if (!U32(count) || count > m_left / 4)
        return false;
    text.resize(count);
    if (kLittleEndian) {
        if (count)
            std::memcpy(&text[0], m_at, 4 * size_t(count));
        Skip(4 * size_t(count));
        return true;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t c = 0;
        for (int b = 0; b < 4; ++b)
            c |= uint32_t(static_cast<uint8_t>(m_at[b])) << (8 * b);
        text[i] = static_cast<wchar_t>(c);
        Skip(4);
    }
    return true;
}

bool Cursor::Bytes(std::string& bytes) {
    const char* at;
    uint32_t count;
    if (!BytesAt(at, count))
        return false;
    bytes.assign(at, count);
    return true;
}

bool Cursor::BytesAt(const char*& at, uint32_t& count) {
    // The pointer returned points into the frame and is valid only while the frame lives.
    if (!U32(count) || count > m_left)
        return false;
    at = m_at;
    Skip(count);
    return true;
}

std::string EncodeRanges(const std::vector<Range>& ranges) {
    std::string out;
    out.reserve(4 + 16 * ranges.size());
    PutU32(out, static_cast<uint32_t>(ranges.size()));
    for (const Range& r : ranges) {
        PutU64(out, r.start);
        PutU64(out, r.length);
    }
    return out;
}

bool DecodeRanges(const std::string& frame, std::vector<Range>& ranges) {
    Cursor in(frame);
    uint32_t count;
    // The count is checked against the 16 bytes each range takes before resize, so a corrupt count
    // cannot cause a huge allocation.
    if (!in.U32(count) || count > in.Left() / 16)
        return false;
    ranges.resize(count);
    for (Range& r : ranges)
        if (!in.U64(r.start) || !in.U64(r.length))
            return false;
    // Bytes left over after the last range make the frame invalid.
    return in.Left() == 0;
}

std::string OutOfMemoryAnswer() { return std::string(1, static_cast<char>(kAnswerNoMemory)); }

bool IsOutOfMemoryAnswer(const std::string& frame) {
    return frame.size() == 1 && static_cast<uint8_t>(frame[0]) == kAnswerNoMemory;
}

std::string EncodeAnswer(const ReadAhead& message) {
    std::string out;
    // Unreadable and too-large messages send only a status byte; too large reuses the
    // out-of-memory frame.
    if (message.failure == ReadAhead::kUnreadable) {
        out.push_back(static_cast<char>(kAnswerUnreadable));
        return out;
    }
    if (message.failure == ReadAhead::kTooLarge)
        return OutOfMemoryAnswer();
    const MessageSummary& s = message.summary;
    out.reserve(2 + 16 + 4 * (s.m_strTo.size() + s.m_strFrom.size() + s.m_strSubject.size() + s.m_strDate.size()));
    out.push_back(static_cast<char>(kAnswerSummary));
    out.push_back(static_cast<char>(s.m_bHasAttachments));
    PutText(out, s.m_strTo);
    PutText(out, s.m_strFrom);
    PutText(out, s.m_strSubject);
    PutText(out, s.m_strDate);
    return out;
}

bool DecodeAnswer(const std::string& frame, ReadAhead& message, bool& redo) {
    // The message is reset first so that a rejected frame leaves no fields from an earlier answer.
    message = ReadAhead();
    redo = false;
    Cursor in(frame);
    uint8_t status;
    if (!in.U8(status))
        return false;
    if (status == kAnswerUnreadable || status == kAnswerRedo) {
        message.failure = ReadAhead::kUnreadable;
        redo = status == kAnswerRedo;
        return in.Left() == 0;
    }
    if (status != kAnswerSummary)
        return false;
    uint8_t mark;
    MessageSummary& s = message.summary;
    // A mark above 1 is rejected because the summary holds only 0 or 1.
    if (!in.U8(mark) || mark > 1 || !in.Text(s.m_strTo) || !in.Text(s.m_strFrom) || !in.Text(s.m_strSubject) ||
        !in.Text(s.m_strDate))
        return false;
    s.m_bHasAttachments = mark;
    return in.Left() == 0;
}

uint32_t MaxAnswerLength(uint64_t length) {
    // Each text takes at most four bytes a character, and no field holds
    // more characters than the message has bytes (with room for a
    // generated date text and for decoded words).
    const uint64_t most = 64 * 1024 + 16 * length;
    // For a 1 MiB message the limit is 65536 + 16777216 = 16842752 bytes; from about 64 MiB on,
    // the 1 GiB cap applies.
    return static_cast<uint32_t>(std::min<uint64_t>(most, 1u << 30));
}

std::vector<uint64_t> SplitIntoRuns(const MailboxFile& reader, uint64_t maxMessages, uint64_t maxBytes) {
    // The runs are boundaries: run k is messages [runs[k], runs[k+1]), so an empty mailbox gives
    // {0}.
    std::vector<uint64_t> runs{0};
    const uint64_t count = reader.MessageCount();
    uint64_t messages = 0, bytes = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t length = reader.m_offsets[i + 1] - reader.m_offsets[i];
        // With messages > 0, a message larger than maxBytes still gets a run of its own: with
        // maxBytes 100, lengths 60, 60, 200 give {0, 1, 2, 3}.
        if (messages > 0 && (messages == maxMessages || bytes + length > maxBytes)) {
            runs.push_back(i);
            messages = bytes = 0;
        }
        ++messages;
        bytes += length;
    }
    if (count > 0)
        runs.push_back(count);
    return runs;
}

// 30 seconds plus one per whole MiB, at most 3630: 5 MiB gives 35 seconds.
int SilenceSeconds(uint64_t bytes) { return static_cast<int>(30 + std::min<uint64_t>(bytes >> 20, 3600)); }

} // namespace parsewire
