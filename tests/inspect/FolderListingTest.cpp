/*
 * Tests listing the messages of a mailbox folder into a view. The Listed fixture writes an mbox or
 * IMM file into a temporary directory, opens it with MailboxFile and runs ListFolderMessages
 * against a ListingRecorder. The recorder keeps each row's cells, images and data, and every
 * caption, log, progress, repaint and preview call as a string event. Tests compare rows and event
 * sequences, stop the listing through the running flag, make a read fail mid-listing, and forbid
 * file writes. Two TempFile tests check the shape and mode of created names and that existing
 * names or links are never reused.
 */
#include "inspect/FolderListing.h"
#include "inspect/TempFile.h"

#include "InspectTestUtil.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using inspecttest::FilesIn;
using inspecttest::ListingRecorder;
using inspecttest::MboxOf;
using inspecttest::OpenMailbox;
using inspecttest::RunningFlag;
using orvtest::TempDir;

namespace {

// The Received time 10:52:37 +0200 shows in the date cell as 08:52:37, two hours back, and the
// Date header's 09:00 is not used, so the listing reads its date from Received and converts it to
// UTC.
const std::string kFirst = "Received: from mx by host; Tue, 1 Jul 2003 10:52:37 +0200\n"
                           "From: Ann Example <ann@example.com>\n"
                           "To: Bob <bob@example.com>\n"
                           "Subject: first\n"
                           "Date: Tue, 1 Jul 2003 09:00:00 +0200\n\n"
                           "hello\n";
// The Q-encoded ISO-8859-1 subject must decode to "Grüße", and the application/pdf part must set
// the attachment column to "Yes". With no Received line, the +0000 Date gives 09:00:00 unchanged.
const std::string kSecond = "From: Carol <carol@example.com>\n"
                            "To: Dan <dan@example.com>\n"
                            "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\n"
                            "Date: Wed, 2 Jul 2003 09:00:00 +0000\n"
                            "Content-Type: multipart/mixed; boundary=B\n\n"
                            "--B\nContent-Type: text/plain\n\nbody\n"
                            "--B\nContent-Type: application/pdf; name=a.pdf\n\nPDF\n--B--\n";
// With no addresses and no date, this message's To and date cells stay empty and every image from
// column 3 on is none.
const std::string kThird = "Subject: third\n\nno date, no addresses\n";

// Fixture whose constructor does all the work in a fixed order: make the temporary folder, write
// and open the mailbox, run the optional setUp hook, then list. Fields are public so a hook can
// change workers, install onRow or alter the reader before listing starts.
struct Listed {
    TempDir dir;
    std::string temp;
    MailboxFile reader;
    ListingRecorder view;
    // Count returned by ListFolderMessages; it can differ from the message count, e.g. 2 of 4 when
    // the listing is stopped after the second row.
    uint64_t added = 0;
    unsigned workers = 0; // the listing's workers (0: the machine's cores)

    // Lists a mailbox made of `bytes`, stored under `name`.
    Listed(const std::string& name, const std::string& bytes, bool imm, std::function<void(Listed&)> setUp = {}) {
        RunningFlag running; // the index is built and the listing runs as a task would
        // Folder the tests inspect after listing; they expect it to hold no files, and one test
        // removes it before listing on purpose.
        temp = dir.file("OrvanMBOXTmp/");
        mkdir(temp.c_str(), 0700);
        const std::string path = dir.file(name);
        EXPECT_TRUE(OpenMailbox(reader, path, bytes, imm));
        if (setUp)
            setUp(*this);
        // The path's extension becomes the caption text: "Inbox.mbox" gives "caption mbox", and
        // "Inbox" gives "caption " with nothing after it.
        added = ListFolderMessages({&reader, imm, path, workers, TheApp().RunningToken()}, view);
    }
};

} // namespace

