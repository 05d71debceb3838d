// A message read from bytes in memory lets go of them when it goes: the
// parts read from the body (past the header lines taken into memory) hold
// the bytes only while the message lives.
#include "platform/cdo/CdoMessage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

TEST(MessageSourceLifetime, TheBytesAreLetGoOnceTheMessageAndItsPartsAreGone) {
    const std::string kinds[] = {
        "From: a@example.com\nSubject: plain\n\nbody line\n",
        "From: a@example.com\nSubject: parts\nContent-Type: multipart/mixed; boundary=B\n\n"
        "--B\nContent-Type: text/plain\n\ntext\n--B\nContent-Type: application/pdf; name=a.pdf\n"
        "Content-Transfer-Encoding: base64\n\nUERG\n--B--\n",
        "\nFrom x@y Mon Jan  1 00:00:00 2024\nSubject: mbox\nContent-Type: text/html\n\n<p>hi</p>\n",
    };
    for (const std::string& text : kinds) {
        auto owner = std::make_shared<std::string>(text);
        {
            cdo::Stream stream;
            cdo::IMessage message;
            stream.Open(0, -1);
            stream.Load(cdo::MessageSource::FromBytes(owner, owner->data(), owner->size()));
            message.OpenObject(stream, L"_Stream");
            message.put_AutoGenerateTextBody(1);
            EXPECT_FALSE(message.TextBody().empty()) << text;
            cdo::IBodyParts parts;
            ASSERT_EQ(message.Attachments(parts), cdo::S_OK);
            for (long i = 1; i <= parts.Count(); ++i) {
                cdo::IBodyPart part;
                ASSERT_EQ(parts.Item(i, part), cdo::S_OK);
                EXPECT_FALSE(part.FileName().empty());
            }
        }
        EXPECT_EQ(owner.use_count(), 1) << text;
    }
}
