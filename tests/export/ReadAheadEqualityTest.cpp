// The save with its messages read ahead by workers ends exactly as the save
// thread reading each message file itself: the same log lines in order,
// the same progress, every row of the database in id order, and the same
// files left in the temporary folder. Also after a Stop, whether the
// workers decode MBOX and IMM messages on their threads or in parser
// processes, and when parser processes are killed, end, or write what is
// no answer while the save runs.
#include "SaveTestSupport.h"
#include "support/ParserProcessSupport.h"
#include "support/Sanitizers.h"

#include "platform/sys/ByteText.h"
#include "platform/sys/ParserProcess.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

#include <sys/inotify.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace savetest;

using orvtest::ExpectNoParserProcessLeft;
using orvtest::KillParserProcesses;
using orvtest::WriteFakeParser;

namespace {

// The content of the files an IMM reference must not reach.
const char kOutsideText[] = "outside the attachments folder\n";

struct Box {
    std::string path;
    bool imm;
};

// What a save leaves behind.
struct Outcome {
    std::vector<std::wstring> log;
    std::vector<std::string> events;
    uint64_t position = 0;
    std::vector<std::string> rows; // every table's rows in id order, one text per row
    std::vector<std::string> temp; // the temporary folder's files: place, name, content
    int written = 0;
    size_t mostProcesses = 0; // parser processes seen running at a document
};

// How the workers of a save decode: on their threads, in parser processes
// (`program`: empty for the one beside the tests).
SaveReadAhead Ahead(unsigned workers, bool html, ParseRoute route, const std::string& program = "") {
    SaveReadAhead ahead;
    ahead.workers = workers;
    ahead.htmlBody = html;
    ahead.route = route;
    ahead.parserProgram = program;
    return ahead;
}

SaveReadAhead Serial(bool html) {
    SaveReadAhead ahead;
    ahead.workers = 1;
    ahead.decode = false;
    ahead.htmlBody = html;
    ahead.route = ParseRoute::kThreads;
    return ahead;
}

std::string Column(const SQLite::Column& c) {
    if (c.isNull())
        return "NULL";
    if (c.isInteger())
        return "i" + std::to_string(c.getInt64());
    if (c.isFloat())
        return "f" + std::to_string(c.getDouble());
    return (c.isBlob() ? "b" : "t") + c.getString();
}

// Every row but the columns that differ from one database to the next (the
// notes' universal ids and times).
std::vector<std::string> Rows(const std::string& path) {
    std::vector<std::string> out;
    SQLite::Database db(path, SQLite::OPEN_READONLY);
    const char* const queries[] = {
        ("SELECT key, value FROM database_info WHERE key NOT LIKE '%time%' AND key NOT LIKE '%created%' "
         "AND key NOT LIKE '%modified%' AND key NOT LIKE '%id%' ORDER BY key"),
        "SELECT id, class, title FROM notes ORDER BY id",
        "SELECT id, note_id, name, type, flags, options, value FROM items ORDER BY id",
        "SELECT id, note_id, name, size, content FROM attachments ORDER BY id",
        "SELECT id, folder_id, note_id FROM folder_entries ORDER BY id",
    };
    for (const char* sql : queries) {
        SQLite::Statement q(db, sql);
        while (q.executeStep()) {
            std::string row = sql;
            for (int i = 0; i < q.getColumnCount(); ++i)
                row += "|" + Column(q.getColumn(i));
            out.push_back(std::move(row));
        }
    }
    return out;
}

// The files under `folder`, each as its folders' names without their
// random part (a message's attachments get a folder "attachments-XXXXXX"),
// its name and its content; sorted.
std::vector<std::string> FilesUnder(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file())
            continue;
        std::string place;
        for (const fs::path& part : fs::relative(e.path(), folder).parent_path()) {
            const std::string name = part.string();
            const size_t dash = name.rfind('-');
            place += (dash == std::string::npos ? name : name.substr(0, dash + 1)) + "/";
        }
        out.push_back(place + e.path().filename().string() + "\n" + orvtest::ReadFile(e.path().string()));
    }
    std::sort(out.begin(), out.end());
    return out;
}

class ReadAheadEqualityTest : public ::testing::Test {
protected:
    void SetUp() override { m_template = MakeTemplate(dir.path()); }

