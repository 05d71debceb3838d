// The MBOX index of any bytes: the index the reader builds equals the one
// written straight from the rule (tests/mailbox/ReferenceIndex.h), and each
// message extracted is exactly its byte range.
#include "FuzzSupport.h"
#include "mailbox/MailboxFile.h"
#include "mailbox/ReferenceIndex.h"

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    MailboxFile reader;
    Check(reader.Open(orvfuzz::ScratchFile(data, size, ".mbox")) == 1, "the mailbox does not open");
    reader.SplitAtFromLines();
    Check(reader.m_offsets == reftest::MboxIndex(bytes), "the index differs from the rule");
    for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
        const uint64_t begin = reader.m_offsets[i], end = reader.m_offsets[i + 1];
        const std::string raw = reader.ExtractMessage(i, false);
        Check(raw == bytes.substr(begin, end - begin), "a message is not its byte range");
        const std::string message = reader.ExtractMessage(i, true);
        // A line break before the message goes: LF, CR LF, or a lone CR.
        size_t skip = 0;
        if (!raw.empty() && raw[0] == '\n')
            skip = 1;
        else if (!raw.empty() && raw[0] == '\r')
            skip = raw.size() > 1 && raw[1] == '\n' ? 2 : 1;
        Check(message == raw.substr(skip), "the leading line break is not left out");
    }
    return 0;
}
