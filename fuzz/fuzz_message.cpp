// The message object and the grid's summary on any bytes: every field,
// both bodies and every attachment are read. The bodies are UTF-8 and the
// wide texts are the same texts; nothing crashes, leaks or hangs.
#include "FuzzSupport.h"
#include "inspect/MessageSummary.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/sys/ByteText.h"

#include <fcntl.h>
#include <unistd.h>

using orvfuzz::Check;

namespace {

void ReadParts(const cdo::IBodyParts& parts, const std::string& scratch) {
    const long count = parts.Count();
    for (long i = 1; i <= count; ++i) {
        cdo::IBodyPart part;
        Check(parts.Item(i, part) == cdo::S_OK, "a counted part cannot be had");
        try {
            part.FileName();
            part.ContentID();
            part.ContentMediaType();
            part.SaveToFile(scratch);
        } catch (const cdo::ComError&) {
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    cdo::InitializeMessageLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The summary as the listing reads it from the mailbox file...
    {
        const int fd = open(orvfuzz::ScratchFile(data, size, ".eml").c_str(), O_RDONLY | O_CLOEXEC);
        Check(fd >= 0, "the message file does not open");
        MessageSummary summary;
        ReadMessageSummaryFrom(cdo::MessageSource::FromFile(fd, 0, size), false, {}, summary);
        close(fd);
    }
    // ...and the whole message from bytes in memory, as the save reads it.
    auto owner = std::make_shared<std::string>(reinterpret_cast<const char*>(data), size);
    try {
        cdo::Stream stream;
        stream.Open();
        stream.Load(cdo::MessageSource::FromBytes(owner, owner->data(), owner->size()));
        cdo::IMessage message;
        message.OpenObject(stream, L"_Stream");
        message.Subject();
        message.To();
        message.From();
        message.CC();
        message.BCC();
        double date = 0;
        message.ReceivedTime(date);
        FormatAutomationDate(date);
        message.SentOn(date);
        FormatAutomationDate(date);

        message.put_AutoGenerateTextBody(1);
        const std::string text = message.TextBodyUtf8();
        Check(IsValidUtf8(text), "the text body is not UTF-8");
        Check(WideToUtf8(message.TextBody()) == text, "the wide text body differs");
        const std::string html = message.HTMLBodyUtf8();
        Check(IsValidUtf8(html), "the HTML body is not UTF-8");
        Check(WideToUtf8(message.HTMLBody()) == html, "the wide HTML body differs");

        const std::string& scratch = orvfuzz::ScratchFile(nullptr, 0, ".part");
        cdo::IBodyParts attachments, inlineParts;
        if (message.Attachments(attachments) == cdo::S_OK)
            ReadParts(attachments, scratch);
        if (message.InlineParts(inlineParts) == cdo::S_OK)
            ReadParts(inlineParts, scratch);
    } catch (const cdo::ComError&) {
    }
    return 0;
}
