/*
 * Tests the preview of a single mailbox message. Each test writes an MBOX or IMM mailbox into a
 * temporary folder, opens and indexes it under the running flag, and calls PreviewMessage with a
 * recorder of what would reach the preview window. The shown file is compared with the reader's
 * own extraction of the message, rewritten by ForceHtmlContentType only where the test applies it.
 * Other checks cover the attachment list and label, which date is chosen and the failure outcomes.
 * Further tests cover the blank page writer, pieced writing of large messages, and PreparePreview
 * followed by ShowPreparedPreview, which must repeat PreviewMessage step for step.
 */
#include "inspect/MessagePreview.h"

#include "InspectTestUtil.h"
#include "mailbox/ContentType.h"
#include "support/InlineImagesMessage.h"
#include "support/PartsFixtures.h"
#include "inspect/MessageSummary.h"

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

using inspecttest::FilesIn;
using inspecttest::MboxOf;
using inspecttest::OpenMailbox;
using inspecttest::PreviewRecorder;
using inspecttest::RunningFlag;
using orvtest::TempDir;

namespace {

// Keeps the folder, reader and recorder alive after the preview so tests can inspect them. The
// constructor does all the work: it makes the temporary subfolder, opens the mailbox and previews
// one message.
struct Previewed {
    TempDir dir;
    std::string temp;
    MailboxFile reader;
    PreviewRecorder view;
    PreviewOutcome outcome = PreviewOutcome::NoFile;

    // The running flag lives only for the constructor, so opening, indexing and previewing all
    // happen while it is set. `imm` selects splitting at MIME-Version lines instead of at "From "
    // lines, and `index` is the zero-based message number.
    Previewed(const std::string& name, const std::string& bytes, bool imm, uint64_t index) {
        RunningFlag running;
        // The trailing slash is kept, so the preview file lands inside this folder, e.g.
        // ".../OrvanMBOXTmp/Tmp1A2B.mht".
        temp = dir.file("OrvanMBOXTmp/");
        // The folder must exist beforehand: the missing-folder test shows the preview does not
        // create it and returns NoFile instead.
        mkdir(temp.c_str(), 0700);
        // A failed open is recorded as a test failure, but the preview still runs against the
        // reader as it stands.
        EXPECT_TRUE(OpenMailbox(reader, dir.file(name), bytes, imm));
        outcome = PreviewMessage(reader, imm, index, temp, view);
    }
    // Returns an empty string when nothing was shown, so a comparison with expected bytes fails
    // instead of indexing an empty vector.
    std::string Shown() const {
        return view.shownFiles.empty() ? std::string() : orvtest::ReadFile(view.shownFiles[0]);
    }
};

// Builds a multipart/mixed message with a text/plain body as its first part, then one octet-stream
// attachment per name. An empty name drops both name= and filename=, leaving a nameless part; e.g.
// {"a.pdf"} adds a part carrying name="a.pdf" and filename="a.pdf".
std::string WithAttachments(const std::vector<std::string>& names) {
    std::string m = "From: a@example.com\r\nTo: b@example.com\r\nSubject: s\r\n"
                    "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n";
    for (const std::string& n : names) {
        m += "--B\r\nContent-Type: application/octet-stream" + std::string(n.empty() ? "" : "; name=\"" + n + "\"") +
             "\r\nContent-Disposition: attachment" + (n.empty() ? "" : "; filename=\"" + n + "\"") + "\r\n\r\nDATA\r\n";
    }
    return m + "--B--\r\n";
}

} // namespace

