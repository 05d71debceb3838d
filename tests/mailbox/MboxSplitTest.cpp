#include "MailboxTestUtil.h"
#include "ReferenceIndex.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <algorithm>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using mbtest::IndexOf;
using mbtest::Recorder;
using mbtest::RunningFlag;
using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;
using U = std::vector<uint64_t>;

namespace {

struct SplitCase {
    const char* name;
    std::string bytes;
    U expected;
};

std::string Filler(size_t n) { return std::string(n, 'x'); }

} // namespace

TEST(MboxSplit, BoundariesAreTheLineFeedsBeforeFromLines) {
    RunningFlag running;
    const std::vector<SplitCase> cases = {
        {"empty file", "", {}},
        {"one message without final LF", "From a\nbody", {0, 11}},
        {"three LF lines", "From a\nb\nFrom c\n", {0, 8, 16}},
        {"same lines with CR LF", "From a\r\nb\r\nFrom c\r\n", {0, 10, 19}},
        {"body line beginning From splits", "From a\nhi\nFrom me to you\n", {0, 9, 25}},
        {"From without blank at the end", "From a\nb\nFrom", {0, 13}},
        {"quoted and indented From lines", "From a\n>From b\n From c\nfrom d\n", {0, 30}},
        {"leading LF before From keeps one 0", "\nFrom a\nb\nFrom c\n", {0, 9, 17}},
        {"From line as the last six bytes", "x\nFrom ", {0, 1, 7}},
        {"no From line at all", "hello\nworld\n", {0, 12}},
        // Old Macintosh mailboxes end every line with a lone CR: where the
        // first line does, a CR before a From line is a boundary too.
        {"three messages with lone CR line ends", "From a\rb\rFrom c\rd\rFrom e\rf\r", {0, 8, 17, 27}},
        {"lone CR first line, LF and CR LF boundaries too", "From a\rb\nFrom c\r\nd\r\nFrom e\r", {0, 8, 19, 27}},
        {"lone CR later in a LF file is no boundary", "From a\nb\rFrom c\nd\n", {0, 18}},
        {"lone CR later in a CR LF file is no boundary", "From a\r\nb\rFrom c\r\n", {0, 18}},
        {"first line ends with the file's last CR", "From a\r", {0, 7}},
    };
    for (const SplitCase& c : cases)
        EXPECT_EQ(IndexOf(c.bytes, false), c.expected) << c.name;
}

TEST(MboxSplit, BoundariesAtChunkAndVectorEdgesAreFound) {
    RunningFlag running;
    // The scan works in blocks; a boundary that straddles a block edge (the
    // line feed as the last byte of a block, "From " in the next) counts.
    for (size_t at : {31, 32, 33, 63, 64, 65, 65534, 65535, 65536, 65537, 131071}) {
        std::string bytes = Filler(at) + "\nFrom " + Filler(100);
        bytes[at - 1] = '\n'; // a second LF right before, no boundary
        EXPECT_EQ(IndexOf(bytes, false), (U{0, at, bytes.size()})) << at;
        // The same with lone CR line ends.
        std::string cr = "x\r" + Filler(at - 2) + "\rFrom " + Filler(100);
        cr[at - 1] = '\r';
        EXPECT_EQ(IndexOf(cr, false), (U{0, at, cr.size()})) << at;
    }
}

TEST(MboxSplit, RealMailboxesMatchTheByteRule) {
    RunningFlag running;
    const std::vector<std::string> files = {
        "perl-mailbox/mbox.src",           "perl-mailbox/mbox.win",        "mimekit/mbox/content-length.mbox.txt",
        "mimekit/mbox/issue1189.mbox.txt", "mimekit/mbox/simple.mbox.txt", "mimekit/mbox/unmunged.mbox.txt"};
    for (const std::string& f : files) {
        const std::string bytes = ReadFile(TestData(f));
        ASSERT_FALSE(bytes.empty()) << f;
        EXPECT_EQ(IndexOf(bytes, false), reftest::MboxIndex(bytes)) << f;
    }
    // The perl folder holds 45 messages in both line-end styles; CR LF
    // messages end with the CR, the next one begins with the LF.
    TempDir dir;
    MailboxFile lf, crlf;
    EXPECT_EQ(mbtest::Split(lf, dir.file("a"), ReadFile(TestData("perl-mailbox/mbox.src")), false).size(), 46u);
    EXPECT_EQ(mbtest::Split(crlf, dir.file("b"), ReadFile(TestData("perl-mailbox/mbox.win")), false).size(), 46u);
    EXPECT_EQ(crlf.MessageCount(), 45u);
    const std::string second = crlf.ExtractMessage(1, false);
    EXPECT_EQ(second.rfind("\nFrom ", 0), 0u);
    EXPECT_EQ(crlf.ExtractMessage(0, false).back(), '\r');
}