TEST(FolderListing, ThreeMessagesGiveNumberedRowsCaptionsAndLogLines) {
    Listed l("Inbox.mbox", MboxOf({kFirst, kSecond, kThird}), false);
    ASSERT_EQ(l.added, 3u);
    ASSERT_EQ(l.view.rows.size(), 3u);
    for (size_t r = 0; r < 3; ++r) {
        // Column 0 shows a 1-based number, while the row's data holds the 0-based message index
        // that ExtractMessage takes.
        EXPECT_EQ(l.view.Cell(r, 0), std::to_string(r + 1));
        EXPECT_EQ(l.view.rows[r].images[0], LISTING_IMAGE_NUMBER);
        EXPECT_EQ(l.view.Cell(r, 1), "Email");
        EXPECT_EQ(l.view.rows[r].images[1], LISTING_IMAGE_EMAIL);
        EXPECT_EQ(l.view.rows[r].data, r);
    }
    // Every copy but the first begins with the line feed before its "From "
    // line; the fields are read all the same.
    EXPECT_EQ(l.view.Cell(0, 3), "Bob <bob@example.com>");
    EXPECT_EQ(l.view.Cell(0, 4), "Ann Example <ann@example.com>");
    EXPECT_EQ(l.view.Cell(0, 5), "first");
    EXPECT_EQ(l.view.Cell(0, 6), "2003-07-01 08:52:37");
    // A message with no attachment leaves column 2 empty rather than writing "No".
    EXPECT_EQ(l.view.Cell(0, 2), "");
    EXPECT_EQ(l.view.rows[0].images[2], LISTING_IMAGE_NONE);
    EXPECT_EQ(l.view.Cell(1, 2), "Yes");
    EXPECT_EQ(l.view.rows[1].images[2], LISTING_IMAGE_ATTACHMENT);
    EXPECT_EQ(l.view.Cell(1, 4), "Carol <carol@example.com>");
    EXPECT_EQ(l.view.Cell(1, 5), "Grüße");
    EXPECT_EQ(l.view.Cell(1, 6), "2003-07-02 09:00:00");
    EXPECT_EQ(l.view.Cell(2, 3), "");
    EXPECT_EQ(l.view.Cell(2, 5), "third");
    EXPECT_EQ(l.view.Cell(2, 6), "");
    for (int col = 3; col < kListingColumns; ++col)
        EXPECT_EQ(l.view.rows[2].images[static_cast<size_t>(col)], LISTING_IMAGE_NONE);

    // For n messages: caption and two log lines, then the progress bar is shown with range n. For
    // message i, progress i is set before row i+1 and its "[i+1 / n]" caption. After the loop come
    // a log line, the caption with the row count, a repaint, a preview of row 0, progress n and
    // hide.
    const std::vector<std::string> expected = {
        "caption mbox",
        "log Please wait while mbox folder is scanning....",
        "log Displaying email items.",
        "show progress",
        "range 3",
        "progress 0",
        "row 1",
        "caption mbox [1 / 3]",
        "progress 1",
        "row 2",
        "caption mbox [2 / 3]",
        "progress 2",
        "row 3",
        "caption mbox [3 / 3]",
        "log Click on emails items to see preview.",
        "caption mbox [3]",
        "repaint",
        "preview 0",
        "progress 3",
        "hide progress",
    };
    EXPECT_EQ(l.view.events, expected);
    // Each copy is deleted once its row is built.
    EXPECT_TRUE(FilesIn(l.temp).empty());
}

// An empty file gives range 0 and no row, no per-row caption and no preview, and the progress bar
// is still hidden at the end.
TEST(FolderListing, EmptyMailboxAndNamesWithoutExtension) {
    Listed l("Inbox", "", false);
    EXPECT_EQ(l.added, 0u);
    const std::vector<std::string> expected = {
        "caption ",
        "log Please wait while  folder is scanning....",
        "log Displaying email items.",
        "show progress",
        "range 0",
        "repaint",
        "progress 0",
        "hide progress",
    };
    EXPECT_EQ(l.view.events, expected);
}

