// The IMM reader on any bytes: the index equals the one written straight
// from the rule (tests/mailbox/ReferenceIndex.h), each message extracted is
// its byte range, and the attachment references, the raw header values and
// the Content-Type rewrite stay within the message.
#include "FuzzSupport.h"
#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "mailbox/ReferenceIndex.h"

#include <algorithm>

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = orvfuzz::ScratchFile(data, size, ".imm");
    MailboxFile reader;
    Check(reader.Open(path) == 1, "the mailbox does not open");
    reader.SplitAtMimeVersion(path);
    Check(reader.m_offsets == reftest::ImmIndex(bytes), "the index differs from the rule");
    for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
        const uint64_t begin = reader.m_offsets[i], end = reader.m_offsets[i + 1];
        Check(reader.ExtractMessage(i, false) == bytes.substr(begin, end - begin), "a message is not its byte range");
        std::string message = reader.ExtractMessage(i, true);

        std::vector<std::wstring> refs;
        reader.CollectImFilePaths(message.data(), message.size(), refs);
        size_t refBytes = 0;
        for (const std::wstring& ref : refs)
            refBytes += ref.size() + 14; // each follows its own 14-byte marker
        Check(refBytes <= message.size(), "the references hold more than the message");
        Check(MailboxFile::RawHeaderFrom(message.data(), message.size()).size() <= message.size() &&
                  MailboxFile::RawHeaderTo(message.data(), message.size()).size() <= message.size() &&
                  MailboxFile::RawHeaderSubject(message.data(), message.size()).size() <= message.size(),
              "a raw header value is longer than the message");

        const std::string before = message;
        Check(ForceHtmlContentType(message) == message.size(), "the rewrite answers a wrong length");
        if (message != before) {
            const size_t p = before.find("\r\nContent-Type:");
            Check(p != std::string::npos && message.compare(0, p + 2, before, 0, p + 2) == 0 &&
                      message.compare(p + 2, 45, "Content-Type: text/html; charset=\"ISO-8859-1\"") == 0,
                  "the rewrite changed more than the first Content-Type line");
        }
    }
    // The two decisions on their own, at the first line feeds of the file.
    int probed = 0;
    for (size_t p = 0; p < size && probed < 32; ++p) {
        if (bytes[p] != '\n')
            continue;
        ++probed;
        Check(reader.ProbeHeadersAfter(p, path) == (reftest::ProbeHeaders(bytes, p) ? 1 : 0),
              "the probe differs from the rule");
        const uint64_t floor = *(std::upper_bound(reader.m_offsets.begin(), reader.m_offsets.end(), p) - 1);
        Check(reader.FindHeaderBlockStart(p, path) == reftest::WalkBack(bytes, p, floor),
              "the walk differs from the rule");
    }
    return 0;
}
