// What the listing asks of a parser process and what the process answers,
// one frame each (frames: platform/sys/ParserProcess.h).
//
// Question: a run of messages, each as the start and length of its byte
// range in the mailbox file: u32 count, then count x (u64 start, u64
// length), little-endian.
// Answer, one frame per message, in the order asked: u8 status (alone for
// kAnswerUnreadable, kAnswerRedo and kAnswerNoMemory); for
// kAnswerSummary then u8 attachment mark (0 or 1) and four texts (To,
// From, Subject, date text), each u32 count and count x u32 characters.
//
// The parent checks every count and status against the frame it got: a
// frame that does not read exactly as above is refused as a whole.
#pragma once

#include "inspect/ListingMessage.h"

#include <cstdint>
#include <string>
#include <vector>

class MailboxFile;

namespace parsewire {

enum AnswerStatus : uint8_t {
    kAnswerSummary = 0,
    kAnswerUnreadable = 1, // the mailbox file could not be read
    kAnswerRedo = 2,       // given back: the parent reads it itself
    kAnswerNoMemory = 3,   // the process ran out of memory on it: the parent must not read it
};

// The answer, alone in its frame, of a process that ran out of memory on a
// message (listing and save alike), and whether a frame is that answer.
std::string OutOfMemoryAnswer();
bool IsOutOfMemoryAnswer(const std::string& frame);

struct Range {
    uint64_t start = 0;
    uint64_t length = 0;
};

// The pieces of a frame, little-endian: u32 and u64 numbers, a text as a
// u32 count and count x u32 characters, bytes as a u32 count and the bytes.
void PutU32(std::string& out, uint32_t v);
void PutU64(std::string& out, uint64_t v);
void PutText(std::string& out, const std::wstring& text);
void PutBytes(std::string& out, const std::string& bytes);

// Reads a frame front to back; every read checks what is left.
class Cursor {
public:
    explicit Cursor(const std::string& frame) : m_at(frame.data()), m_left(frame.size()) {}
    bool U8(uint8_t& v);
    bool U32(uint32_t& v);
    bool U64(uint64_t& v);
    bool Text(std::wstring& text);
    bool Bytes(std::string& bytes);
    // Bytes read where they lie in the frame: their first byte and count.
    bool BytesAt(const char*& at, uint32_t& count);
    size_t Left() const { return m_left; }

private:
    void Skip(size_t n) {
        m_at += n;
        m_left -= n;
    }
    const char* m_at;
    size_t m_left;
};

std::string EncodeRanges(const std::vector<Range>& ranges);
bool DecodeRanges(const std::string& frame, std::vector<Range>& ranges);

std::string EncodeAnswer(const ReadAhead& message);
// False when the frame is not a well-formed answer. `redo` is set when the
// process gave the message back.
bool DecodeAnswer(const std::string& frame, ReadAhead& message, bool& redo);

// The longest answer taken for a message of `length` bytes.
uint32_t MaxAnswerLength(uint64_t length);

// The mailbox's messages cut into runs, each asked of a process in one
// question: at most `maxMessages` messages and `maxBytes` bytes (a longer
// message goes alone). The first message of every run, closed by the
// message count.
std::vector<uint64_t> SplitIntoRuns(const MailboxFile& reader, uint64_t maxMessages, uint64_t maxBytes);

// The seconds a process may stay silent on a run of `bytes` before it is
// taken for hung.
int SilenceSeconds(uint64_t bytes);

} // namespace parsewire
