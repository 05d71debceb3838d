// Random and truncated mailboxes through every reader operation: nothing
// crashes, the index keeps its shape and matches the byte rules, and each
// message extracted is exactly its byte range.
#include "MailboxTestUtil.h"
#include "ReferenceIndex.h"
#include "mailbox/ContentType.h"

#include <gtest/gtest.h>
#include <random>

using mbtest::RunningFlag;
using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;

namespace {

// Random bytes built mostly from the pieces the reader looks for.
std::string RandomMailbox(std::mt19937& rng, size_t maxLen) {
    static const std::vector<std::string> pieces = {"\n",
                                                    "\r\n",
                                                    "\r",
                                                    "From ",
                                                    "From",
                                                    "From:",
                                                    "To:",
                                                    "Subject:",
                                                    "MIME-Version: 1.0",
                                                    "Mime-Version: 1.0",
                                                    "\r\nContent-Type:",
                                                    " text/html",
                                                    "text/plain",
                                                    " multipart/mixed; boundary=x",
                                                    "[%ImFilePath%]",
                                                    " name.txt",
                                                    "x",
                                                    "y z",
                                                    std::string(1, '\0'),
                                                    "\x80\xff",
                                                    ">",
                                                    " "};
    // The target length is drawn from 0 to maxLen inclusive, so empty files come up too.
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<size_t> len(0, maxLen);
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t target = len(rng);
    std::string out;
    while (out.size() < target) {
        // One step in eight adds a random byte instead of a piece, so bytes outside the pieces
        // also appear.
        if (rng() % 8 == 0)
            out.push_back(static_cast<char>(byte(rng)));
        else
            out += pieces[pick(rng)];
    }
    // Cutting back to the target can leave a piece unfinished at the end, such as "From" or
    // "MIME-Ver", which exercises matches running into the end of the file.
    out.resize(target);
    return out;
}

// These counters add up over all inputs, so the tests can check that the random files really
// reached each path.
struct Seen {
    uint64_t messages = 0;
    uint64_t walked = 0;    // IMM boundaries placed by the backward walk
    uint64_t rewritten = 0; // messages whose Content-Type line was replaced
};

// Each input is split twice, first as an MBOX and then as an IMM, into the same path that Split
// rewrites. The index must equal the slow reference builder's, and every message must then pass
// each reader operation. An ASSERT failure here ends only this function, so callers check
// HasFatalFailure.
void CheckEveryOperation(const std::string& bytes, const std::string& path, const std::string& what, Seen& seen) {
    for (bool imm : {false, true}) {
        SCOPED_TRACE(what + (imm ? " as IMM" : " as MBOX"));
        MailboxFile reader;
        const std::vector<uint64_t> index = mbtest::Split(reader, path, bytes, imm);
        ASSERT_EQ(index, imm ? reftest::ImmIndex(bytes) : reftest::MboxIndex(bytes));
        // An empty file gets an empty index, not {0, 0}, so there are no messages to walk.
        if (bytes.empty()) {
            EXPECT_EQ(reader.MessageCount(), 0u);
            continue;
        }
        ASSERT_GE(index.size(), 2u);
        EXPECT_EQ(index.front(), 0u);
        EXPECT_EQ(index.back(), bytes.size());
        EXPECT_TRUE(std::is_sorted(index.begin(), index.end()));
        seen.messages += reader.MessageCount();
        // Only entries between 0 and the length are counted. An entry that does not sit on a line
        // feed before "MIME-Version: 1.0" came from the walk back.
        for (size_t i = 1; imm && i + 1 < index.size(); ++i)
            seen.walked += !reftest::At(bytes, index[i], "\nMIME-Version: 1.0");
        for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
            const std::string raw = reader.ExtractMessage(i, false);
            ASSERT_EQ(raw, bytes.substr(index[i], index[i + 1] - index[i])) << i;
            std::string message = reader.ExtractMessage(i, true);
            // With true, the line break that opens a message's range is dropped. For example,
            // "\nFrom c" loses 1 byte, "\r\nFrom c" loses 2, and "\rFrom c" loses 1.
            const size_t skip = raw.empty()      ? 0
                                : raw[0] == '\n' ? 1
                                : raw[0] == '\r' ? (raw.compare(0, 2, "\r\n") == 0 ? 2 : 1)
                                                 : 0;
            ASSERT_EQ(message, raw.substr(skip)) << i;

            std::vector<std::wstring> refs;
            reader.CollectImFilePaths(message.data(), message.size(), refs);
            // The bound allows at most one reference per 14 bytes, which is the length of the
            // "[%ImFilePath%]" piece.
            EXPECT_LE(refs.size(), message.size() / 14);
            EXPECT_LE(MailboxFile::RawHeaderFrom(message.data(), message.size()).size(), message.size());
            EXPECT_LE(MailboxFile::RawHeaderTo(message.data(), message.size()).size(), message.size());
            EXPECT_LE(MailboxFile::RawHeaderSubject(message.data(), message.size()).size(), message.size());
            const std::string before = message;
            // The returned length must match the string. When the text changed, everything up to
            // and including the CR LF of the first "\r\nContent-Type:" stays, and the new 45-byte
            // Content-Type value follows it.
            const uint64_t length = ForceHtmlContentType(message);
            EXPECT_EQ(length, message.size());
            if (message != before) {
                ++seen.rewritten;
                const size_t p = before.find("\r\nContent-Type:");
                ASSERT_NE(p, std::string::npos);
                EXPECT_EQ(message.compare(0, p + 2, before, 0, p + 2), 0);
                EXPECT_EQ(message.compare(p + 2, 45, "Content-Type: text/html; charset=\"ISO-8859-1\""), 0);
            }
        }
    }
}

} // namespace