// The generator the tests and benchmarks use quotes body lines that begin
// with "From " (mboxrd): the reader finds exactly the messages it wrote, in
// both line-end styles, and the file does hold such quoted lines.
TEST(MboxSplit, GeneratedMailboxHoldsExactlyTheMessagesWritten) {
    RunningFlag running;
    TempDir dir;
    for (const char* style : {"", " --crlf"}) {
        const std::string path = dir.file("gen.mbox");
        const std::string out = orvtest::CommandOutput(std::string("python3 '") + ORV_CORPUS_TOOL + "' mbox '" + path +
                                                       "' 2 --seed 11" + style);
        const size_t at = out.rfind("messages=");
        ASSERT_NE(at, std::string::npos) << out;
        const uint64_t written = std::stoull(out.substr(at + 9));
        const std::string bytes = ReadFile(path);
        ASSERT_GT(bytes.size(), 2000000u) << style;
        const U index = IndexOf(bytes, false);
        EXPECT_EQ(index.size(), written + 1) << style;
        EXPECT_EQ(index, reftest::MboxIndex(bytes)) << style;
        EXPECT_NE(bytes.find(*style ? "\r\n>From " : "\n>From "), std::string::npos) << style;
        EXPECT_NE(bytes.find(*style ? "\r\n>>From " : "\n>>From "), std::string::npos) << style;
        // The same seed gives the same file again.
        const std::string again = dir.file("again.mbox");
        orvtest::CommandOutput(std::string("python3 '") + ORV_CORPUS_TOOL + "' mbox '" + again + "' 2 --seed 11" +
                               style);
        EXPECT_TRUE(ReadFile(again) == bytes) << style;
    }
}

TEST(MboxSplit, ProgressSendsEachBarPositionOnce) {
    RunningFlag running;
    {
        Recorder rec;
        IndexOf(Filler(250), false, &rec);
        ASSERT_GE(rec.messages.size(), 1u);
        EXPECT_EQ(rec.messages[0].msg, static_cast<unsigned>(UM_PROGRESS_RANGE));
        EXPECT_EQ(rec.messages[0].w, 0u);
        EXPECT_EQ(rec.messages[0].l, 1000);
        EXPECT_EQ(rec.Positions(), (U{0, 400, 800, 1000}));
    }
    // For any length the positions are those the bar would show at every
    // hundredth byte, each sent once, in order, then 1000.
    for (uint64_t length : {1ull, 99ull, 100ull, 101ull, 7777ull, 123457ull, 3000001ull}) {
        Recorder rec;
        IndexOf(Filler(length), false, &rec);
        std::set<uint64_t> bar{0};
        for (uint64_t p = 0; p < length; p += 100)
            bar.insert(p * 1000 / length);
        U expected(bar.begin(), bar.end());
        if (expected.back() != 1000)
            expected.push_back(1000);
        EXPECT_EQ(rec.Positions(), expected) << length;
    }
}

TEST(MboxSplit, RunningFlagStopsTheSplit) {
    RunningFlag running;
    const std::string bytes = ReadFile(TestData("perl-mailbox/mbox.src"));
    const U full = reftest::MboxIndex(bytes);
    const uint64_t length = bytes.size();

    // Cleared by the Stop command half-way: the boundaries up to that byte
    // stay and the file length still closes the index.
    Recorder rec;
    rec.onMessage = [](unsigned msg, uintptr_t pos) {
        if (msg == UM_PROGRESS_POS && pos >= 500)
            TheApp().SetProcessRunning(0);
    };
    const U stopped = IndexOf(bytes, false, &rec);
    uint64_t stopByte = 0;
    while (stopByte * 1000 / length < 500)
        stopByte += 100;
    U expected;
    for (size_t i = 0; i + 1 < full.size() && full[i] <= stopByte; ++i)
        expected.push_back(full[i]);
    expected.push_back(length);
    EXPECT_EQ(stopped, expected);
    EXPECT_LT(stopped.size(), full.size());
    EXPECT_EQ(rec.Positions().back(), 1000u);

    // Already clear at the start: the file length alone, no messages.
    TheApp().SetProcessRunning(0);
    Recorder idle;
    TempDir dir;
    MailboxFile reader;
    EXPECT_EQ(mbtest::Split(reader, dir.file("m"), bytes, false, &idle), (U{length}));
    EXPECT_EQ(reader.MessageCount(), 0u);
    EXPECT_EQ(idle.Positions(), (U{0, 1000}));
}