    // Saves every box into a new database, reading ahead as `ahead` says.
    // `stopAfter`: the running flag is cleared once that many documents
    // were written (0: never).
    // `atDocument`: also called at every message's line.
    Outcome Save(const std::vector<Box>& boxes, bool html, SaveReadAhead ahead, int stopAfter = 0,
                 std::function<void(int)> atDocument = {}) {
        // The temporary folder starts empty, as on a fresh machine.
        const std::string temp = SystemTempPath();
        for (const auto& e : fs::directory_iterator(temp))
            fs::remove_all(e.path());

        COrvanteqTamblinAppBase app;
        app.SetProcessRunning(1);
        const std::string out = dir.file("out" + std::to_string(++m_runs));
        fs::create_directories(out);
        LNNotesSession session;
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        LNDatabase database;
        EXPECT_EQ(session.CreateDatabaseCopyOrReplica(m_template, "", out + "/Output.nsf", "", options, &database, 0),
                  LNNOERROR);
        database.Open();
        RecordingWindow window;
        FileTree tree(database, window);
        for (const Box& b : boxes)
            tree.Open(b.path, b.imm, false, true);
        tree.htmlBody = html;
        tree.ahead = ahead;
        tree.stopAfter = stopAfter;
        size_t mostProcesses = 0;
        tree.atDocument = [&](int written) {
            mostProcesses = std::max(mostProcesses, ParserProcess::LivePids().size());
            if (atDocument)
                atDocument(written);
        };
        SaveOutcome walked;
        ConvertCheckedFolders(tree.Job(), LNViewFolder(), walked);
        EXPECT_EQ(database.Close(), LNNOERROR);
        app.SetProcessRunning(0);

        Outcome o;
        o.log = window.log;
        o.events = window.events;
        o.position = window.pos;
        o.rows = Rows(out + "/Output.nsf");
        o.temp = FilesUnder(temp);
        o.written = tree.written;
        o.mostProcesses = mostProcesses;
        return o;
    }

    // The test mailboxes: real mail as it stands, real mail gathered into
    // larger files by the corpus tool, and an IMM file with attachments:
    // one of them missing, one a link that leads out of the attachments
    // folder, and a last message whose references try to leave the folder
    // or name it.
    std::vector<Box> Boxes() {
        std::vector<Box> boxes;
        for (const char* real : {"mime4j/mbox-rlug/mbox.rlug", "perceval/hyperkitty/hyperkitty_2016_april.mbox",
                                 "patchwork/mail/0015-with-invalid-utf8-headers.mbox"}) {
            const std::string path = dir.file(fs::path(real).filename().string());
            fs::copy_file(orvtest::TestData(real), path, fs::copy_options::overwrite_existing);
            boxes.push_back({path, false});
        }
        const std::string corpus = dir.file("corpus.mbox");
        const std::string imm = dir.file("imm/Box.imm");
        fs::create_directories(dir.file("imm"));
        EXPECT_EQ(
            system(("python3 '" + std::string(ORV_CORPUS_TOOL) + "' mbox '" + corpus + "' 1.5 --seed 3 >/dev/null")
                       .c_str()),
            0);
        EXPECT_EQ(
            system(
                ("python3 '" + std::string(ORV_CORPUS_TOOL) + "' imm '" + imm + "' 0.5 --seed 7 >/dev/null").c_str()),
            0);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(dir.file("imm/Attachments")))
            files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        EXPECT_GT(files.size(), 3u);
        for (const std::string& outside : {dir.file("outside.txt"), dir.file("imm/outside.txt")})
            orvtest::WriteFile(outside, kOutsideText);
        fs::remove(files[0]);
        fs::remove(files[1]);
        fs::create_symlink(dir.file("outside.txt"), files[1]);
        orvtest::WriteFile(imm, orvtest::ReadFile(imm) +
                                    "\nMIME-Version: 1.0\nFrom: Mallory <m@example.org>\nTo: x@example.org\n"
                                    "Subject: Hostile references\nContent-Type: text/plain\n\nbody\n"
                                    "[%ImFilePath%]../outside.txt\n[%ImFilePath%]..\\..\\outside.txt\n"
                                    "[%ImFilePath%]/etc/passwd\n[%ImFilePath%]--\n[%ImFilePath%]\n"
                                    "[%ImFilePath%]---" +
                                    fs::path(files[2]).filename().string() + "\n");
        boxes.push_back({corpus, false});
        boxes.push_back({imm, true});
        return boxes;
    }

    static void ExpectSame(const Outcome& serial, const Outcome& ahead) {
        EXPECT_EQ(serial.log, ahead.log);
        EXPECT_EQ(serial.events, ahead.events);
        EXPECT_EQ(serial.position, ahead.position);
        EXPECT_EQ(serial.written, ahead.written);
        ASSERT_EQ(serial.rows.size(), ahead.rows.size());
        for (size_t i = 0; i < serial.rows.size(); ++i)
            ASSERT_EQ(serial.rows[i], ahead.rows[i]) << "row " << i;
        EXPECT_EQ(serial.temp.size(), ahead.temp.size());
        EXPECT_TRUE(serial.temp == ahead.temp) << "the temporary folders differ";
    }

    orvtest::TempDir dir;
    std::string m_template;
    int m_runs = 0;
};

