// What the listing asks of a parser process and what the process answers,
// one frame each (frames: platform/sys/ParserProcess.h).
//
// Question: a run of messages, each as the start and length of its byte
// range in the mailbox file: u32 count, then count x (u64 start, u64
// length), little-endian.
// Answer, one frame per message, in the order asked: u8 status; for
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

namespace parsewire {

enum AnswerStatus : uint8_t {
    kAnswerSummary = 0,
    kAnswerUnreadable = 1, // the mailbox file could not be read
    kAnswerRedo = 2,       // the process could not read it (memory): the parent reads it itself
};

struct Range {
    uint64_t start = 0;
    uint64_t length = 0;
};

std::string EncodeRanges(const std::vector<Range>& ranges);
bool DecodeRanges(const std::string& frame, std::vector<Range>& ranges);

std::string EncodeAnswer(const ReadAhead& message);
// False when the frame is not a well-formed answer. `redo` is set when the
// process gave the message back.
bool DecodeAnswer(const std::string& frame, ReadAhead& message, bool& redo);

// The longest answer taken for a message of `length` bytes.
uint32_t MaxAnswerLength(uint64_t length);

} // namespace parsewire
