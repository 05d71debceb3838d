#include "MailboxTestUtil.h"
#include "ReferenceIndex.h"
#include "mailbox/ImmCandidates.h"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <unistd.h>

using mbtest::ChunkedScan;
using mbtest::IndexOf;
using mbtest::Recorder;
using mbtest::RunningFlag;
using orvtest::ReadFile;
using orvtest::TempDir;
using U = std::vector<uint64_t>;

namespace {

std::string Lines(const std::vector<std::string>& lines, const char* eol = "\r\n") {
    std::string out;
    for (const std::string& l : lines)
        out += l + eol;
    return out;
}

std::string Fillers(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i)
        lines.push_back("X-Filler-" + std::to_string(i) + ": v");
    return Lines(lines);
}

// A corpus IMM file of about `megabytes` MB made by the project's generator.
std::string MakeCorpus(const TempDir& dir, const char* megabytes) {
    const std::string path = dir.file("corpus.imm");
    const std::string cmd =
        std::string("python3 '") + ORV_CORPUS_TOOL + "' imm '" + path + "' " + megabytes + " > /dev/null";
    if (std::system(cmd.c_str()) != 0)
        return std::string();
    return ReadFile(path);
}

ImmScanShape Shape(uint64_t chunk, uint64_t before, uint64_t after, unsigned threads) {
    ImmScanShape shape;
    shape.chunk = chunk;
    shape.before = before;
    shape.after = after;
    shape.threads = threads;
    return shape;
}

} // namespace

TEST(ImmSplit, BoundariesFollowTheProbeAndTheWalk) {
    RunningFlag running;
    const std::string first =
        Lines({"Received: a", "MIME-Version: 1.0", "Subject: one", "To: x", "From: y", "", "body one"});

    // Accepted by the forward probe: the line feed before the second
    // MIME-Version line; its trace line stays with the first message.
    {
        const std::string second = Lines({"Received: b", "MIME-Version: 1.0", "Subject: two", "", "body two"});
        const std::string bytes = first + second;
        const uint64_t lf = first.size() + std::string("Received: b\r").size();
        EXPECT_EQ(IndexOf(bytes, true), (U{0, lf, bytes.size()}));
    }
    // Rejected (no header name within eight lines after MIME-Version): the
    // walk climbs to the top of the header block, the "From:" line.
    {
        const std::string second =
            Lines({"Received: b", "From: f", "To: t", "Subject: s", "Date: d", "MIME-Version: 1.0"}) + Fillers(8) +
            Lines({"", "body"});
        const std::string bytes = first + second;
        const uint64_t from = first.size() + std::string("Received: b\r\n").size();
        EXPECT_EQ(IndexOf(bytes, true), (U{0, from, bytes.size()}));
    }
    // The probe reads ten lines from the line feed on: a header name on the
    // eighth line after MIME-Version counts, on the ninth it does not.
    for (int fillers : {7, 8}) {
        const std::string second =
            Lines({"Received: b", "MIME-Version: 1.0"}) + Fillers(fillers) + Lines({"To: late", "", "b"});
        const std::string bytes = first + second;
        const uint64_t lf = first.size() + std::string("Received: b\r").size();
        const U index = IndexOf(bytes, true);
        ASSERT_EQ(index.size(), 3u) << fillers;
        if (fillers == 7)
            EXPECT_EQ(index[1], lf);
        else
            EXPECT_EQ(index[1], reftest::WalkBack(bytes, lf, 0)) << fillers;
        EXPECT_EQ(index, reftest::ImmIndex(bytes)) << fillers;
    }
}

TEST(ImmSplit, CandidatesAndTheFirstMatch) {
    RunningFlag running;
    struct Case {
        const char* name;
        std::string bytes;
        size_t messages;
    };
    const std::string block = Lines({"MIME-Version: 1.0", "Subject: s", "", "b"});
    const std::vector<Case> cases = {
        {"single MIME-Version line", Lines({"From: a"}) + block, 1},
        {"first line of the file is no candidate, so the first two messages form one",
         block + Lines({"From: b"}) + block, 1},
        {"...and the third is split off", block + Lines({"x"}) + block + Lines({"y"}) + block, 2},
        {"not after a line feed", "x MIME-Version: 1.0\r\nSubject: a\r\nx\r\nMIME-Version: 1.0\r\nSubject: b\r\n", 1},
        {"other case is no candidate", "a\r\nMIME-Version: 1.0\r\nb\r\nMime-Version: 1.0\r\nSubject: c\r\n", 1},
        {"candidate inside a body splits", Lines({"a"}) + block + Lines({"quoted:"}) + block, 2},
        {"bare LF lines", "a\nMIME-Version: 1.0\nSubject: a\n\nb\nMIME-Version: 1.0\nFrom: c\n", 2},
    };
    for (const Case& c : cases) {
        const U index = IndexOf(c.bytes, true);
        EXPECT_EQ(index.size(), c.messages + 1) << c.name;
        EXPECT_EQ(index, reftest::ImmIndex(c.bytes)) << c.name;
    }
}

