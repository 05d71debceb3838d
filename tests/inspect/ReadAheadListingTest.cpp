// The listing with its messages read ahead by workers ends exactly as the
// listing thread reading each message itself: the same window calls in
// order (captions, log lines, progress, rows with every cell and image),
// and an empty temporary folder. Also after a Stop, whether the workers
// parse on their threads or in parser processes, and when parser processes
// are killed, end, or write what is no answer while the listing runs. The summary a worker
// reads (from the message's range of the mailbox file, or from an IMM
// message's bytes) is the one read from the temporary copy.
#include "inspect/FolderListing.h"
#include "inspect/ListingMessage.h"
#include "mailbox/ReadOnlyFile.h"
#include "inspect/MessageSummary.h"
#include "platform/sys/ParserProcess.h"

#include "InspectTestUtil.h"
#include "support/ParserProcessSupport.h"
#include "support/Sanitizers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using inspecttest::FilesIn;
using inspecttest::ListingRecorder;
using inspecttest::RunningFlag;
using orvtest::ExpectNoParserProcessLeft;
using orvtest::KillParserProcesses;
using orvtest::TempDir;
using orvtest::WriteFakeParser;

namespace {

struct Box {
    std::string path;
    bool imm;
};

struct Outcome {
    std::vector<std::string> events;
    std::vector<ListingRow> rows;
    std::vector<std::string> leftInTemp;
    size_t mostProcesses = 0;     // parser processes seen running at a row
    size_t rowsMadeAhead = 0;     // rows the view was given made ahead
    size_t rowsMadeElsewhere = 0; // of those, made on another thread than the listing's
};

// How a listing's workers parse.
struct Route {
    ParseRoute route = ParseRoute::kProcesses;
    std::string program;                 // empty: the parser program beside the tests
    std::function<void(size_t)> atRow{}; // also called at every row
    bool makeRowsAhead = false;          // the view has its rows made ahead
    size_t rowsBefore = 0;               // rows the view holds before the listing
};

const Route kThreads{ParseRoute::kThreads, ""};
const Route kProcesses{ParseRoute::kProcesses, ""};

class ReadAheadListingTest : public ::testing::Test {
protected:
    std::vector<Box> Boxes() {
        std::vector<Box> boxes;
        for (const char* real : {"mime4j/mbox-rlug/mbox.rlug", "perceval/hyperkitty/hyperkitty_2016_april.mbox",
                                 "patchwork/mail/0015-with-invalid-utf8-headers.mbox"}) {
            const std::string path = dir.file(fs::path(real).filename().string());
            fs::copy_file(orvtest::TestData(real), path, fs::copy_options::overwrite_existing);
            boxes.push_back({path, false});
        }
        const std::string corpus = dir.file("corpus.mbox");
        const std::string crlf = dir.file("crlf.mbox");
        const std::string imm = dir.file("imm/Box.imm");
        fs::create_directories(dir.file("imm"));
        const std::string tool = std::string("python3 '") + ORV_CORPUS_TOOL + "' ";
        EXPECT_EQ(system((tool + "mbox '" + corpus + "' 1 --seed 5 >/dev/null").c_str()), 0);
        EXPECT_EQ(system((tool + "mbox '" + crlf + "' 0.5 --crlf --seed 6 >/dev/null").c_str()), 0);
        EXPECT_EQ(system((tool + "imm '" + imm + "' 0.5 --seed 7 >/dev/null").c_str()), 0);
        boxes.push_back({corpus, false});
        boxes.push_back({crlf, false});
        boxes.push_back({imm, true});
        return boxes;
    }