// Only text after the last dot of the final component counts: a dot in a directory name is
// ignored, a trailing dot gives "", a path with no slash gives "" even with a dot, and a
// leading-dot name gives its remainder.
TEST(FolderListing, FileExtension) {
    const struct {
        const char* path;
        const char* ext;
    } cases[] = {
        {"/home/u/Inbox.mbox", "mbox"},
        {"/home/u/archive.2003.tar.imm", "imm"},
        {"/home/u.d/Inbox", ""},
        {"/home/u/Inbox.", ""},
        {"Inbox.mbox", ""},
        {"/home/u/.hidden", "hidden"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtractFileExtension(c.path), c.ext) << c.path;
}

// onRow receives the number of rows added so far; clearing the running flag at row 2 leaves two of
// four messages listed.
TEST(FolderListing, StopEndsTheLoopButKeepsTheRowsAndPreviewsTheFirst) {
    Listed l("Inbox.mbox", MboxOf({kFirst, kSecond, kThird, kFirst}), false, [](Listed& s) {
        s.view.onRow = [](size_t rows) {
            if (rows == 2)
                TheApp().SetProcessRunning(0); // what Stop does
        };
    });
    EXPECT_EQ(l.added, 2u);
    // Only the last nine events are compared: progress is still set to the full count 4 after the
    // preview, though the caption shows 2 rows.
    const std::vector<std::string> tail(l.view.events.end() - 9, l.view.events.end());
    const std::vector<std::string> expected = {
        "row 2",
        "caption mbox [2 / 4]",
        "progress 2",
        "log Click on emails items to see preview.",
        "caption mbox [2]",
        "repaint",
        "preview 0",
        "progress 4",
        "hide progress",
    };
    EXPECT_EQ(tail, expected);
}

TEST(FolderListing, RealMailboxesWithLfAndCrLfLineEnds) {
    // The two files hold the same 45 messages, one with LF and one with CR LF line ends, so both
    // must give the same rows.
    for (const char* name : {"perl-mailbox/mbox.src", "perl-mailbox/mbox.win"}) {
        Listed l("box.mbox", orvtest::ReadFile(orvtest::TestData(name)), false);
        ASSERT_EQ(l.view.rows.size(), 45u) << name;
        for (size_t r = 0; r < l.view.rows.size(); ++r) {
            EXPECT_EQ(l.view.rows[r].data, r);
            // The ninth message has no From header of its own.
            EXPECT_EQ(l.view.rows[r].cells[4].empty(), r == 8) << name << " row " << r;
            // Every one of the 45 messages must give a non-empty date cell.
            EXPECT_FALSE(l.view.rows[r].cells[6].empty()) << name << " row " << r; // date
        }
        EXPECT_EQ(l.view.Cell(1, 3), "Jeffrey Krzysztow <jeffrey.krzysztow@pvii.com>");
        EXPECT_EQ(l.view.Cell(1, 5), "Re: File Conversion From HTML to PS and TIFF");
        EXPECT_EQ(l.view.events.back(), "hide progress");
    }
}

// An old Macintosh mailbox ends every line with a lone CR: each "From "
// line after a CR begins a message, as after a LF.
TEST(FolderListing, LoneCrMailboxListsEveryMessage) {
    // A blank line is "\r\r"; the next "From " line follows it directly, and the last message ends
    // with a single CR.
    const std::string box = "From ann@example.com Mon Jan  1 10:00:00 2001\rFrom: Ann <ann@example.com>\r"
                            "Subject: one\r\rfirst\r\r"
                            "From bob@example.com Mon Jan  1 11:00:00 2001\rFrom: Bob <bob@example.com>\r"
                            "Subject: two\r\rsecond\r\r"
                            "From carl@example.com Mon Jan  1 12:00:00 2001\rFrom: Carl <carl@example.com>\r"
                            "Subject: three\r\rthird\r";
    Listed l("Mac.mbox", box, false);
    EXPECT_EQ(l.reader.MessageCount(), 3u);
    ASSERT_EQ(l.view.rows.size(), 3u);
    const char* subjects[] = {"one", "two", "three"};
    const char* senders[] = {"Ann <ann@example.com>", "Bob <bob@example.com>", "Carl <carl@example.com>"};
    for (size_t r = 0; r < 3; ++r) {
        EXPECT_EQ(l.view.Cell(r, 5), subjects[r]);
        EXPECT_EQ(l.view.Cell(r, 4), senders[r]);
    }
}

TEST(FolderListing, ImmRowsTakeEmptyFieldsFromRawHeadersAndMarkReferences) {
    // The second message's To line stands after the blank line, so the
    // message object finds no To; its own "To:" line fills the cell, as it
    // stands (blank and CR included). Its attachment reference marks it,
    // though it has no MIME attachment.
    const std::string imm = "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: one\r\n"
                            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n"
                            "--B\r\nContent-Type: text/plain\r\n\r\nx\r\n"
                            "--B\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nPDF\r\n--B--\r\n"
                            "MIME-Version: 1.0\r\nSubject: two\r\nFrom: Carol <carol@example.com>\r\n\r\n"
                            "To: Dan <dan@example.com>\r\n"
                            "----------[%ImFilePath%]----------D:\\mail\\Attachments\\report.pdf\r\n";
    Listed l("Mail.imm", imm, true);
    ASSERT_EQ(l.view.rows.size(), 2u);
    EXPECT_EQ(l.view.Cell(0, 3), "Bob <bob@example.com>");
    EXPECT_EQ(l.view.Cell(0, 2), ""); // a MIME attachment alone does not mark an IMM message
    EXPECT_EQ(l.view.Cell(1, 3), " Dan <dan@example.com>\r");
    EXPECT_EQ(l.view.Cell(1, 4), "Carol <carol@example.com>");
    EXPECT_EQ(l.view.Cell(1, 5), "two");
    EXPECT_EQ(l.view.Cell(1, 2), "Yes");
    EXPECT_EQ(l.view.events.front(), "caption imm");
}

TEST(FolderListing, ImmCorpusMarksExactlyTheMessagesWithReferences) {
    TempDir corpus;
    const std::string path = corpus.file("Mail.imm");
    // A fixed seed makes the generated corpus the same on every run; the tool's output is
    // discarded and only its exit status is checked.
    const std::string cmd = "python3 '" ORV_CORPUS_TOOL "' imm '" + path + "' 1 --seed 7 > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Listed l("Mail.imm", orvtest::ReadFile(path), true);
    ASSERT_EQ(l.view.rows.size(), l.reader.MessageCount());
    ASSERT_GT(l.view.rows.size(), 50u);
    size_t marked = 0;
    for (const ListingRow& row : l.view.rows) {
        // The raw bytes of the row's message are searched for the reference marker, so the Yes
        // column must agree with a plain substring test, message by message.
        const std::string bytes = l.reader.ExtractMessage(row.data, false);
        const bool hasReference = bytes.find("[%ImFilePath%]-") != std::string::npos;
        // Cells hold wide strings, hence the comparison with L"Yes".
        EXPECT_EQ(row.cells[2] == L"Yes", hasReference) << "message " << row.data;
        marked += hasReference;
    }
    EXPECT_GT(marked, 0u);
    EXPECT_TRUE(FilesIn(l.temp).empty());
}

TEST(FolderListing, ReadFailureEndsTheListingWithALogLine) {
    // One worker: message 2 is read after row 1 is added (workers ahead
    // would have read it before the file went away).
    Listed l("Inbox.mbox", MboxOf({kFirst, kSecond, kThird}), false, [](Listed& s) {
        s.workers = 1;
        s.view.onRow = [&s](size_t rows) {
            if (rows == 1)
                s.reader.m_file.Close(); // the mailbox can no longer be read
        };
    });
    EXPECT_EQ(l.view.rows.size(), 1u);
    EXPECT_EQ(
        l.view.Events("log The listing"),
        std::vector<std::string>{"log The listing has stopped: message 2 could not be read from the mailbox file."});
    // The closing caption counts rows actually added, 1, not the 3 messages in the file.
    EXPECT_EQ(l.view.Events("caption").back(), "caption mbox [1]");
    EXPECT_EQ(l.view.events.back(), "hide progress");
    EXPECT_TRUE(FilesIn(l.temp).empty());
}

TEST(FolderListing, ListsEveryMessageWithoutWritingAFile) {
    // No file may grow past 0 bytes while the listing runs, and the
    // temporary folder is gone: every message is still listed.
    const std::string imm =
        "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: one\r\n"
        "MIME-Version: 1.0\r\n\r\nhi\r\n"
        "From: Carol <carol@example.com>\r\nTo: Dan <dan@example.com>\r\nSubject: two\r\nMIME-Version: 1.0\r\n\r\n"
        "[%ImFilePath%]a.txt\r\n";
    for (bool isImm : {false, true}) {
        SCOPED_TRACE(isImm ? "imm" : "mbox");
        struct rlimit old {};
        getrlimit(RLIMIT_FSIZE, &old);
        // Ignoring SIGXFSZ makes a write past the size limit fail with an error instead of ending
        // the test process.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        Listed l(isImm ? "Mail.imm" : "Inbox.mbox", isImm ? imm : MboxOf({kFirst, kSecond, kThird}), isImm,
                 [&old](Listed& s) {
                     // The temporary folder is removed before listing, so a listing that needed it
                     // to store copies would fail.
                     rmdir(s.temp.c_str());
                     struct rlimit none = old; // only the soft limit: it can be raised again
                     none.rlim_cur = 0;
                     // With a soft limit of 0, any write that grows a file fails; the mailbox was
                     // written before this hook runs.
                     setrlimit(RLIMIT_FSIZE, &none);
                 });
        // Limit and handler are restored before any assertion, so later tests and gtest output can
        // write again.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);
        EXPECT_EQ(l.view.rows.size(), isImm ? 2u : 3u);
        EXPECT_TRUE(l.view.Events("log The listing").empty());
        EXPECT_EQ(l.view.Events("caption").back(), isImm ? "caption imm [2]" : "caption mbox [3]");
        EXPECT_EQ(l.view.Cell(1, 5), isImm ? "two" : "Grüße");
        EXPECT_FALSE(inspecttest::FilesIn(l.dir.path()).empty()); // the mailbox itself
        struct stat st {};
        // stat must fail: the listing did not recreate the removed folder.
        EXPECT_NE(stat(l.temp.c_str(), &st), 0);
    }
}