TEST(ImmSplit, WalkClimbsAtMostTenLineEnds) {
    RunningFlag running;
    const std::string first = Lines({"Received: a", "MIME-Version: 1.0", "Subject: one", "", "b"});
    const std::string top = Lines({"From: f", "X-1: v"});
    const std::string second = top + Fillers(9) + Lines({"MIME-Version: 1.0"}) + Fillers(8);
    const std::string bytes = first + second;
    // Ten pairs up from the MIME-Version line end at the CR that ends
    // "X-1: v"; the "From:" line above is not reached.
    const uint64_t cr = first.size() + top.size() - 2;
    EXPECT_EQ(IndexOf(bytes, true), (U{0, cr, bytes.size()}));
}

TEST(ImmSplit, WalkNeverGoesBelowThePreviousBoundary) {
    RunningFlag running;
    const std::string first = Lines({"Received: a", "MIME-Version: 1.0", "Subject: one", "", "b"});
    const std::string second = Lines({"Received: b", "MIME-Version: 1.0", "Subject: two", "", "hi"});
    const std::string third = Lines({"MIME-Version: 1.0"}) + Fillers(9);
    const std::string bytes = first + second + third;
    const uint64_t secondLf = first.size() + std::string("Received: b\r").size();
    const uint64_t thirdLf = first.size() + second.size() - 1;
    // Unbounded, the walk would climb into the first message.
    ASSERT_LT(reftest::WalkBack(bytes, thirdLf, 0), secondLf);
    const U index = IndexOf(bytes, true);
    const uint64_t subjectTwo = first.size() + std::string("Received: b\r\nMIME-Version: 1.0\r\n").size();
    EXPECT_EQ(index, (U{0, secondLf, subjectTwo, bytes.size()}));
}

TEST(ImmSplit, BareLineFeedFilesStayLinear) {
    RunningFlag running;
    // One CR LF at the very start and 40,000 rejected candidates below it in
    // bare-LF lines: every walk climbs to that pair. A walk that searched the
    // whole file again per candidate would not finish in any test run.
    const int candidates = 40000;
    std::string bytes = "\r\nX\n";
    for (int i = 0; i < candidates; ++i)
        bytes += "MIME-Version: 1.0\nX-A: 1\n";
    U expected(candidates, 0);
    expected.push_back(bytes.size());
    EXPECT_EQ(IndexOf(bytes, true), expected);
}

TEST(ImmSplit, GeneratedMailboxMatchesTheRules) {
    RunningFlag running;
    TempDir dir;
    const std::string bytes = MakeCorpus(dir, "1");
    ASSERT_GT(bytes.size(), 1000000u);
    const U index = IndexOf(bytes, true);
    EXPECT_EQ(index, reftest::ImmIndex(bytes));
    EXPECT_GT(index.size(), 100u);

    // The same file with bare LF line ends: no walk finds a CR LF pair.
    std::string lf;
    lf.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            lf.push_back(bytes[i]);
    }
    EXPECT_EQ(IndexOf(lf, true), reftest::ImmIndex(lf));

    // Most messages of the generator begin at their "From:" line (the rest
    // are split off at MIME-Version lines of attached messages).
    MailboxFile reader;
    mbtest::Split(reader, dir.file("again.imm"), bytes, true);
    size_t fromStarts = 0;
    for (uint64_t i = 1; i < reader.MessageCount(); ++i)
        fromStarts += reader.ExtractMessage(i, true).rfind("From: ", 0) == 0;
    EXPECT_GT(fromStarts * 4, reader.MessageCount() * 3);
}

TEST(ImmSplit, StopHalfWayKeepsAPrefixOfTheIndex) {
    RunningFlag running;
    TempDir dir;
    const std::string bytes = MakeCorpus(dir, "0.3");
    ASSERT_FALSE(bytes.empty());
    const U full = IndexOf(bytes, true);
    Recorder rec;
    rec.onMessage = [](unsigned msg, uintptr_t pos) {
        if (msg == UM_PROGRESS_POS && pos >= 500)
            TheApp().SetProcessRunning(0);
    };
    const U stopped = IndexOf(bytes, true, &rec);
    ASSERT_GE(stopped.size(), 2u);
    EXPECT_LT(stopped.size(), full.size());
    EXPECT_GT(stopped.size(), full.size() / 3);
    EXPECT_TRUE(std::equal(stopped.begin(), stopped.end() - 1, full.begin()));
    EXPECT_EQ(stopped.back(), bytes.size());
    EXPECT_EQ(rec.Positions().back(), 1000u);
}