// The real message sits at index 1 behind a small first message, so extraction has to locate its
// offset rather than start at byte zero.
TEST(MessagePreview, RealHtmlMessageWithAttachments) {
    const std::string message = orvtest::ReadFile(orvtest::TestData("hunny-mime-samples/m2005.txt"));
    Previewed p("Inbox.mbox", MboxOf({"Subject: first\r\n\r\nx\r\n", message}), false, 1);
    EXPECT_EQ(p.outcome, PreviewOutcome::Done);
    ASSERT_EQ(p.view.shownFiles.size(), 1u);
    EXPECT_TRUE(std::regex_match(p.view.shownFiles[0], std::regex(".*/OrvanMBOXTmp/Tmp[0-9A-F]+\\.mht")));
    // The file holds the message without the line feed before its "From "
    // line, after the Content-Type rewrite (which leaves this one alone).
    std::string expected = p.reader.ExtractMessage(1, true);
    ForceHtmlContentType(expected);
    EXPECT_EQ(p.Shown(), expected);
    // The separator line itself is kept at the start of the file; only the line feed before it is
    // dropped.
    EXPECT_EQ(p.Shown().compare(0, 5, "From "), 0);

    EXPECT_TRUE(p.view.headerSet);
    EXPECT_EQ(p.view.subject, "Die Hasen und die Frösche");
    EXPECT_EQ(p.view.from, "Doug Sauder <dwsauder@example.com>");
    EXPECT_EQ(p.view.to, "Heinz Müller <mueller@example.com>");
    EXPECT_EQ(p.view.date, "2000-05-19 04:36:58");
    // The label carries a trailing blank. `find` only requires that this one name is among the
    // listed attachments.
    EXPECT_EQ(p.view.label, "Attachments: ");
    EXPECT_NE(std::find(p.view.attachments.begin(), p.view.attachments.end(), "blueball.png"),
              p.view.attachments.end());
}

// Every case has the label set whenever an attachment part exists. An rtf-body.rtf part, in any
// letter case, is left out of the list. The nameless part is the second part after the text body
// and is listed as "Part 2.bin". Among several parts, the others keep their order.
TEST(MessagePreview, MboxAttachmentListAndLabel) {
    const struct {
        std::vector<std::string> names;
        const char* label;
        std::vector<std::string> listed;
    } cases[] = {
        {{}, "", {}},
        {{"rtf-body.rtf"}, "Attachments: ", {}},
        {{"RTF-Body.RTF"}, "Attachments: ", {}},
        {{""}, "Attachments: ", {"Part 2.bin"}},
        {{"a.pdf", "rtf-body.rtf", "b.txt"}, "Attachments: ", {"a.pdf", "b.txt"}},
    };
    for (const auto& c : cases) {
        Previewed p("Inbox.mbox", MboxOf({WithAttachments(c.names)}), false, 0);
        EXPECT_EQ(p.outcome, PreviewOutcome::Done);
        // Streams the name count so a failure shows which case it came from.
        EXPECT_EQ(p.view.label, c.label) << c.names.size();
        EXPECT_EQ(p.view.attachments, c.listed);
    }
    // The images the HTML body shows are not listed; an attachment beside them is.
    for (bool withAttachment : {false, true}) {
        Previewed p("Inbox.mbox", MboxOf({orvtest::InlineImagesMessage(withAttachment)}), false, 0);
        EXPECT_EQ(p.outcome, PreviewOutcome::Done);
        EXPECT_EQ(p.view.label, withAttachment ? "Attachments: " : "");
        EXPECT_EQ(p.view.attachments,
                  withAttachment ? std::vector<std::string>{"doc.pdf"} : std::vector<std::string>{});
    }
}