TEST(TempFile, NamesAreFreshExclusiveAndPrivate) {
    TempDir dir;
    TempFile a, b;
    ASSERT_TRUE(a.Create(dir.path(), ".eml"));
    // A directory given with a trailing slash must still yield one separator, so both names are
    // cut at the same offset.
    ASSERT_TRUE(b.Create(dir.path() + "/", ".mht"));
    // Names are "Tmp", one to four uppercase hex digits and the requested extension.
    const std::regex name(R"(Tmp[0-9A-F]{1,4}\.(eml|mht))");
    EXPECT_TRUE(std::regex_match(a.Path().substr(dir.path().size() + 1), name)) << a.Path();
    EXPECT_TRUE(std::regex_match(b.Path().substr(dir.path().size() + 1), name)) << b.Path();
    struct stat st {};
    ASSERT_EQ(stat(a.Path().c_str(), &st), 0);
    // The created file must be readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The probe files are gone; only the two wanted files stand.
    EXPECT_EQ(inspecttest::FilesIn(dir.path()).size(), 2u);

    TempFile none;
    // Creation in a directory that does not exist fails and leaves the path empty.
    EXPECT_FALSE(none.Create(dir.file("missing"), ".eml"));
    EXPECT_EQ(none.Path(), "");
}

TEST(TempFile, NeverWritesThroughAFileOrLinkAlreadyThere) {
    // Every name the wanted extension could have is taken by a link to a
    // victim file: creation fails and the victim stays as it was.
    TempDir dir;
    const std::string victim = dir.file("victim");
    orvtest::WriteFile(victim, "keep");
    const std::string folder = dir.file("t");
    mkdir(folder.c_str(), 0700);
    // Links named Tmp0.eml through TmpFFFF.eml cover every name the pattern above allows for
    // ".eml".
    for (unsigned n = 0; n < 0x10000; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/Tmp%X.eml", n);
        ASSERT_EQ(symlink(victim.c_str(), (folder + name).c_str()), 0);
    }
    TempFile file;
    EXPECT_FALSE(file.Create(folder, ".eml"));
    // Write and Remove on a TempFile whose Create failed must not reach the victim through any
    // link.
    file.Write("x", 1);
    file.Remove();
    EXPECT_EQ(orvtest::ReadFile(victim), "keep");
    // All 65536 links must still be there, none replaced or removed.
    EXPECT_EQ(inspecttest::FilesIn(folder).size(), 0x10000u);
}