// The save thread loading each "temp1.eml" itself, one message after the
// other, against eight workers reading ahead on their threads or in parser
// processes, for both body choices.
TEST_F(ReadAheadEqualityTest, WorkersReadingAheadChangeNothingInTheSave) {
    const uint64_t failedBefore = ParserProcess::FailedEnds();
    const std::vector<Box> boxes = Boxes();
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML bodies" : "text bodies");
        const Outcome serial = Save(boxes, html, Serial(html));
        ASSERT_GT(serial.written, 300);
        EXPECT_GT(
            std::count_if(serial.rows.begin(), serial.rows.end(),
                          [](const std::string& row) { return row.rfind("SELECT id, note_id, name, size", 0) == 0; }),
            3)
            << "attachments were saved";
        EXPECT_TRUE(serial.temp.empty()) << "and none of their files stays";
        EXPECT_EQ(std::count_if(serial.rows.begin(), serial.rows.end(),
                                [](const std::string& row) { return row.find(kOutsideText) != std::string::npos; }),
                  0)
            << "no file outside the attachments folder was attached";
        EXPECT_EQ(std::count_if(serial.log.begin(), serial.log.end(),
                                [](const std::wstring& line) {
                                    return line.find(L"could not be attached") != std::wstring::npos;
                                }),
                  1);
        ExpectSame(serial, Save(boxes, html, Ahead(8, html, ParseRoute::kThreads)));
        const Outcome inProcesses = Save(boxes, html, Ahead(8, html, ParseRoute::kProcesses));
        ExpectSame(serial, inProcesses);
        EXPECT_GT(inProcesses.mostProcesses, 0u) << "decoded in parser processes";
        ExpectSame(serial, Save(boxes, html, Ahead(3, html, ParseRoute::kProcesses)));
        ExpectSame(serial, Save(boxes, html, Ahead(1, html, ParseRoute::kProcesses)));
        // The IMM file alone: its messages too are decoded in processes.
        const std::vector<Box> imm = {boxes.back()};
        ASSERT_TRUE(imm[0].imm);
        const Outcome immInProcesses = Save(imm, html, Ahead(8, html, ParseRoute::kProcesses));
        ExpectSame(Save(imm, html, Serial(html)), immInProcesses);
        EXPECT_GT(immInProcesses.mostProcesses, 0u) << "IMM messages decoded in parser processes";
        ExpectNoParserProcessLeft();
    }
    // No parser process crashed or met a sanitizer's report.
    EXPECT_EQ(ParserProcess::FailedEnds(), failedBefore);
}