TEST(MboxSplit, FilesThatCannotBeOpenedOrMappedHoldNoMessages) {
    RunningFlag running;
    TempDir dir;
    MailboxFile missing;
    EXPECT_EQ(missing.Open(dir.file("none.mbox")), 0);
    EXPECT_FALSE(orvtest::FileExists(dir.file("none.mbox"))); // never created
    EXPECT_EQ(missing.MessageCount(), 0u);

    MailboxFile folder;
    EXPECT_EQ(folder.Open(dir.path()), 0);

    ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
    MailboxFile pipe; // refused at once, never waits for a writer
    EXPECT_EQ(pipe.Open(dir.file("pipe")), 0);

    // An empty file cannot be mapped: nothing is recorded, progress ends.
    Recorder rec;
    MailboxFile empty;
    EXPECT_EQ(mbtest::Split(empty, dir.file("empty.mbox"), "", false, &rec), U{});
    EXPECT_EQ(empty.MessageCount(), 0u);
    EXPECT_EQ(rec.Positions(), (U{0, 1000}));

    // Never opened: the split fails and the index stays empty.
    MailboxFile closed;
    EXPECT_EQ(closed.SplitAtFromLines(), 0);
    EXPECT_EQ(closed.MessageCount(), 0u);
}

TEST(MboxSplit, FileCutShortUnderTheSplitEndsItCleanly) {
    RunningFlag running;
    // Another program truncates the mailbox while it is being indexed (and
    // perhaps removes it): the split must not die on the mapping; it ends
    // like a stop, and says where and why. A stop or a file left alone is
    // no cut.
    std::string bytes;
    while (bytes.size() < 4 * 1024 * 1024)
        bytes += "From a\nSubject: x\nMIME-Version: 1.0\nTo: y\n\n" + Filler(200) + "\n";
    constexpr uint64_t kLeft = 1024 * 1024;
    enum Event { kShrink, kShrinkAndRemove, kStop, kNothing };
    const struct {
        Event event;
        const char* reason; // "": not cut short
    } cases[] = {
        {kShrink, "it got shorter while it was read (it now holds 1048576 bytes)"},
        {kShrinkAndRemove, "it was removed while it was read"},
        {kStop, ""},
        {kNothing, ""},
    };
    // An IMM file is split by one pass or, when large, from candidates
    // found ahead in chunks: chunks read before the cut still count, and
    // the index is then a longer prefix of the whole file's.
    for (const auto& c : cases) {
        for (int kind : {0, 1, 2}) {
            const bool imm = kind > 0;
            SCOPED_TRACE(std::to_string(c.event) + " " + std::to_string(kind));
            TheApp().SetProcessRunning(1);
            std::optional<mbtest::ChunkedScan> chunked;
            if (kind == 2) {
                ImmScanShape shape;
                shape.chunk = 64 * 1024;
                shape.threads = 1;
                chunked.emplace(shape);
            }
            TempDir dir;
            const std::string path = dir.file(imm ? "cut.imm" : "cut.mbox");
            orvtest::WriteFile(path, bytes);
            Recorder rec;
            bool done = false;
            rec.onMessage = [&](unsigned msg, uintptr_t pos) {
                if (msg != UM_PROGRESS_POS || pos < 300 || pos >= 1000 || done)
                    return;
                done = true;
                if (c.event == kShrink || c.event == kShrinkAndRemove) {
                    ASSERT_EQ(truncate(path.c_str(), kLeft), 0);
                }
                if (c.event == kShrinkAndRemove) {
                    ASSERT_EQ(unlink(path.c_str()), 0);
                }
                if (c.event == kStop)
                    TheApp().SetProcessRunning(0);
            };
            MailboxFile reader;
            reader.m_pProgress = &rec;
            reader.m_stop = TheApp().RunningToken();
            ASSERT_EQ(reader.Open(path), 1);
            const int whole = imm ? reader.SplitAtMimeVersion(path) : reader.SplitAtFromLines();
            EXPECT_EQ(reader.m_cut.reason, c.reason);
            const U& index = reader.m_offsets;
            ASSERT_GE(index.size(), 2u);
            EXPECT_EQ(index.back(), bytes.size());
            EXPECT_TRUE(std::is_sorted(index.begin(), index.end()));
            const U full = imm ? reftest::ImmIndex(bytes) : reftest::MboxIndex(bytes);
            EXPECT_TRUE(std::equal(index.begin(), index.end() - 1, full.begin()));
            EXPECT_EQ(rec.Positions().back(), 1000u);
            if (c.event == kNothing) {
                EXPECT_EQ(whole, 1);
                EXPECT_EQ(index, full);
                continue;
            }
            EXPECT_LT(index.size(), full.size());
            if (c.event == kStop) {
                EXPECT_EQ(whole, 1);
                continue;
            }
            EXPECT_EQ(whole, 0);
            // The index stops where reading did, past what the file holds
            // now: every boundary found lies below that byte.
            EXPECT_GE(reader.m_cut.reached, kLeft);
            EXPECT_LT(reader.m_cut.reached, bytes.size());
            EXPECT_LT(index[index.size() - 2], reader.m_cut.reached);
            // What is gone from the file reads as zero bytes.
            const std::string last = reader.ExtractMessage(reader.MessageCount() - 1, false);
            EXPECT_EQ(last.size(), index[index.size() - 1] - index[index.size() - 2]);
            EXPECT_EQ(last.back(), '\0');
        }
    }
}