// The preview lists every attachment the save stores, under the same
// name, and the listing marks exactly the messages that have one.
TEST(MessagePreview, ListAndMarkNameEveryPartOfTheMessage) {
    // For each fixture, the names the preview lists must equal the fixture's expected names.
    // ReadMessageSummary, run on the raw fixture file, must return 0 and flag attachments exactly
    // when that list is non-empty.
    for (const orvtest::PartsFixture& c : orvtest::PartsFixtures()) {
        SCOPED_TRACE(c.file);
        const std::string message = orvtest::ReadFile(orvtest::TestData(c.file));
        Previewed p("Inbox.mbox", MboxOf({message}), false, 0);
        EXPECT_EQ(p.outcome, PreviewOutcome::Done);
        EXPECT_EQ(p.view.attachments, c.names);
        EXPECT_EQ(p.view.label, c.names.empty() ? "" : "Attachments: ");
        MessageSummary summary;
        EXPECT_EQ(ReadMessageSummary(orvtest::TestData(c.file), false, {}, summary), 0);
        EXPECT_EQ(summary.m_bHasAttachments, c.names.empty() ? 0 : 1);
    }
}

TEST(MessagePreview, ImmReferencesListedByNameAndEmptiedAfterwards) {
    const std::string imm =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: first\r\nMIME-Version: 1.0\r\n\r\nx\r\n"
        "From: c@example.com\r\nTo: d@example.com\r\nSubject: second\r\nMIME-Version: 1.0\r\n"
        "Date: Wed, 2 Jul 2003 09:00:00 +0000\r\n"
        "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "[%ImFilePath%]--D:\\mail\\Attachments\\report.pdf\r\n"
        "[%ImFilePath%]memo.txt\r\n"
        "[%ImFilePath%]C:\\x\\RTF-BODY.rtf\r\n"
        "--B\r\nContent-Type: application/pdf; name=mime.pdf\r\n\r\nPDF\r\n--B--\r\n";
    Previewed p("Mail.imm", imm, true, 1);
    // The IMM split starts a new message at each MIME-Version line, so the second message is index
    // 1.
    ASSERT_EQ(p.reader.MessageCount(), 2u);
    EXPECT_EQ(p.outcome, PreviewOutcome::Done);
    EXPECT_EQ(p.view.attachments, (std::vector<std::string>{"report.pdf", "memo.txt"}));
    EXPECT_EQ(p.view.label, "Attachments: "); // the MIME attachment itself is not listed
    EXPECT_EQ(p.view.subject, "second");
    // With no Received field, the date comes from the Date field, reformatted from "Wed, 2 Jul
    // 2003 09:00:00 +0000" to "2003-07-02 09:00:00".
    EXPECT_EQ(p.view.date, "2003-07-02 09:00:00");
    // IMM bytes are written as they stand, only the leading line break dropped.
    EXPECT_EQ(p.Shown(), p.reader.ExtractMessage(1, true));
}

TEST(MessagePreview, LoneCrLineEndsShowTheHeaderAndAttachments) {
    // A message of an old Macintosh mailer: every line ends with a lone CR.
    const std::string message =
        "From: Ann <ann@example.com>\rTo: Bob <bob@example.com>\rSubject: Returned mail\r"
        "Date: Wed, 2 Jul 2003 09:00:00 +0000\rMIME-Version: 1.0\r"
        "Content-Type: multipart/mixed; boundary=B\r\r--B\rContent-Type: text/plain\r\rbody\r"
        "--B\rContent-Type: application/pdf; name=report.pdf\rContent-Transfer-Encoding: base64\r\rUERG\r--B--\r";
    // Header fields, the date and the name= parameter all have to be found even though no line
    // ends in LF.
    Previewed p("Inbox.mbox", MboxOf({message}), false, 0);
    EXPECT_EQ(p.outcome, PreviewOutcome::Done);
    EXPECT_EQ(p.view.subject, "Returned mail");
    EXPECT_EQ(p.view.from, "Ann <ann@example.com>");
    EXPECT_EQ(p.view.to, "Bob <bob@example.com>");
    EXPECT_EQ(p.view.date, "2003-07-02 09:00:00");
    EXPECT_EQ(p.view.attachments, std::vector<std::string>{"report.pdf"});
    // The preview file keeps the message's own line ends.
    EXPECT_EQ(p.Shown(), p.reader.ExtractMessage(0, true));
}