// Parser processes killed while the save runs, or ending, or writing what
// is no answer, or a parser program that is missing: the messages are
// asked again of fresh processes or decoded here, no document is lost or
// changed, no process is left behind.
TEST_F(ReadAheadEqualityTest, FailingParserProcessesLoseNoDocument) {
    ASSERT_FALSE(FindParserProgram().empty()) << "orv-parse is built beside the tests";
    const std::vector<Box> all = Boxes();
    const std::vector<Box> boxes = {all[0], all[3], all[4]}; // real mail, the generated MBOX and IMM files
    // Every process is killed at each folder's first document: a message is
    // then in flight at one kill at most (a folder's messages are all
    // written before the next folder starts), as a message killed twice is
    // skipped by design.
    const auto firstDocuments = [](const Outcome& serial) {
        std::set<int> first;
        int written = 0; // counted as the save's helper counts its documents
        for (const std::wstring& line : serial.log) {
            const auto ends = [&](const std::wstring& tail) {
                return line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
            };
            if (line.rfind(L"Processing folder: ", 0) == 0)
                first.insert(written + 1);
            else
                written += ends(L"  is saving....") || ends(L"; the save goes on without it.");
        }
        return first;
    };
    struct Fake {
        const char* what;
        const char* script; // a parser program's body; descriptor 3 is its socket
    };
    const Fake fakes[] = {
        {"ends at once", "exit 0"},
        {"unknown status", "printf '\\001\\000\\000\\000\\377' >&3; cat <&3 >/dev/null"},
        {"answer cut short", "printf '\\006\\000\\000\\000\\000\\001\\377\\377\\377\\377' >&3; cat <&3 >/dev/null"},
        {"no body read", "printf '\\073\\000\\000\\000\\000' >&3; head -c 58 /dev/zero >&3; cat <&3 >/dev/null"},
        {"frame too long", "printf '\\377\\377\\377\\177' >&3; exec sleep 600"},
    };
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML bodies" : "text bodies");
        const Outcome serial = Save(boxes, html, Serial(html));
        ASSERT_GT(serial.written, 100);
        const std::set<int> killAt = firstDocuments(serial);
        ASSERT_EQ(killAt.size(), boxes.size());
        size_t killed = 0;
        const Outcome afterKills = Save(boxes, html, Ahead(8, html, ParseRoute::kProcesses), 0, [&](int written) {
            if (killAt.count(written)) {
                killed += ParserProcess::LivePids().size();
                KillParserProcesses();
            }
        });
        EXPECT_GT(killed, 0u);
        ExpectSame(serial, afterKills);
        EXPECT_GT(afterKills.mostProcesses, 0u);
        ExpectNoParserProcessLeft();
        if (html)
            continue; // the fakes answer nothing of the body choice
        // Without the program the workers decode on their threads.
        const Outcome withoutProgram =
            Save(boxes, html, Ahead(4, html, ParseRoute::kProcesses, dir.file("no-such-parser")));
        ExpectSame(serial, withoutProgram);
        EXPECT_EQ(withoutProgram.mostProcesses, 0u);
        for (const Fake& fake : fakes) {
            SCOPED_TRACE(fake.what);
            const std::string program = WriteFakeParser(dir.file("fake-parser"), fake.script);
            ExpectSame(serial, Save(boxes, html, Ahead(4, html, ParseRoute::kProcesses, program)));
            ExpectNoParserProcessLeft();
        }
    }
}

// A message that no parser process has the memory for (a Subject line far
// larger than their limit) is asked once more of a fresh process and then
// skipped with a log line that says why, never decoded here (where the
// message library would end the program); the other documents and log
// lines are the serial save's.
TEST_F(ReadAheadEqualityTest, AMessageNoProcessHasMemoryForIsSkippedWithItsReason) {
    if (ORV_ADDRESS_SANITIZER)
        GTEST_SKIP() << "a sanitizer's build cannot run under an address-space limit";
    const std::vector<Box> box = {{dir.file("large.mbox"), false}};
    orvtest::WriteMailboxWithLargeMessage(box[0].path, 16);
    const std::string program = orvtest::WriteLimitedParser(dir.file("limited-parser"), 72);
    const std::wstring skipped =
        L"Message 4/7 of large.mbox skipped: it could not be read: its reader ran out of memory.";
    const auto without = [](std::vector<std::wstring> log, const std::wstring& part) {
        log.erase(std::remove_if(log.begin(), log.end(),
                                 [&](const std::wstring& line) { return line.find(part) != std::wstring::npos; }),
                  log.end());
        return log;
    };
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML bodies" : "text bodies");
        const Outcome serial = Save(box, html, Serial(html));
        ASSERT_EQ(serial.written, 7);
        const Outcome limited = Save(box, html, Ahead(4, html, ParseRoute::kProcesses, program));
        ExpectNoParserProcessLeft();
        EXPECT_EQ(limited.written, 6);
        EXPECT_EQ(std::count(limited.log.begin(), limited.log.end(), skipped), 1);
        EXPECT_EQ(without(limited.log, skipped), without(serial.log, L"[4/7]"));
    }
}

