/*
 * Checks the raw header readers and CollectImFilePaths on byte buffers. RawHeaderFrom, RawHeaderTo
 * and RawHeaderSubject share one signature and run through a single case table. Each returns, as a
 * wide string, the value after the first line-start occurrence of its name and colon whose value
 * is not empty, read as UTF-8 where the bytes are valid UTF-8 and as Windows-1252 otherwise.
 * CollectImFilePaths appends the text after each marker to a vector and returns 1 if it found any.
 * It reads the stop token in m_stop and collects nothing once the task is stopped.
 */
#include "MailboxTestUtil.h"

#include <gtest/gtest.h>

using mbtest::RunningFlag;

namespace {

using Reader = std::wstring (*)(const char*, uint64_t);

} // namespace

// Minimum buffer sizes differ per name: From needs 8 bytes, To needs 5 and Subject needs 10, as
// the paired cases show. Below those sizes nothing is found even when the name is present.
TEST(RawHeader, FirstNonEmptyValueOfTheLine) {
    struct Case {
        const char* name;
        Reader reader;
        std::string bytes;
        std::wstring expected;
    };
    // Taking the addresses of the static readers lets one table drive all three.
    const Reader from = &MailboxFile::RawHeaderFrom;
    const Reader to = &MailboxFile::RawHeaderTo;
    const Reader subject = &MailboxFile::RawHeaderSubject;
    const std::vector<Case> cases = {
        {"at the start, blank kept", from, "From: Ann <a@x>\nTo: b\n", L" Ann <a@x>"},
        {"CR LF keeps the CR", from, "From: Ann\r\nTo: b\r\n", L" Ann\r"},
        {"empty value goes on to the next line", from, "X: 1\nFrom:\nFrom: second\n", L" second"},
        {"with CR LF the empty value is the CR", from, "X: 1\r\nFrom:\r\nFrom: second\r\n", L"\r"},
        {"7 bytes are too short for From", from, "From:ab", L""},
        {"8 bytes are enough", from, "From:abc", L"abc"},
        {"5 bytes are enough for To", to, "To:ab", L"ab"},
        {"4 bytes are not", to, "To:a", L""},
        {"9 bytes are too short for Subject", subject, "Subject:a", L""},
        {"10 bytes are enough", subject, "Subject:ab", L"ab"},
        {"other case is not found", from, "FROM: x\nfrom: y\n", L""},
        {"a body line counts when the header has none", subject, "X: 1\n\nbody\nSubject: hi\n", L" hi"},
        {"not at the start of a line", to, "X-To: a\nReply-To: b\n", L""},
        {"name as the last bytes", to, "x\r\nabc\nTo:", L""},
        {"value up to the end of the buffer", to, "x\nTo: end", L" end"},
        {"bytes are Windows-1252, zero bytes dropped", subject, std::string("Subject: \x80 a\0b\n", 15), L" \x20AC ab"},
        {"first line of the three names each", to, "From: f\r\nTo: t\r\nSubject: s\r\n", L" t\r"},
        // Lines that end with a lone CR end there, as lines ending with LF do.
        {"lone CR ends the value", from, "From: Ann\rTo: Bob\rSubject: s\r\rbody\r", L" Ann"},
        {"lone CR starts a line", to, "From: Ann\rTo: Bob\rSubject: s\r\rbody\r", L" Bob"},
        {"lone CR before the empty value", subject, "X: 1\rSubject:\rSubject: second\r", L" second"},
        // Unencoded header text: UTF-8 where the bytes are UTF-8, else Windows-1252.
        {"UTF-8 bytes are UTF-8", subject, "Subject: \xD0\xAE\xD0\xBD\xD0\xB8 \xE2\x82\xAC\n",
         L" \x42E\x43D\x438 \x20AC"},
        {"bytes that are no UTF-8 are Windows-1252", subject, "Subject: \xD0\xAE\xE9\n", L" \xD0\xAE\xE9"},
        {"an overlong sequence is no UTF-8", subject, "Subject: \xC0\xAF\n", L" \xC0\xAF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.reader(c.bytes.data(), c.bytes.size()), c.expected) << c.name;
    EXPECT_EQ(MailboxFile::RawHeaderFrom(nullptr, 0), L"");
}

// A marker is looked at only if at least one byte follows it. A marker at the very end is
// therefore neither a reference nor the end of one; it stays inside the text of any reference
// before it.
TEST(AttachmentRefs, TextAfterEachMarkerUpToTheLineEnd) {
    RunningFlag running;
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        std::vector<std::wstring> refs;
    };
    const std::vector<Case> cases = {
        {"two references in order", "x\r\n[%ImFilePath%]a.txt\r\n[%ImFilePath%]b.pdf\r\n", 1, {L"a.txt", L"b.pdf"}},
        {"marker followed by CR LF", "x\r\n[%ImFilePath%]\r\nmore", 1, {L""}},
        {"marker as the last bytes is not looked at", "abc[%ImFilePath%]", 0, {}},
        {"one byte after the marker", "[%ImFilePath%]x", 1, {L"x"}},
        {"14 bytes are too short", "[%ImFilePath%]", 0, {}},
        {"the generator's lines",
         "----------[%ImFilePath%]----------att000001.bin\r\n",
         1,
         {L"----------att000001.bin"}},
        {"other case", "[%imfilepath%]x.txt\n", 0, {}},
        {"blanks kept, bytes converted one by one",
         std::string("[%ImFilePath%] \x93q\x94\0.txt\n", 23),
         1,
         {L" \x201Cq\x201D.txt"}},
        {"a reference ends at the next marker", "[%ImFilePath%]a[%ImFilePath%]b\n", 1, {L"a", L"b"}},
        {"...one that is looked at", "[%ImFilePath%]a[%ImFilePath%]", 1, {L"a[%ImFilePath%]"}},
    };
    for (const Case& c : cases) {
        MailboxFile reader;
        // The reader takes the app's running token, and the stopped case below shows that this
        // token is checked.
        reader.m_stop = TheApp().RunningToken();
        std::vector<std::wstring> refs;
        EXPECT_EQ(reader.CollectImFilePaths(c.bytes.data(), c.bytes.size(), refs), c.result) << c.name;
        EXPECT_EQ(refs, c.refs) << c.name;
    }

    // The vector is appended to, never emptied by the reader.
    MailboxFile reader;
    // Collecting the same buffer twice yields two entries, so a vector reused across buffers keeps
    // the entries collected earlier.
    reader.m_stop = TheApp().RunningToken();
    const std::string one = "[%ImFilePath%]a\n";
    std::vector<std::wstring> refs;
    reader.CollectImFilePaths(one.data(), one.size(), refs);
    reader.CollectImFilePaths(one.data(), one.size(), refs);
    EXPECT_EQ(refs.size(), 2u);

    // A stopped task collects nothing.
    TheApp().SetProcessRunning(0);
    MailboxFile stopped;
    stopped.m_stop = TheApp().RunningToken();
    std::vector<std::wstring> none;
    EXPECT_EQ(stopped.CollectImFilePaths(one.data(), one.size(), none), 0);
    EXPECT_TRUE(none.empty());
}
