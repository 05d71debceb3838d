#include "MailboxTestUtil.h"

#include <gtest/gtest.h>
#include <unistd.h>

using mbtest::RunningFlag;
using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;
using orvtest::WriteFile;

namespace {

// A reader over `bytes` whose index is set directly.
struct IndexedFile {
    IndexedFile(const std::string& bytes, std::vector<uint64_t> offsets) {
        WriteFile(dir.file("m"), bytes);
        EXPECT_EQ(reader.Open(dir.file("m")), 1);
        reader.m_offsets = std::move(offsets);
    }
    TempDir dir;
    MailboxFile reader;
};

} // namespace

TEST(Extract, SkipDropsTheLeadingLineBreak) {
    struct Case {
        const char* name;
        uint64_t index;
        const char* withSkip;
        const char* withoutSkip;
    };
    // Messages: "From a\nb" | "\nFrom c\n" | "\r\nTo: x\r\n" | "" | "\r" | "\rQ" | "Z"
    const std::string bytes = std::string("From a\nb") + "\nFrom c\n" + "\r\nTo: x\r\n" + "\r" + "\rQ" + "Z";
    IndexedFile f(bytes, {0, 8, 16, 25, 25, 26, 28, 29});
    const std::vector<Case> cases = {
        {"first message keeps its From line", 0, "From a\nb", "From a\nb"},
        {"LF before a From line", 1, "From c\n", "\nFrom c\n"},
        {"CR LF before a header line loses both", 2, "To: x\r\n", "\r\nTo: x\r\n"},
        {"empty message", 3, "", ""},
        {"a lone CR becomes empty", 4, "", "\r"},
        {"a lone CR line end goes alone", 5, "Q", "\rQ"},
        {"other first byte stays", 6, "Z", "Z"},
    };
    for (const Case& c : cases) {
        const std::string skipped = f.reader.ExtractMessage(c.index, true);
        EXPECT_EQ(skipped, c.withSkip) << c.name;
        EXPECT_EQ(skipped.c_str()[skipped.size()], '\0') << c.name;
        EXPECT_EQ(f.reader.ExtractMessage(c.index, false), c.withoutSkip) << c.name;
    }
}

TEST(Extract, MessagesCoverTheFileExactly) {
    RunningFlag running;
    TempDir dir;
    const std::string bytes = ReadFile(TestData("perl-mailbox/mbox.win"));
    MailboxFile reader;
    mbtest::Split(reader, dir.file("w.mbox"), bytes, false);
    std::string joined;
    for (uint64_t i = 0; i < reader.MessageCount(); ++i)
        joined += reader.ExtractMessage(i, false);
    EXPECT_EQ(joined, bytes);
    // With the skip every message but the first begins at its From line.
    for (uint64_t i = 0; i < reader.MessageCount(); ++i)
        EXPECT_EQ(reader.ExtractMessage(i, true).rfind("From ", 0), 0u) << i;
}

TEST(Extract, ErrorsAndAShorterFile) {
    IndexedFile f("0123456789", {0, 4, 10});
    EXPECT_THROW(f.reader.ExtractMessage(2, false), MailboxReadError);
    EXPECT_THROW(f.reader.ExtractMessage(UINT64_MAX, true), MailboxReadError);

    // The file got shorter after it was indexed: the missing bytes read as
    // zero and the length stays that of the index.
    ASSERT_EQ(truncate(f.dir.file("m").c_str(), 6), 0);
    EXPECT_EQ(f.reader.ExtractMessage(1, false), std::string("45\0\0\0\0", 6));
    EXPECT_EQ(f.reader.ExtractMessage(0, true), "0123");

    MailboxFile closed; // never opened
    closed.m_offsets = {0, 3};
    EXPECT_THROW(closed.ExtractMessage(0, false), MailboxReadError);
}