// A parser process that a signal ends on a message: the message is asked
// once more of a fresh process, whose answer is saved as the serial save's
// document; when the fresh process is ended too, the message is skipped with
// a log line naming the signal.
TEST_F(ReadAheadEqualityTest, AMessageWhoseProcessIsKilledIsAskedOfAFreshOne) {
    const std::vector<Box> box = {{dir.file("one.mbox"), false}};
    orvtest::WriteFile(box[0].path, "From a@example.org Mon Jan  2 10:00:00 2023\nFrom: a@example.org\n"
                                    "Subject: once\nContent-Type: text/plain\n\nThe only text.\n");
    const std::string starts = dir.file("starts");
    const auto parser = [&](int killed) {
        return orvtest::WriteParserKilledAtFirstStarts(dir.file("killed-parser"), starts, killed);
    };
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML bodies" : "text bodies");
        const Outcome serial = Save(box, html, Serial(html));
        ASSERT_EQ(serial.written, 1);
        fs::remove(starts);
        ExpectSame(serial, Save(box, html, Ahead(4, html, ParseRoute::kProcesses, parser(1))));
        EXPECT_EQ(orvtest::ReadFile(starts), "start\nstart\n");
        ExpectNoParserProcessLeft();
        fs::remove(starts);
        const Outcome killed = Save(box, html, Ahead(4, html, ParseRoute::kProcesses, parser(2)));
        EXPECT_EQ(killed.written, 0);
        EXPECT_EQ(std::count(killed.log.begin(), killed.log.end(),
                             L"Message 1/1 of one.mbox skipped: it could not be read: its reader was ended by signal 9 "
                             L"(Killed)."),
                  1);
        EXPECT_EQ(orvtest::ReadFile(starts), "start\nstart\n");
        ExpectNoParserProcessLeft();
    }
}

// A Stop after a given document: the same documents, log lines and
// temporary files, whatever the workers had read ahead; in the first
// folders of the save and within the IMM file.
TEST_F(ReadAheadEqualityTest, AStopEndsTheSaveAtTheSameDocument) {
    const std::vector<Box> all = Boxes();
    const std::vector<Box> imm = {all.back()};
    const struct {
        const std::vector<Box>& boxes;
        int stopAfter;
    } cases[] = {{all, 1}, {all, 7}, {all, 260}, {imm, 1}, {imm, 45}};
    for (const auto& c : cases) {
        const std::vector<Box>& boxes = c.boxes;
        const int stopAfter = c.stopAfter;
        SCOPED_TRACE("stop after " + std::to_string(stopAfter) + (&boxes == &imm ? " of the IMM file" : ""));
        const Outcome serial = Save(boxes, true, Serial(true), stopAfter);
        EXPECT_EQ(serial.written, stopAfter);
        ExpectSame(serial, Save(boxes, true, Ahead(8, true, ParseRoute::kThreads), stopAfter));
        ExpectSame(serial, Save(boxes, true, Ahead(8, true, ParseRoute::kProcesses), stopAfter));
        ExpectNoParserProcessLeft();
    }
}

