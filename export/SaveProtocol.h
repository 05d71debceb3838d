// What the save asks of a parser process and what the process answers.
//
// Question: a run of messages as byte ranges of the mailbox file, as the
// listing asks (inspect/ParseProtocol.h).
// Answer, one frame per message, in the order asked: u8 status; for
// kAnswerSummary the message's plain form (DecodedMessage::Plain): five
// texts (Subject, To, From, CC, BCC), u32 result and u64 date bits of the
// received and of the sent date, u8 HTML read (0 or 1), bytes HTML, u8
// setting the text was read with (0: not read, 1: off, 2: on), bytes text,
// u32 part count, count x (bytes name, bytes error, bytes content). Texts
// and bytes as in inspect/ParseProtocol.h. kAnswerRedo gives the message
// back: the program decodes it itself.
//
// An IMM message's answer holds no part: the writer attaches the files its
// references name, which the program finds itself; the process has read
// the message's attachment list, as the writer would, and gives back a
// message whose list cannot be read.
//
// The parent checks every count and status against the frame it got, and
// that the form holds what the writer reads for the body choice: a frame
// that does not read exactly so is refused as a whole.
#pragma once

#include "export/MemoWriter.h"
#include "inspect/ParseProtocol.h"

#include <cstdint>
#include <optional>
#include <string>

class ReadOnlyFile;

namespace parsewire {

// The largest message decoded ahead of the writer on a worker thread (a
// larger one is decoded by the writer from its file, its bytes not held
// beside what is decoded); a parser process decodes every size.
constexpr uint64_t kDecodeAheadBytes = uint64_t(32) << 20;

// The process's work for one message at `range` of `mailbox`: the message
// extracted (an MBOX one through the Content-Type rewrite), decoded and,
// for MBOX, its parts decoded, for IMM its attachment list read, exactly as
// a save worker and the writer do it; its plain form, kAnswerNoMemory
// when its memory ran out, or kAnswerRedo for anything else.
std::string SaveAnswerOf(ReadOnlyFile& mailbox, const Range& range, bool htmlBody, bool imm);

std::string EncodeSaveAnswer(DecodedMessage::Plain* plain); // null: kAnswerRedo
// False when the frame is not a well-formed answer for a message of an IMM
// (`imm`) or MBOX file; `plain` is empty when the process gave the message
// back.
bool DecodeSaveAnswer(const std::string& frame, bool htmlBody, bool imm, std::optional<DecodedMessage::Plain>& plain);
// The same, taking the frame: its largest body or part (of 1 MiB or more)
// keeps the frame's buffer instead of a copy, so that a large answer is
// held once. The frame is left empty or as it was.
bool TakeSaveAnswer(std::string& frame, bool htmlBody, bool imm, std::optional<DecodedMessage::Plain>& plain);

// The longest answer taken for a message of `length` bytes.
uint32_t MaxSaveAnswerLength(uint64_t length);

} // namespace parsewire
