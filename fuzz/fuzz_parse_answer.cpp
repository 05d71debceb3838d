// What a parser process answers is read as untrusted as mail: any bytes
// are either refused or read as an answer that, written again, gives back
// exactly those bytes. The same for the questions the process reads, and
// for the decoded messages it answers for a save, of an MBOX or an IMM
// file, either body choice.
#include "FuzzSupport.h"
#include "export/SaveProtocol.h"
#include "inspect/ParseProtocol.h"

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string frame(reinterpret_cast<const char*>(data), size);
    ReadAhead message;
    bool redo = false;
    if (parsewire::DecodeAnswer(frame, message, redo)) {
        // A message given back is that status alone; every other answer
        // is written again as it was read.
        Check(redo ? frame == std::string(1, static_cast<char>(parsewire::kAnswerRedo))
                   : parsewire::EncodeAnswer(message) == frame,
              "an answer read back is not the answer written");
        Check(!parsewire::IsOutOfMemoryAnswer(frame), "a process out of memory was read as an answer");
    }
    for (bool imm : {false, true})
        for (bool html : {false, true}) {
            std::optional<DecodedMessage::Plain> plain;
            if (parsewire::DecodeSaveAnswer(frame, html, imm, plain))
                Check(parsewire::EncodeSaveAnswer(plain ? &*plain : nullptr) == frame,
                      "a decoded message read back is not the one written");
        }
    std::vector<parsewire::Range> ranges;
    if (parsewire::DecodeRanges(frame, ranges))
        Check(parsewire::EncodeRanges(ranges) == frame, "a question read back is not the question written");
    return 0;
}