    // Lists `box` with `workers`; the running flag is cleared once
    // `stopAtRow` rows were added (0: never).
    Outcome List(const Box& box, unsigned workers, size_t stopAtRow = 0, const Route& route = kThreads) {
        RunningFlag running;
        const std::string temp = dir.file("temp" + std::to_string(++m_runs) + "/");
        mkdir(temp.c_str(), 0700);
        MailboxFile reader;
        reader.m_stop = TheApp().RunningToken();
        EXPECT_EQ(reader.Open(box.path), 1);
        EXPECT_TRUE(box.imm ? reader.SplitAtMimeVersion(box.path) : reader.SplitAtFromLines());
        ListingRecorder view;
        view.makeRowsAhead = route.makeRowsAhead;
        view.rows.resize(route.rowsBefore);
        size_t mostProcesses = 0;
        view.onRow = [&](size_t rows) {
            mostProcesses = std::max(mostProcesses, ParserProcess::LivePids().size());
            if (route.atRow)
                route.atRow(rows);
            if (rows == stopAtRow)
                TheApp().SetProcessRunning(0);
        };
        FolderListingJob job{&reader, box.imm, box.path, workers, TheApp().RunningToken()};
        job.route = route.route;
        job.parserProgram = route.program;
        ListFolderMessages(job, view);
        view.rows.erase(view.rows.begin(), view.rows.begin() + static_cast<long>(route.rowsBefore));
        return {view.events, view.rows, FilesIn(temp), mostProcesses, view.rowsMadeAhead, view.rowsMadeElsewhere};
    }

    // Lists `box` on threads in a child process that may take `megabytes`
    // more address space than it has: the rows' cells and data and the
    // window calls of that listing (the rest of the outcome is left empty).
    Outcome ListUnderLimit(const Box& box, unsigned workers, unsigned megabytes) {
        const std::string report = dir.file("under-limit");
        const pid_t child = fork();
        if (child == 0) {
            mallopt(M_ARENA_MAX, 1); // every thread in one arena: no arena reserves address space of its own
            struct rlimit limit {};
            getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = orvtest::AddressSpaceBytes() + (uint64_t(megabytes) << 20);
            setrlimit(RLIMIT_AS, &limit);
            const Outcome listed = List(box, workers);
            std::string text;
            auto put = [&text](const std::string& field) { text += std::to_string(field.size()) + ":" + field; };
            put(std::to_string(listed.rows.size()));
            for (const ListingRow& row : listed.rows) {
                put(std::to_string(row.data));
                for (const std::wstring& cell : row.cells)
                    put(WideToUtf8(cell));
            }
            for (const std::string& event : listed.events)
                put(event);
            orvtest::WriteFile(report, text);
            _exit(0);
        }
        int status = -1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the listing ended with status " << status;
        const std::string text = orvtest::FileExists(report) ? orvtest::ReadFile(report) : std::string("1:0");
        size_t at = 0;
        auto take = [&text, &at]() {
            const size_t colon = text.find(':', at);
            const size_t length = std::stoul(text.substr(at, colon - at));
            at = colon + 1 + length;
            return text.substr(colon + 1, length);
        };
        Outcome out;
        out.rows.resize(std::stoul(take()));
        for (ListingRow& row : out.rows) {
            row.data = std::stoull(take());
            for (std::wstring& cell : row.cells)
                cell = Utf8ToWide(take());
        }
        while (at < text.size())
            out.events.push_back(take());
        return out;
    }

    static void ExpectSame(const Outcome& serial, const Outcome& ahead) {
        EXPECT_EQ(serial.events, ahead.events);
        ASSERT_EQ(serial.rows.size(), ahead.rows.size());
        for (size_t r = 0; r < serial.rows.size(); ++r) {
            EXPECT_EQ(serial.rows[r].cells, ahead.rows[r].cells) << "row " << r;
            EXPECT_EQ(serial.rows[r].images, ahead.rows[r].images) << "row " << r;
            EXPECT_EQ(serial.rows[r].data, ahead.rows[r].data) << "row " << r;
        }
        EXPECT_TRUE(serial.leftInTemp.empty());
        EXPECT_TRUE(ahead.leftInTemp.empty());
    }