// A single-part message whose own Content-Type carries a folded name parameter counts as the
// attachment itself. Its file is the raw extraction, with no rewrite.
TEST(MessagePreview, AMessageThatIsANamedFileStaysAnAttachment) {
    const std::string message = "From: a@example.com\r\nTo: b@example.com\r\nSubject: photo\r\n"
                                "Content-Type: image/png;\r\n name=\"photo.png\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n";
    Previewed p("Inbox.mbox", MboxOf({message}), false, 0);
    EXPECT_EQ(p.outcome, PreviewOutcome::Done);
    EXPECT_EQ(p.view.label, "Attachments: ");
    EXPECT_EQ(p.view.attachments, std::vector<std::string>{"photo.png"});
    EXPECT_EQ(p.Shown(), p.reader.ExtractMessage(0, true)); // not made a page
}

// A header after a line of blanks is shown; a CR LF text/plain message
// whose field is folded, tab-separated or preceded by two blanks, and a
// document sent alone, go to the preview file as they are.
TEST(MessagePreview, HeaderAfterBlanksAndTextTypesAsTheParserReadsThem) {
    // In every case the fields are still found, and the file is the raw extraction, unchanged by
    // any Content-Type rewrite.
    const std::string cases[] = {
        " \t \r\nFrom: a@example.com\r\nSubject: s\r\nContent-Type: text/plain\r\n\r\nbody <x>\r\n",
        "From: a@example.com\r\nSubject: s\r\nContent-Type:\r\n text/plain; charset=utf-8\r\n\r\nbody <x>\r\n",
        "From: a@example.com\r\nSubject: s\r\nContent-Type:\ttext/plain; charset=utf-8\r\n\r\nbody <x>\r\n",
        "From: a@example.com\r\nSubject: s\r\nContent-Type:  text/plain; charset=utf-8\r\n\r\nbody <x>\r\n",
        "From: a@example.com\r\nSubject: s\r\nContent-Type: application/pdf\r\n\r\nJVBERi0xLjQK\r\n",
    };
    for (const std::string& message : cases) {
        SCOPED_TRACE(message.substr(0, 70));
        Previewed p("Inbox.mbox", MboxOf({message}), false, 0);
        EXPECT_EQ(p.outcome, PreviewOutcome::Done);
        EXPECT_EQ(p.view.subject, "s");
        EXPECT_EQ(p.view.from, "a@example.com");
        EXPECT_EQ(p.Shown(), p.reader.ExtractMessage(0, true));
    }
}

// The date from the Received field, taken after its semicolon, wins over the Date field. With
// neither field, the header is still set but the date is empty.
TEST(MessagePreview, DateFromReceivedThenSentThenNone) {
    const struct {
        const char* headers;
        const char* date;
    } cases[] = {
        {"Received: from a by b; Tue, 1 Jul 2003 10:52:37 +0000\r\nDate: Mon, 30 Jun 2003 08:00:00 +0000\r\n",
         "2003-07-01 10:52:37"},
        {"Date: Mon, 30 Jun 2003 08:00:00 +0000\r\n", "2003-06-30 08:00:00"},
        {"", ""},
    };
    for (const auto& c : cases) {
        Previewed p("Inbox.mbox", MboxOf({std::string(c.headers) + "Subject: d\r\n\r\nbody\r\n"}), false, 0);
        EXPECT_TRUE(p.view.headerSet);
        EXPECT_EQ(p.view.date, c.date) << c.headers;
    }
}

TEST(MessagePreview, NoFileWhenTheTemporaryFolderIsMissing) {
    TempDir dir;
    MailboxFile reader;
    {
        RunningFlag running;
        ASSERT_TRUE(OpenMailbox(reader, dir.file("Inbox.mbox"), MboxOf({"Subject: s\n\nx\n"}), false));
    }
    PreviewRecorder view;
    // The "gone/" folder is never created. Nothing is shown, and the header is not set either.
    EXPECT_EQ(PreviewMessage(reader, false, 0, dir.file("gone/"), view), PreviewOutcome::NoFile);
    EXPECT_TRUE(view.shownFiles.empty());
    EXPECT_FALSE(view.headerSet);
}