TEST(ImmSplit, ProbesWorkOnTheirOwnByPath) {
    RunningFlag running;
    TempDir dir;
    const std::string first = Lines({"Received: a", "MIME-Version: 1.0", "Subject: one", "", "b"});
    const std::string second =
        Lines({"Received: b", "From: f", "To: t", "Subject: s", "MIME-Version: 1.0"}) + Fillers(8);
    const std::string bytes = first + second;
    const std::string path = dir.file("p.imm");
    orvtest::WriteFile(path, bytes);
    const uint64_t firstLf = std::string("Received: a\r").size();
    const uint64_t secondLf = bytes.find("\nMIME-Version", first.size());

    MailboxFile reader;
    EXPECT_EQ(reader.ProbeHeadersAfter(firstLf, path), 1);
    EXPECT_EQ(reader.ProbeHeadersAfter(secondLf, path), 0);
    EXPECT_EQ(reader.ProbeHeadersAfter(bytes.size() + 10, path), 0);
    EXPECT_EQ(reader.ProbeHeadersAfter(firstLf, dir.file("missing.imm")), 0);
    EXPECT_EQ(reader.FindHeaderBlockStart(secondLf, path), first.size() + std::string("Received: b\r\n").size());
    EXPECT_THROW(reader.FindHeaderBlockStart(secondLf, dir.file("missing.imm")), MailboxReadError);
}

TEST(ImmSplit, ChunkedScanGivesTheSameIndex) {
    RunningFlag running;
    TempDir dir;
    const std::string corpus = MakeCorpus(dir, "1");
    ASSERT_FALSE(corpus.empty());
    std::string bareLf;
    for (size_t i = 0; i < corpus.size(); ++i) {
        if (!(corpus[i] == '\r' && i + 1 < corpus.size() && corpus[i + 1] == '\n'))
            bareLf.push_back(corpus[i]);
    }
    // Rejected candidates close together, so walks meet the previous
    // boundary, climb ten line ends or find all three names; long lines, so
    // probes and walks run past the bytes read around a chunk.
    std::string crowded;
    for (int i = 0; crowded.size() < 300000; ++i) {
        const std::string longLine = "X-Long: " + std::string(static_cast<size_t>(i * 37 % 900), 'v');
        crowded += Lines({"Received: r", i % 3 ? "From: f" : "X-A: 1", i % 5 ? "To: t" : longLine, "Subject: s",
                          "MIME-Version: 1.0"}) +
                   Fillers(i % 11) + (i % 4 ? Lines({"", "body"}) : Lines({longLine, "To: late", ""}));
        if (i % 7 == 0)
            crowded += "MIME-Version: 1.0\r\n" + Fillers(i % 10);
    }
    const std::vector<std::pair<const char*, const std::string*>> inputs = {
        {"corpus", &corpus}, {"bare LF corpus", &bareLf}, {"crowded", &crowded}};
    std::vector<U> expected;
    for (const auto& input : inputs)
        expected.push_back(reftest::ImmIndex(*input.second));

    const ImmScanShape shapes[] = {Shape(64, 16, 0, 3), Shape(1000, 100, 30, 2), Shape(4096, 8192, 4096, 1),
                                   Shape(7777, 8192, 4096, 0), ImmScanShape()};
    for (const ImmScanShape& shape : shapes) {
        ChunkedScan chunked(shape);
        for (size_t i = 0; i < inputs.size(); ++i)
            EXPECT_EQ(IndexOf(*inputs[i].second, true), expected[i]) << inputs[i].first << ", chunk " << shape.chunk;
    }
}

TEST(ImmSplit, ChunkedScanStopsWhereOnePassStops) {
    RunningFlag running;
    TempDir dir;
    const std::string bytes = MakeCorpus(dir, "0.3");
    ASSERT_FALSE(bytes.empty());
    auto stoppedAt = [&](uintptr_t at) {
        TheApp().SetProcessRunning(1);
        Recorder rec;
        rec.onMessage = [at](unsigned msg, uintptr_t pos) {
            if (msg == UM_PROGRESS_POS && pos >= at)
                TheApp().SetProcessRunning(0);
        };
        U index = IndexOf(bytes, true, &rec);
        return std::make_pair(index, rec.Positions());
    };
    for (uintptr_t at : {0u, 1u, 500u, 999u}) {
        const auto onePass = stoppedAt(at);
        ChunkedScan chunked(Shape(1000, 200, 100, 3));
        EXPECT_EQ(stoppedAt(at), onePass) << at;
    }
}