// Memory runs out while a file is indexed: a file too large to be mapped is
// not read at all, an index that cannot grow ends with the boundaries found.
// Either says so. (Run in a child process whose address space is limited.)
TEST(MboxSplit, IndexWithoutMemorySaysSo) {
    if (ORV_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes terabytes of address space: it cannot be limited";
    RunningFlag running;
    TempDir dir;
    const std::string huge = dir.file("huge.mbox"); // 4 GB, sparse
    orvtest::WriteFile(huge, "From a\n");
    ASSERT_EQ(truncate(huge.c_str(), 4LL << 30), 0);
    const std::string crowded = dir.file("crowded.mbox"); // a boundary every 6 bytes
    std::string bytes;
    for (int i = 0; i < 4 << 20; ++i)
        bytes += "From \n";
    orvtest::WriteFile(crowded, bytes);
    const struct {
        const std::string& path;
        bool someFound;
    } cases[] = {{huge, false}, {crowded, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::ifstream status("/proc/self/status");
            std::string line;
            rlim_t reserved = 0;
            while (std::getline(status, line))
                if (line.rfind("VmSize:", 0) == 0)
                    reserved = static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
            MailboxFile reader;
            reader.m_stop = TheApp().RunningToken();
            if (reader.Open(c.path) != 1)
                _exit(2);
            // Room for the crowded file's mapping and a part of its index.
            const struct rlimit limited = {reserved + (48 << 20), RLIM_INFINITY};
            setrlimit(RLIMIT_AS, &limited);
            const int whole = reader.SplitAtFromLines();
            const std::string said = std::to_string(whole) + " " + std::to_string(reader.m_cut.reached) + " " +
                                     std::to_string(reader.MessageCount()) + " " + reader.m_cut.reason;
            _exit(write(out[1], said.data(), said.size()) == static_cast<ssize_t>(said.size()) ? 0 : 3);
        }
        close(out[1]);
        std::string said;
        char buf[256];
        for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;)
            said.append(buf, static_cast<size_t>(n));
        close(out[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        SCOPED_TRACE(said);
        unsigned long long reached = 0, count = 0;
        int whole = -1;
        char reason[128] = {};
        ASSERT_EQ(std::sscanf(said.c_str(), "%d %llu %llu %127[^\n]", &whole, &reached, &count, reason), 4) << said;
        EXPECT_EQ(whole, 0);
        EXPECT_STREQ(reason, "there was not enough memory to index it");
        EXPECT_EQ(count > 0, c.someFound) << count;
        EXPECT_EQ(reached > 0, c.someFound) << reached;
        EXPECT_LT(reached, bytes.size());
    }
}