TEST(MessagePreview, UnreadableMailboxLeavesNoFile) {
    TempDir dir;
    MailboxFile reader;
    {
        RunningFlag running;
        ASSERT_TRUE(OpenMailbox(reader, dir.file("Inbox.mbox"), MboxOf({"Subject: s\n\nx\n"}), false));
    }
    // Closing the reader's file makes the message read fail after indexing succeeded.
    reader.m_file.Close();
    PreviewRecorder view;
    EXPECT_EQ(PreviewMessage(reader, false, 0, dir.path(), view), PreviewOutcome::ReadFailed);
    EXPECT_TRUE(view.shownFiles.empty());
    // The mailbox folder holds only the mailbox, so a failed read leaves no partial preview file
    // behind.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Inbox.mbox"});
}

TEST(BlankPage, ExactBytesInAFreshFile) {
    TempDir dir;
    const std::string folder = dir.file("made/here"); // missing folders are made (the last one)
    // Only the last missing folder is created, so the parent is made here first.
    mkdir(dir.file("made").c_str(), 0700);
    const std::string path = WriteBlankPage(folder);
    EXPECT_TRUE(std::regex_match(path, std::regex(".*/made/here/Tmp[0-9A-F]+\\.html"))) << path;
    const std::string bytes = orvtest::ReadFile(path);
    // 110 bytes are a two-byte UTF-16LE byte order mark plus the 54 characters of the page at two
    // bytes each: 2 + 108.
    ASSERT_EQ(bytes.size(), 110u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    std::string text;
    // Starts after the byte order mark, taking each low byte and requiring its high byte to be
    // zero.
    for (size_t i = 2; i < bytes.size(); i += 2) {
        EXPECT_EQ(bytes[i + 1], '\0');
        text.push_back(bytes[i]);
    }
    EXPECT_EQ(text, "<html><head><title></title></head><body></body></html>");
    // A trailing slash on the folder is accepted, and each call picks a new file name.
    EXPECT_NE(WriteBlankPage(folder + "/"), path); // every page is a new file

    EXPECT_EQ(WriteBlankPage(""), "");
}

// A large MBOX message goes to its preview file in pieces: the file holds
// what the whole message, rewritten at once, would give.
TEST(MessagePreview, ALargeMessageIsWrittenInPiecesAsItWouldBeWhole) {
    // The body is 17 << 20 bytes, i.e. 17 MiB, so each large message spans many 1 MiB reads.
    const std::string body(17 << 20, 'x');
    // A Content-Type line that the 1 MiB reading buffer cuts in two.
    const std::string cutLine = std::string((1 << 20) - 120, 'y') + "\r\nContent-Type: text/plain\r\n";
    // Each case puts something the rewrite reads where it may fall across pieces: a named or
    // folded Content-Type, a field line cut by the buffer, a multipart header, bare LF line ends,
    // a filename above the type, a folded charset, and a field that appears only in the body.
    const std::string cases[] = {
        "From: a@example.com\r\nSubject: pdf\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\n" + body + "\r\n",
        "From: a@example.com\r\nSubject: folded\r\nContent-Type: image/png;\r\n name=a.png\r\n\r\n" + body + "\r\n",
        "From: a@example.com\r\nSubject: later text\r\nContent-Type: application/pdf\r\n\r\n" + cutLine + body + "\r\n",
        "From: a@example.com\r\nSubject: multipart\r\nContent-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\n"
        "Content-Type: application/octet-stream\r\n\r\n" +
            body + "\r\n--B--\r\n",
        "From: a@example.com\nSubject: bare LF\nContent-Type: application/pdf\n\n" + body + "\n",
        // The file name stands above the Content-Type field.
        "From: a@example.com\r\nSubject: named\r\nContent-Disposition: attachment; filename=\"a.log\"\r\n"
        "Content-Type: text/x-log\r\n\r\n" +
            body + "\r\n",
        "From: a@example.com\r\nSubject: rewritten\r\nContent-Type: text/enriched;\r\n\tcharset=us-ascii\r\n\r\n" +
            body + "\r\n",
        "  \r\nFrom: a@example.com\r\nSubject: quoted field\r\n\r\n" + body + "\r\nContent-Type: text/x-a\r\n",
    };
    for (const std::string& message : cases) {
        SCOPED_TRACE(message.substr(0, 60));
        // The expectation is the whole message with its separator, rewritten in one call. Pieced
        // output must match it byte for byte.
        std::string expected = "From sender@example.com Sat Jan  1 00:00:00 2000\n" + message; // as it stands
        ForceHtmlContentType(expected);
        // The small first message puts the large one at index 1.
        Previewed p("Inbox.mbox", MboxOf({"small one\r\n", message}), false, 1);
        ASSERT_EQ(p.view.shownFiles.size(), 1u);
        const std::string shown = p.Shown();
        EXPECT_EQ(shown.size(), expected.size());
        // The sizes are compared first. EXPECT_TRUE on equality keeps a mismatch from printing
        // multi-megabyte strings.
        EXPECT_TRUE(shown == expected);
    }
}

namespace {

// Records a preview's calls in their order, the shown file by its bytes.
class PreviewSteps : public IMessagePreviewView {
public:
    // Reads the file as it is shown, so steps hold bytes rather than paths and match across
    // folders with different temporary names.
    void ShowPreviewFile(const std::string& path) override { steps.push_back("file " + orvtest::ReadFile(path)); }
    void SetAttachmentsLabel(const std::wstring& text) override { steps.push_back("label " + WideToUtf8(text)); }
    void AddAttachment(const std::wstring& name) override { steps.push_back("attachment " + WideToUtf8(name)); }
    void SetHeader(const std::wstring& f, const std::wstring& t, const std::wstring& s,
                   const std::wstring& d) override {
        // The four header fields are joined with "|" in from, to, subject, date order.
        steps.push_back("header " + WideToUtf8(f) + "|" + WideToUtf8(t) + "|" + WideToUtf8(s) + "|" + WideToUtf8(d));
    }
    std::vector<std::string> steps;
};

} // namespace

// A preview read ahead (while a listing runs) and shown later is the
// preview built then: the same steps in the same order, the same file, the
// same outcome; reading it ahead writes nothing. A message too large to
// hold ahead is not read ahead.
TEST(MessagePreview, ReadAheadAndShownLaterIsThePreviewBuiltThen) {
    const std::string imm =
        "From: a@example.com\r\nTo: b@example.com\r\nSubject: first\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=B\r\n\r\n--B\r\nContent-Type: text/plain\r\n\r\nbody\r\n"
        "[%ImFilePath%]--D:\\mail\\Attachments\\report.pdf\r\n[%ImFilePath%]C:\\x\\RTF-BODY.rtf\r\n"
        "--B\r\nContent-Type: application/pdf; name=mime.pdf\r\n\r\nPDF\r\n--B--\r\n";
    struct Case {
        std::string name, bytes;
        bool imm;
    };
    // The cases cover an IMM message, a real HTML message with attachments, a message opening with
    // an empty line, and bare LF HTML, and then every parts fixture.
    std::vector<Case> cases = {
        {"Mail.imm", imm, true},
        {"Inbox.mbox", MboxOf({orvtest::ReadFile(orvtest::TestData("hunny-mime-samples/m2005.txt"))}), false},
        {"Inbox.mbox", MboxOf({"\r\nSubject: after an empty line\r\n\r\nx\r\n"}), false},
        {"Inbox.mbox", MboxOf({"From: a@example.com\nSubject: html\nContent-Type: text/html\n\n<p>x</p>\n"}), false},
    };
    for (const orvtest::PartsFixture& c : orvtest::PartsFixtures())
        cases.push_back({"Inbox.mbox", MboxOf({orvtest::ReadFile(orvtest::TestData(c.file))}), false});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 120));
        TempDir dir;
        MailboxFile reader;
        {
            RunningFlag running;
            ASSERT_TRUE(OpenMailbox(reader, dir.file(c.name), c.bytes, c.imm));
        }
        const std::string now = dir.file("now/"), later = dir.file("later/");
        mkdir(now.c_str(), 0700);
        mkdir(later.c_str(), 0700);
        PreviewSteps built, shown;
        // The direct preview, written into "now", is the reference for steps and outcome.
        const PreviewOutcome outcome = PreviewMessage(reader, c.imm, 0, now, built);

        // Reading ahead takes no folder, and "later" staying empty shows it writes nothing.
        const PreparedPreview ahead = PreparePreview(reader, c.imm, 0);
        ASSERT_TRUE(ahead.Ready());
        EXPECT_TRUE(FilesIn(later).empty());
        EXPECT_EQ(ShowPreparedPreview(ahead, later, shown), outcome);
        EXPECT_EQ(shown.steps, built.steps);
        // Showing writes exactly one file into the folder it is given.
        EXPECT_EQ(FilesIn(later).size(), 1u);
        // The names the prepared preview holds must match the attachment steps of the direct
        // preview, in the same order.
        std::vector<std::string> names;
        for (const std::string& step : built.steps) {
            if (step.compare(0, 11, "attachment ") == 0)
                names.push_back(step.substr(11));
        }
        std::vector<std::string> aheadNames;
        for (const std::wstring& n : ahead.AttachmentNames())
            aheadNames.push_back(WideToUtf8(n));
        EXPECT_EQ(aheadNames, names);
    }

    TempDir dir;
    MailboxFile reader;
    {
        RunningFlag running;
        ASSERT_TRUE(OpenMailbox(reader, dir.file("Inbox.mbox"),
                                MboxOf({"Subject: s\n\nx\n", "Subject: big\n\n" + std::string(16 << 20, 'x') + "\n"}),
                                false));
    }
    // A 16 MiB message is not read ahead. Showing that empty preparation gives NoFile and records
    // no step.
    EXPECT_FALSE(PreparePreview(reader, false, 1).Ready());
    PreviewSteps none;
    EXPECT_EQ(ShowPreparedPreview(PreparePreview(reader, false, 1), dir.path(), none), PreviewOutcome::NoFile);
    EXPECT_TRUE(none.steps.empty());
    // Unreadable when read ahead, or no folder to write into when shown: as
    // PreviewMessage, nothing is shown and no file is left.
    const PreparedPreview readable = PreparePreview(reader, false, 0);
    // A ready preparation shown into a missing folder also gives NoFile.
    EXPECT_EQ(ShowPreparedPreview(readable, dir.file("gone/"), none), PreviewOutcome::NoFile);
    // The file is closed only after one preparation was made from it.
    reader.m_file.Close();
    const PreparedPreview unreadable = PreparePreview(reader, false, 0);
    // A read that fails while reading ahead still yields a ready preparation. The failure surfaces
    // when it is shown, as ReadFailed.
    ASSERT_TRUE(unreadable.Ready());
    EXPECT_EQ(ShowPreparedPreview(unreadable, dir.path(), none), PreviewOutcome::ReadFailed);
    EXPECT_EQ(PreviewMessage(reader, false, 0, dir.path(), none), PreviewOutcome::ReadFailed);
    EXPECT_TRUE(none.steps.empty());
    // None of these calls left a step or a file beside the mailbox.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"Inbox.mbox"});
}
