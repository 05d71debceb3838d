// What a parser process answers is read as untrusted as mail: any bytes
// are either refused or read as an answer that, written again, gives back
// exactly those bytes. The same for the questions the process reads.
#include "FuzzSupport.h"
#include "inspect/ParseProtocol.h"

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string frame(reinterpret_cast<const char*>(data), size);
    ReadAhead message;
    bool redo = false;
    if (parsewire::DecodeAnswer(frame, message, redo)) {
        if (redo)
            message.failure = ReadAhead::kTooLarge;
        Check(parsewire::EncodeAnswer(message) == frame, "an answer read back is not the answer written");
    }
    std::vector<parsewire::Range> ranges;
    if (parsewire::DecodeRanges(frame, ranges))
        Check(parsewire::EncodeRanges(ranges) == frame, "a question read back is not the question written");
    return 0;
}