    TempDir dir;
    int m_runs = 0;
};

TEST_F(ReadAheadListingTest, WorkersReadingAheadChangeNothingInTheListing) {
    const uint64_t failedBefore = ParserProcess::FailedEnds();
    for (const Box& box : Boxes()) {
        SCOPED_TRACE(box.path);
        const Outcome serial = List(box, 1);
        ASSERT_FALSE(serial.rows.empty());
        ExpectSame(serial, List(box, 8));
        ExpectSame(serial, List(box, 3));
        const Outcome inProcesses = List(box, 8, 0, kProcesses);
        ExpectSame(serial, inProcesses);
        EXPECT_GT(inProcesses.mostProcesses, 0u) << "parsed in parser processes";
        ExpectSame(serial, List(box, 3, 0, kProcesses));
        ExpectNoParserProcessLeft();
    }
    // No parser process crashed or met a sanitizer's report.
    EXPECT_EQ(ParserProcess::FailedEnds(), failedBefore);
}

// Parser processes killed while the listing runs, or ending, or writing
// what is no answer, or a parser program that is missing: the messages are
// asked again of fresh processes or read here, nothing is lost, no process
// is left behind. Every process is killed once, at the first row: a message
// killed twice is listed from its header lines by design.
TEST_F(ReadAheadListingTest, FailingParserProcessesLoseNoRow) {
    ASSERT_FALSE(FindParserProgram().empty()) << "orv-parse is built beside the tests";
    const std::vector<Box> boxes = Boxes();
    const auto killAll = [](size_t rows) {
        if (rows == 1)
            KillParserProcesses();
    };
    struct Fake {
        const char* what;
        const char* script; // a parser program's body; descriptor 3 is its socket
    };
    const Fake fakes[] = {
        {"ends at once", "exit 0"},
        {"unknown status", "printf '\\001\\000\\000\\000\\377' >&3; cat <&3 >/dev/null"},
        {"summary cut short", "printf '\\006\\000\\000\\000\\000\\001\\377\\377\\377\\377' >&3; cat <&3 >/dev/null"},
        {"attachment mark 7",
         "printf '\\022\\000\\000\\000\\000\\007' >&3; head -c 16 /dev/zero >&3; cat <&3 >/dev/null"},
        {"frame too long", "printf '\\377\\377\\377\\177' >&3; exec sleep 600"},
    };
    for (const Box& box : {boxes[3], boxes[5]}) {
        SCOPED_TRACE(box.path);
        const Outcome serial = List(box, 1);
        ASSERT_GT(serial.rows.size(), 100u);
        Route killed = kProcesses;
        killed.atRow = killAll;
        const Outcome afterKills = List(box, 8, 0, killed);
        ExpectSame(serial, afterKills);
        EXPECT_GT(afterKills.mostProcesses, 0u);
        ExpectNoParserProcessLeft();
        // Without the program the workers parse on their threads.
        const Outcome withoutProgram = List(box, 4, 0, Route{ParseRoute::kProcesses, dir.file("no-such-parser")});
        ExpectSame(serial, withoutProgram);
        EXPECT_EQ(withoutProgram.mostProcesses, 0u);
        for (const Fake& fake : fakes) {
            SCOPED_TRACE(fake.what);
            const std::string program = WriteFakeParser(dir.file("fake-parser"), fake.script);
            ExpectSame(serial, List(box, 4, 0, Route{ParseRoute::kProcesses, program}));
            ExpectNoParserProcessLeft();
        }
    }
}

// A message there is no memory for (a Subject line far larger than what a
// parser process or, on threads, the program may still take) is never read
// again in the program and never ends the listing: its row is what its own
// header lines say, and every other row is the serial listing's. A process
// that ran out is asked once more of a fresh process first.
TEST_F(ReadAheadListingTest, AMessageThereIsNoMemoryForGetsTheRowOfItsHeaderLines) {
    if (ORV_ADDRESS_SANITIZER)
        GTEST_SKIP() << "a sanitizer's build cannot run under an address-space limit";
    const Box box{dir.file("large.mbox"), false};
    orvtest::WriteMailboxWithLargeMessage(box.path, 16);
    const Outcome serial = List(box, 1);
    ASSERT_EQ(serial.rows.size(), 7u);
    const Route limitedProcesses{ParseRoute::kProcesses, orvtest::WriteLimitedParser(dir.file("limited-parser"), 72)};
    struct Case {
        unsigned workers;
        Route route;
        unsigned megabytesLeft; // the address space the program may still take; 0: no limit
    };
    for (const Case& c : {Case{2, limitedProcesses, 0}, Case{4, limitedProcesses, 0}, Case{1, kThreads, 96}}) {
        SCOPED_TRACE(std::to_string(c.workers) + (c.megabytesLeft ? " threads under a limit" : " limited processes"));
        const Outcome limited =
            c.megabytesLeft ? ListUnderLimit(box, c.workers, c.megabytesLeft) : List(box, c.workers, 0, c.route);
        ExpectNoParserProcessLeft();
        ASSERT_EQ(limited.rows.size(), 7u);
        for (size_t r = 0; r < 7; ++r) {
            if (r == 3)
                continue;
            EXPECT_EQ(limited.rows[r].cells, serial.rows[r].cells) << "row " << r;
        }
        // Its From, To and Subject as the header lines have them (the
        // value after the colon, untrimmed; the Subject as far as the first
        // 64 KB of the message go); no date.
        const std::array<std::wstring, kListingColumns>& cells = limited.rows[3].cells;
        for (const wchar_t* text : {L" Sender 4 <sender4@example.org>", L" Reader <reader@example.org>"})
            EXPECT_NE(std::find(cells.begin(), cells.end(), text), cells.end()) << WideToUtf8(text);
        EXPECT_EQ(std::count_if(cells.begin(), cells.end(),
                                [](const std::wstring& cell) {
                                    return cell.rfind(L" Message 4aaaa", 0) == 0 && cell.size() < 65536;
                                }),
                  1);
        EXPECT_EQ(cells[0], L"4");
        EXPECT_EQ(limited.rows[3].data, 3u);
        EXPECT_EQ(limited.events, serial.events);
    }
}

// A parser process that a signal ends on a message: the message is asked
// once more of a fresh process, whose row is the serial listing's (its
// date too, which the header lines alone would not give).
TEST_F(ReadAheadListingTest, AMessageWhoseProcessIsKilledIsAskedOfAFreshOne) {
    const Box box{dir.file("one.mbox"), false};
    orvtest::WriteFile(box.path, "From a@example.org Mon Jan  2 10:00:00 2023\nFrom: a@example.org\n"
                                 "Subject: once\nDate: Mon, 2 Jan 2023 10:00:00 +0000\n\nThe only text.\n");
    const Outcome serial = List(box, 1);
    ASSERT_EQ(serial.rows.size(), 1u);
    ASSERT_EQ(serial.rows[0].cells[6], L"2023-01-02 10:00:00");
    const std::string starts = dir.file("starts");
    const std::string program = orvtest::WriteParserKilledAtFirstStarts(dir.file("killed-parser"), starts, 1);
    ExpectSame(serial, List(box, 2, 0, Route{ParseRoute::kProcesses, program}));
    EXPECT_EQ(orvtest::ReadFile(starts), "start\nstart\n");
    ExpectNoParserProcessLeft();
}

// A view may have its rows made where the messages are read: with parser
// processes every row is made ahead, on the workers, and the rows, their
// numbers and every other step are those of the serial listing, also after
// a Stop and when processes are killed. Made ahead, a row is numbered for a
// grid the listing emptied: a view already holding rows gets rows made on
// the listing's thread, numbered on from its own.
TEST_F(ReadAheadListingTest, RowsMadeAheadOnTheWorkersArriveInOrderAndEqual) {
    const std::vector<Box> boxes = Boxes();
    for (const Box& box : {boxes[0], boxes[3], boxes[5]}) {
        SCOPED_TRACE(box.path);
        const Outcome serial = List(box, 1);
        Route ahead = kProcesses;
        ahead.makeRowsAhead = true;
        const Outcome made = List(box, 8, 0, ahead);
        ExpectSame(serial, made);
        EXPECT_EQ(made.rowsMadeAhead, serial.rows.size());
        EXPECT_EQ(made.rowsMadeElsewhere, serial.rows.size());

        Route killed = ahead;
        killed.atRow = [](size_t rows) {
            if (rows == 7) // once: see FailingParserProcessesLoseNoRow
                KillParserProcesses();
        };
        ExpectSame(serial, List(box, 4, 0, killed));
        for (size_t stopAt : {1, 90}) {
            if (stopAt < serial.rows.size())
                ExpectSame(List(box, 1, stopAt), List(box, 8, stopAt, ahead));
        }
        // On threads rows are not made ahead; the listing is the same.
        Route threads = kThreads;
        threads.makeRowsAhead = true;
        const Outcome onThreads = List(box, 8, 0, threads);
        ExpectSame(serial, onThreads);
        EXPECT_EQ(onThreads.rowsMadeAhead, 0u);
        ExpectNoParserProcessLeft();
    }

    Route holding = kProcesses;
    holding.makeRowsAhead = true;
    holding.rowsBefore = 5;
    const Outcome onTop = List(boxes[3], 8, 0, holding);
    ASSERT_GT(onTop.rows.size(), 2u);
    EXPECT_EQ(onTop.rowsMadeAhead, 0u);
    EXPECT_EQ(WideToUtf8(onTop.rows[0].cells[0]), "6");
    EXPECT_EQ(WideToUtf8(onTop.rows.back().cells[0]), std::to_string(onTop.rows.size() + 5));
    ExpectNoParserProcessLeft();
}

TEST_F(ReadAheadListingTest, AStopEndsTheListingAtTheSameRow) {
    const std::vector<Box> boxes = Boxes();
    for (const Box& box : {boxes[3], boxes[5]}) {
        for (size_t stopAt : {1, 2, 90}) {
            SCOPED_TRACE(box.path + " stop at row " + std::to_string(stopAt));
            const Outcome serial = List(box, 1, stopAt);
            ASSERT_EQ(serial.rows.size(), stopAt);
            ExpectSame(serial, List(box, 8, stopAt));
            ExpectSame(serial, List(box, 8, stopAt, kProcesses));
            ExpectNoParserProcessLeft();
        }
    }
}

// What the listing reads from a message's bytes is what the message object
// reads from the temporary copy holding those bytes, for every message.
TEST_F(ReadAheadListingTest, SummariesReadAheadMatchSummariesFromTheCopies) {
    RunningFlag running;
    size_t compared = 0;
    for (const Box& box : Boxes()) {
        MailboxFile reader;
        ASSERT_EQ(reader.Open(box.path), 1);
        ASSERT_TRUE(box.imm ? reader.SplitAtMimeVersion(box.path) : reader.SplitAtFromLines());
        for (uint64_t i = 0; i < reader.MessageCount(); ++i) {
            const std::string bytes = reader.ExtractMessage(i, false);
            const std::string copy = dir.file("copy.eml");
            orvtest::WriteFile(copy, bytes);
            std::vector<std::wstring> refs;
            if (box.imm)
                reader.CollectImFilePaths(bytes.data(), bytes.size(), refs);
            auto owner = std::make_shared<std::string>(bytes);
            cdo::MessageSource source =
                box.imm ? cdo::MessageSource::FromBytes(owner, owner->data(), owner->size())
                        : cdo::MessageSource::FromFile(reader.m_file.Fd(), reader.m_offsets[i],
                                                       reader.m_offsets[i + 1] - reader.m_offsets[i]);
            MessageSummary fromFile, fromBytes;
            EXPECT_EQ(ReadMessageSummary(copy, box.imm, refs, fromFile),
                      ReadMessageSummaryFrom(std::move(source), box.imm, refs, fromBytes));
            EXPECT_EQ(fromFile.m_strTo, fromBytes.m_strTo) << box.path << " " << i;
            EXPECT_EQ(fromFile.m_strFrom, fromBytes.m_strFrom) << box.path << " " << i;
            EXPECT_EQ(fromFile.m_strSubject, fromBytes.m_strSubject) << box.path << " " << i;
            EXPECT_EQ(fromFile.m_strDate, fromBytes.m_strDate) << box.path << " " << i;
            EXPECT_EQ(fromFile.m_bHasAttachments, fromBytes.m_bHasAttachments) << box.path << " " << i;
            ++compared;
        }
    }
    EXPECT_GT(compared, 300u);
}

// An IMM row is read from the message's header alone; it is the row its
// whole message gives: the summary of a copy of the message, its empty
// fields filled from the raw header lines.
TEST_F(ReadAheadListingTest, ImmRowsAreThoseOfTheWholeMessages) {
    Box box = Boxes().back();
    ASSERT_TRUE(box.imm);
    // Header blocks without an empty line after them, with bare LF line
    // ends, or with fields only in the body.
    orvtest::WriteFile(box.path, orvtest::ReadFile(box.path) +
                                     "From: A <a@example.com>\r\nTo: B <b@example.com>\r\nSubject: no body\r\n"
                                     "MIME-Version: 1.0\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n"
                                     "From: C <c@example.com>\nTo: D <d@example.com>\nSubject: lf\n"
                                     "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=x\n\n--x\n"
                                     "Content-Type: text/plain\n\nhi\n--x--\n"
                                     "\r\nMIME-Version: 1.0\r\nX-A: 1\r\nX-B: 2\r\nX-C: 3\r\nX-D: 4\r\nX-E: 5\r\n"
                                     "X-F: 6\r\nX-G: 7\r\nX-H: 8\r\n\r\nSubject: in the body\r\n");
    // Parser processes read each run of messages in one go.
    for (const Route& route : {kThreads, kProcesses}) {
        const Outcome listed = List(box, 8, 0, route);
        RunningFlag running;
        MailboxFile reader;
        ASSERT_EQ(reader.Open(box.path), 1);
        ASSERT_TRUE(reader.SplitAtMimeVersion(box.path));
        ASSERT_EQ(listed.rows.size(), reader.MessageCount());
        for (const ListingRow& row : listed.rows) {
            const std::string bytes = reader.ExtractMessage(row.data, false);
            const std::string copy = dir.file("copy.eml");
            orvtest::WriteFile(copy, bytes);
            std::vector<std::wstring> refs;
            reader.CollectImFilePaths(bytes.data(), bytes.size(), refs);
            MessageSummary whole;
            ReadMessageSummary(copy, true, refs, whole);
            if (whole.m_strFrom.empty())
                whole.m_strFrom = MailboxFile::RawHeaderFrom(bytes.data(), bytes.size());
            if (whole.m_strSubject.empty())
                whole.m_strSubject = MailboxFile::RawHeaderSubject(bytes.data(), bytes.size());
            if (whole.m_strTo.empty())
                whole.m_strTo = MailboxFile::RawHeaderTo(bytes.data(), bytes.size());
            EXPECT_EQ(row.cells[3], whole.m_strTo) << row.data;
            EXPECT_EQ(row.cells[4], whole.m_strFrom) << row.data;
            EXPECT_EQ(row.cells[5], whole.m_strSubject) << row.data;
            EXPECT_EQ(row.cells[6], whole.m_strDate) << row.data;
            EXPECT_EQ(row.cells[2] == L"Yes", whole.m_bHasAttachments == 1) << row.data;
        }
        EXPECT_EQ(listed.rows.back().cells[5], L"lf"); // the last message runs on to the end of the file
    }
}

// Messages read from a span read ahead are read as they are one by one:
// inside the span, partly outside it, and past the end of a file that got
// shorter (zero bytes).
TEST_F(ReadAheadListingTest, ImmMessagesReadFromASpanAreReadAsOnTheirOwn) {
    RunningFlag running;
    Box box = Boxes().back();
    MailboxFile index;
    ASSERT_EQ(index.Open(box.path), 1);
    ASSERT_TRUE(index.SplitAtMimeVersion(box.path));
    const std::vector<uint64_t> at = index.m_offsets;
    ASSERT_GT(at.size(), 40u);
    const uint64_t length = at.back();
    ReadOnlyFile file;
    ASSERT_TRUE(file.Open(box.path));
    ListingMessageReader alone(file, true), ahead(file, true);
    auto same = [&](uint64_t start, uint64_t size, const char* what) {
        const ReadAhead a = alone.Read(start, size), b = ahead.Read(start, size);
        EXPECT_EQ(a.failure, b.failure) << what << " " << start;
        EXPECT_EQ(a.summary.m_strTo, b.summary.m_strTo) << what << " " << start;
        EXPECT_EQ(a.summary.m_strFrom, b.summary.m_strFrom) << what << " " << start;
        EXPECT_EQ(a.summary.m_strSubject, b.summary.m_strSubject) << what << " " << start;
        EXPECT_EQ(a.summary.m_strDate, b.summary.m_strDate) << what << " " << start;
        EXPECT_EQ(a.summary.m_bHasAttachments, b.summary.m_bHasAttachments) << what << " " << start;
    };
    ahead.ReadSpanAhead(at[10], at[30] - at[10]);
    for (size_t i = 10; i < 30; ++i)
        same(at[i], at[i + 1] - at[i], "inside");
    same(at[29], at[31] - at[29], "across the span's end");
    same(at[5], at[6] - at[5], "before the span");
    // The span and the message run past the end of the file.
    ahead.ReadSpanAhead(at[at.size() - 3], length - at[at.size() - 3] + 5000);
    same(at[at.size() - 3], at[at.size() - 2] - at[at.size() - 3], "last but one");
    same(at[at.size() - 2], length - at[at.size() - 2] + 5000, "cut short");
}

} // namespace