TEST(RandomInput, RandomMailboxesKeepEveryInvariant) {
    RunningFlag running;
    TempDir dir;
    Seen seen;
    // Fixed seeds 1 to 300 make every run repeat the same files.
    for (unsigned seed = 1; seed <= 300; ++seed) {
        std::mt19937 rng(seed);
        // Mostly small files; every tenth crosses the scan's 64 KiB blocks.
        const std::string bytes = RandomMailbox(rng, seed % 10 == 0 ? 200000 : 3000);
        CheckEveryOperation(bytes, dir.file("r" + std::to_string(seed)), "seed " + std::to_string(seed), seen);
        // A fatal failure inside CheckEveryOperation only left that helper, so the loop stops
        // here.
        if (HasFatalFailure())
            return;
    }
    // The inputs reach every path: many messages, walks, rewrites.
    EXPECT_GT(seen.messages, 3000u);
    EXPECT_GT(seen.walked, 300u);
    EXPECT_GT(seen.rewritten, 300u);
}

TEST(RandomInput, TruncatedRealMailboxesKeepEveryInvariant) {
    RunningFlag running;
    TempDir dir;
    // A fixed seed keeps the cut points the same from run to run.
    std::mt19937 rng(20240101);
    Seen seen;
    for (const char* f : {"perl-mailbox/mbox.win", "perl-mailbox/mbox.src", "mimekit/mbox/issue1189.mbox.txt"}) {
        const std::string whole = ReadFile(TestData(f));
        std::uniform_int_distribution<size_t> cut(0, whole.size());
        for (int i = 0; i < 12; ++i) {
            // The first cut gives the empty file and the second the whole file. The other ten fall
            // anywhere from 0 to the length.
            const size_t at = i == 0 ? 0 : i == 1 ? whole.size() : cut(rng);
            CheckEveryOperation(whole.substr(0, at), dir.file("t"), std::string(f) + " cut at " + std::to_string(at),
                                seen);
            if (HasFatalFailure())
                return;
        }
    }
}