// Names of the entries made in a folder (files, folders, links) while the
// watch lives; what is made inside a folder made meanwhile shows as that
// folder.
class FolderWatch {
public:
    explicit FolderWatch(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(m_fd, 0);
        EXPECT_GE(inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_MOVED_TO), 0);
    }
    ~FolderWatch() { close(m_fd); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    std::vector<std::string> Made() {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[64 * 1024];
        ssize_t n;
        while ((n = read(m_fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(p);
                names.push_back(e->len ? e->name : "?");
                p += sizeof(inotify_event) + e->len;
            }
        }
        return names;
    }

private:
    int m_fd;
};

// One message with a PDF, a text file and an inline picture.
const char kMessageWithParts[] = "From sender@example.com Mon Jan  1 00:00:00 2024\n"
                                 "From: Sender <sender@example.com>\n"
                                 "To: someone@example.org\n"
                                 "Subject: Parts\n"
                                 "Date: Mon, 1 Jan 2024 10:00:00 +0000\n"
                                 "MIME-Version: 1.0\n"
                                 "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                                 "\n"
                                 "--outer\n"
                                 "Content-Type: multipart/related; boundary=\"inner\"\n"
                                 "\n"
                                 "--inner\n"
                                 "Content-Type: text/html; charset=us-ascii\n"
                                 "\n"
                                 "<p>See the picture: <img src=\"cid:logo@example.com\"></p>\n"
                                 "--inner\n"
                                 "Content-Type: image/png; name=\"logo.png\"\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "Content-ID: <logo@example.com>\n"
                                 "Content-Disposition: inline; filename=\"logo.png\"\n"
                                 "\n"
                                 "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP4z8DwHwAFAAIBpfHD\n"
                                 "6AAAAABJRU5ErkJggg==\n"
                                 "--inner--\n"
                                 "--outer\n"
                                 "Content-Type: application/pdf; name=\"report.pdf\"\n"
                                 "Content-Transfer-Encoding: base64\n"
                                 "Content-Disposition: attachment; filename=\"report.pdf\"\n"
                                 "\n"
                                 "JVBERi0xLjQKAAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4v\n"
                                 "MDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdo\n"
                                 "aWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6Ch\n"
                                 "oqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna\n"
                                 "29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/wolJUVPRgo=\n"
                                 "--outer\n"
                                 "Content-Type: text/plain; charset=us-ascii; name=\"notes.txt\"\n"
                                 "Content-Transfer-Encoding: quoted-printable\n"
                                 "Content-Disposition: attachment; filename=\"notes.txt\"\n"
                                 "\n"
                                 "first line=0D=0Asecond line=\n"
                                 " still second\n"
                                 "--outer--\n";

// The attachments rows of a save, each "name|content".
std::vector<std::string> AttachmentRows(const Outcome& o) {
    const std::string prefix = "SELECT id, note_id, name, size, content FROM attachments ORDER BY id|";
    std::vector<std::string> out;
    for (const std::string& row : o.rows) {
        if (row.rfind(prefix, 0) != 0)
            continue;
        // id|note|name|size|content
        std::string rest = row.substr(prefix.size());
        for (int skip = 0; skip < 2; ++skip)
            rest = rest.substr(rest.find('|') + 1);
        const size_t nameEnd = rest.find('|');
        const std::string name = rest.substr(1, nameEnd - 1); // without the type letter
        const std::string content = rest.substr(rest.find('|', nameEnd + 1) + 2);
        out.push_back(name + "|" + content);
    }
    return out;
}

// A decoded MBOX message's parts go from the workers' memory into the
// store: its save makes nothing in the temporary folder. The same message
// saved from its message file makes temp1.eml and a folder for its part
// files there (so the watch does see the save's files), and stores the
// same attachments.
TEST_F(ReadAheadEqualityTest, ADecodedMessageIsSavedWithoutAnyTemporaryFile) {
    const std::string box = dir.file("parts.mbox");
    orvtest::WriteFile(box, kMessageWithParts);
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML bodies" : "text bodies");
        std::vector<std::string> decodedMade, fromFileMade;
        Outcome decoded, fromFile;
        {
            FolderWatch watch(SystemTempPath());
            decoded = Save({{box, false}}, html, Ahead(8, html, ParseRoute::kThreads));
            decodedMade = watch.Made();
        }
        {
            FolderWatch watch(SystemTempPath());
            fromFile = Save({{box, false}}, html, Serial(html));
            fromFileMade = watch.Made();
        }
        ASSERT_EQ(decoded.written, 1);
        EXPECT_TRUE(decodedMade.empty()) << ::testing::PrintToString(decodedMade);
        EXPECT_NE(std::find(fromFileMade.begin(), fromFileMade.end(), "temp1.eml"), fromFileMade.end());
        EXPECT_GE(fromFileMade.size(), 2u) << "temp1.eml and the parts' folder";

        const std::vector<std::string> stored = AttachmentRows(decoded);
        EXPECT_EQ(stored, AttachmentRows(fromFile));
        std::string pdf = "%PDF-1.4\n";
        for (int b = 0; b < 256; ++b)
            pdf += static_cast<char>(b);
        pdf += "\n%%EOF\n";
        EXPECT_NE(std::find(stored.begin(), stored.end(), "report.pdf|" + pdf), stored.end());
        EXPECT_NE(std::find(stored.begin(), stored.end(), "notes.txt|first line\r\nsecond line still second"),
                  stored.end())
            << ::testing::PrintToString(stored);
        EXPECT_EQ(std::count_if(stored.begin(), stored.end(),
                                [](const std::string& a) { return a.rfind("logo.png|\x89PNG", 0) == 0; }),
                  1);
    }
}

} // namespace
