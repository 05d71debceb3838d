/*
 * Tests the cdo message layer and its preview renderer by loading message bytes and checking what
 * callers read back. Every test takes the same path: a Stream is opened and loaded from a file, a
 * file range or shared bytes, and an IMessage is bound to it with OpenObject(stream, L"_Stream").
 * Header fields, dates and bodies are then read from the IMessage, and attachments or inline parts
 * through IBodyParts and IBodyPart. The helpers U8 and Ole turn results and expected UTC dates
 * into comparable values, and Ole assumes the process runs with TZ=UTC. The groups cover a test
 * corpus, line ends, message starts, header decoding, dates, bodies, attachments, the failure
 * model, hostile input, byte sources, preview truncation and concurrent use.
 */
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/MessageModel.h"
#include "platform/cdo/PreviewRenderer.h"
#include "platform/sys/ByteText.h"
#include "support/InlineImagesMessage.h"
#include "support/PartsFixtures.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <gmime/gmime.h>
#include <sys/stat.h>
#include <unistd.h>
#include <thread>

using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;
using orvtest::WriteFile;

namespace {

// Accessors return wide strings, so every check converts them to UTF-8 to compare them with the
// narrow UTF-8 literals the cases are written in.
std::string U8(const std::wstring& text) { return WideToUtf8(text); }

// Opens a message file the way every caller does: stream, load, bind.
void Load(cdo::Stream& stream, cdo::IMessage& message, const std::string& path) {
    // The stream must be opened before LoadFromFile: CdoFailures shows that loading into an
    // unopened stream raises ComError. Open(0, -1) is the form every loader here uses.
    ASSERT_EQ(stream.Open(0, -1), cdo::S_OK);
    stream.LoadFromFile(path);
    // L"_Stream" is the interface name the binding accepts; with L"IStream" OpenObject raises
    // ComError with E_INVALIDARG, as CdoFailures checks.
    message.OpenObject(stream, L"_Stream");
}

// Each call writes to the same file name, message.eml, in the given folder, so a later call
// replaces the bytes an earlier call wrote there.
void LoadBytes(const TempDir& dir, cdo::Stream& stream, cdo::IMessage& message, const std::string& bytes) {
    std::string path = dir.file("message.eml");
    WriteFile(path, bytes);
    Load(stream, message, path);
}

// Attachment indexes are 1-based and run to Count() inclusive; Item(0) and Item(Count()+1) return
// E_INVALIDARG, as ItemOutOfRangeAndUnwritableSavePath checks. The names come back in the
// collection's order, so tests compare whole ordered vectors.
std::vector<std::string> AttachmentNames(const cdo::IMessage& message) {
    cdo::IBodyParts parts;
    EXPECT_EQ(message.Attachments(parts), cdo::S_OK);
    std::vector<std::string> names;
    for (long i = 1; i <= parts.Count(); ++i) {
        cdo::IBodyPart part;
        EXPECT_EQ(parts.Item(i, part), cdo::S_OK);
        names.push_back(U8(part.AttachmentName()));
    }
    return names;
}

// The automation date of a UTC time (the tests run with TZ=UTC).
double Ole(int y, int mo, int d, int h, int mi, int s) {
    // Zeroing the struct leaves tm_isdst and the unused fields at 0; timegm reads the fields as
    // UTC whatever TZ says, so the expected value does not move with the local zone.
    struct tm tm = {};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<double>(timegm(&tm)) / 86400.0 + 25569.0;
}

// Reads every property and attachment of a loaded message; the values are
// not checked, only that nothing crashes or raises unexpectedly.
void ReadEverything(cdo::IMessage& message, const TempDir& dir) {
    // Return values are discarded on purpose: a test using this helper fails only on a crash, an
    // unexpected exception, or a date or attachment call that does not return S_OK.
    message.Subject();
    message.To();
    message.From();
    message.CC();
    message.BCC();
    double date = 0;
    EXPECT_EQ(message.ReceivedTime(date), cdo::S_OK);
    EXPECT_EQ(message.SentOn(date), cdo::S_OK);
    message.TextBody();
    message.HTMLBody();
    // The text body is read again after enabling generation, so a message with only an HTML body
    // also runs the HTML-to-text path.
    message.put_AutoGenerateTextBody(1);
    message.TextBody();
    cdo::IBodyParts parts;
    ASSERT_EQ(message.Attachments(parts), cdo::S_OK);
    for (long i = 1; i <= parts.Count(); ++i) {
        cdo::IBodyPart part;
        ASSERT_EQ(parts.Item(i, part), cdo::S_OK);
        part.FileName();
        // Every attachment is saved to the same file, each one replacing the last; only the save
        // itself is being exercised.
        part.SaveToFile(dir.file("attachment.bin"));
    }
}

} // namespace

// --- the whole corpus --------------------------------------------------------

TEST(CdoCorpus, EveryMessageLoadsAndRenders) {
    // Each corpus file is read as a whole message and, when it is an mbox file, also message by
    // message. Every file must also render to a preview page that opens with the content-security
    // meta and holds no script tag.
    TempDir dir;
    size_t messages = 0;
    // Every file the test data folder holds is visited, so new corpus files are covered without a
    // change here.
    for (const std::string& file : orvtest::TestDataFiles("")) {
        SCOPED_TRACE(file);
        std::vector<std::string> pieces;
        std::string bytes = ReadFile(file);
        // A file that begins with "From " is taken as an mbox. Other files leave pieces empty and
        // are read only whole.
        if (bytes.compare(0, 5, "From ") == 0) {
            // An mbox file: each message on its own, as the listing copies them.
            size_t start = 0;
            // Each piece after the first starts at the "\n" before its "From " line, so those
            // pieces begin with a blank line and exercise the skipping of blank lines before a
            // separator. Example: "From a\nx\nFrom b\ny" finds "\nFrom " at 8 and gives "From
            // a\nx" and "\nFrom b\ny".
            for (size_t at = bytes.find("\nFrom ", 1); at != std::string::npos; at = bytes.find("\nFrom ", at + 1)) {
                pieces.push_back(bytes.substr(start, at - start));
                start = at;
            }
            pieces.push_back(bytes.substr(start));
        }
        {
            cdo::Stream stream;
            cdo::IMessage message;
            Load(stream, message, file);
            ReadEverything(message, dir);
            ++messages;
        }
        for (const std::string& piece : pieces) {
            cdo::Stream stream;
            cdo::IMessage message;
            LoadBytes(dir, stream, message, piece);
            ReadEverything(message, dir);
            ++messages;
        }
        std::string html;
        // The first "<html>" of the page must be the one followed directly by the
        // Content-Security-Policy meta, so no markup comes before that policy.
        ASSERT_TRUE(cdo::RenderMessageFileToHtml(file, html));
        EXPECT_EQ(html.find("<html><head><meta http-equiv=\"Content-Security-Policy\""), html.find("<html>"));
        EXPECT_EQ(html.find("<script"), std::string::npos);
    }
    // The count includes each whole file and each mbox piece, so it checks that the corpus was
    // found and split, not only that nothing failed.
    EXPECT_GT(messages, 900u);
}

// --- chosen messages, checked against the message files ------------------------

struct CorpusCase {
    const char* file;
    const char* subject;
    const char* from;
    const char* to;
    double sentOn;
    std::vector<std::string> attachments;
    const char* textContains; // "" when the message has no text body
    const char* htmlContains; // "" when the message has no HTML body
};

// Google Test uses this to print the parameter in failure messages and test listings; only the
// file is printed, which is enough to find the case.
void PrintTo(const CorpusCase& c, std::ostream* os) { *os << c.file; }

class CdoChosenMessage : public ::testing::TestWithParam<CorpusCase> {};

// Subject, From and To must match exactly, the attachment names in order, and each body must
// either contain the given piece or be exactly empty.
TEST_P(CdoChosenMessage, FieldsBodiesAndAttachments) {
    const CorpusCase& c = GetParam();
    cdo::Stream stream;
    cdo::IMessage message;
    Load(stream, message, TestData(c.file));
    EXPECT_EQ(U8(message.Subject()), c.subject);
    EXPECT_EQ(U8(message.From()), c.from);
    EXPECT_EQ(U8(message.To()), c.to);
    double sent = -1;
    EXPECT_EQ(message.SentOn(sent), cdo::S_OK);
    // Half a second expressed in days, the unit of an automation date, so only a whole-second
    // difference fails.
    EXPECT_NEAR(sent, c.sentOn, 0.5 / 86400);
    EXPECT_EQ(AttachmentNames(message), c.attachments);
    std::string text = U8(message.TextBody());
    std::string html = U8(message.HTMLBody());
    // An empty textContains means the message must have no text body at all, not just any body.
    if (*c.textContains) {
        EXPECT_NE(text.find(c.textContains), std::string::npos) << text;
    } else {
        EXPECT_EQ(text, "");
    }
    if (*c.htmlContains) {
        EXPECT_NE(html.find(c.htmlContains), std::string::npos) << html;
    } else {
        EXPECT_EQ(html, "");
    }
}

// Each case below runs as its own test named after its file, so a failure points at one message.
INSTANTIATE_TEST_SUITE_P(
    Corpus, CdoChosenMessage,
    ::testing::Values(
        // Windows-1252 quoted-printable subject and name; a second From header does not count.
        CorpusCase{"hunny-mime-samples/m0010.txt",
                   "Die Hasen und die Frösche (Microsoft Outlook 00)",
                   "Doug Sauder <doug@example.com>",
                   "Heinz Müller <mueller@example.com>",
                   Ole(2000, 5, 17, 23, 30, 20),
                   {},
                   "Die Hasen klagten einst über ihre mißliche Lage",
                   ""},
        // UTF-7 encoded words in the subject and in a folded address list.
        CorpusCase{"hunny-mime-samples/m0006.txt",
                   "Die Hasen und die Frösche (Microsoft Outlook 00)",
                   "Doug Sauder <doug@example.com>",
                   "Joe Blow <jblow@example.com>, Jürgen Schmürgen <schmuergen@example.com>",
                   Ole(2000, 5, 17, 23, 18, 39),
                   {},
                   "Die Hasen",
                   ""},
        // EUC-KR subject.
        CorpusCase{"ruby-mail/emails/plain_emails/raw_email.eml",
                   "NOTE: 한국말로 하는 것",
                   "Jamis Buck <jamis@37signals.com>",
                   "willard15georgina@jamis.backpackit.com",
                   Ole(2005, 5, 2, 22, 7, 5),
                   {},
                   "제 이름은 Jamis입니다.",
                   ""},
        // ISO-2022-JP subject in two words, ISO-2022-JP body.
        CorpusCase{"mimekit/messages/japanese.txt",
                   "日本語メールテスト (testing Japanese emails)",
                   "Atsushi Eno <x@x.com>",
                   "Jeffrey Stedfast <x@x.com>",
                   Ole(2015, 7, 21, 16, 2, 29),
                   {},
                   "日本語が\r\n正常に\r\n送れているか",
                   ""},
        // ISO-8859-1 and ISO-8859-2 words joined into one subject.
        CorpusCase{"mime4j/mimetools-testmsgs/intl.msg",
                   "If you can read this you understand the example... so, cool!",
                   "Keith Moore <moore@cs.utk.edu>",
                   "Keld Jørn Simonsen <keld@dkuug.dk>",
                   0.0,
                   {},
                   "How's this?",
                   ""},
        // Windows-1251 word inside a quoted display name; a Date in the year 3609.
        CorpusCase{"ruby-mail/emails/plain_emails/raw_email_bad_time.eml",
                   "[0]: XXXXXXX XXXXX XXXXX !",
                   "Атиковa <yusuf75thu@auracom.net>",
                   "abcdefg@AAAAAAAAA.net",
                   Ole(3609, 6, 30, 9, 33, 50),
                   {},
                   "scanned for viruses",
                   "charset=windows-1251"},
        // RFC 2231 file name with a charset; a folded To with two addresses.
        CorpusCase{"hunny-mime-samples/m3004.txt",
                   "Die Hasen und die Frösche",
                   "Doug Sauder <doug@penguin.example.com>",
                   "Joe Blow <blow@example.com>, Heinz Müller <mueller@example.com>",
                   Ole(2000, 5, 19, 14, 26, 12),
                   {"HasenundFrösche.txt"},
                   "",
                   ""},
        // RFC 2231 continuations.
        CorpusCase{
            "ruby-mail/emails/multi_charset/japanese_attachment_long_name.eml",
            "まみむめもまみむめもまみむめもまみむめもまみむめもまみむめもまみむめもまみむめもまみむめもまみむめも",
            "Mikel Lindsaar <mikel@test.lindsaar.net>",
            "Mikel Lindsaar <raasdnil@gmail.com>",
            Ole(2009, 10, 30, 8, 11, 2),
            {"かきくけこかきくけこかきくけこかきくけこかきくけこ.txt"},
            "",
            ""},
        CorpusCase{"mime4j/mimetools-testmsgs/attachment-filename-encoding-Latin1.msg",
                   "",
                   "",
                   "",
                   0.0,
                   {"attachment.äöü"},
                   "Attachment Test",
                   ""},
        // HTML only, with its image as an inline cid: resource.
        CorpusCase{"enmime/mail/html-only-inline.raw",
                   "MIME test 1",
                   "James Hillyerd <james@makita.skynet>",
                   "greg@nobody.com",
                   Ole(2012, 10, 13, 22, 33, 7),
                   {},
                   "",
                   "Test of HTML section"},
        // multipart/related: the image the HTML shows is no attachment, the others are.
        CorpusCase{"hunny-mime-samples/m0017.txt",
                   "Test message from Microsoft Outlook 00",
                   "Doug Sauder <doug@example.com>",
                   "Joe Blow <jblow@example.com>",
                   Ole(2000, 5, 17, 23, 47, 24),
                   {"greenball.png", "redball.png"},
                   "The Hare and the Tortoise",
                   "src=\"cid:938014623@17052000-0f9b\""},
        CorpusCase{"hunny-mime-samples/m1006.txt",
                   "Test message from Netscape Communicator 4.7",
                   "Doug Sauder <dwsauder@example.com>",
                   "Jürgen Schmürgen <schmuergen@example.com>",
                   Ole(2000, 5, 18, 3, 18, 27),
                   {"greenball.png", "blueball.png"},
                   "",
                   "Die Hasen und die Fr&ouml;sche"},
        // x-uuencode parts.
        CorpusCase{"hunny-mime-samples/m1014.txt",
                   "Test message from Netscape Communicator 4.7",
                   "Doug Sauder <dwsauder@example.com>",
                   "Joe Blow <blow@example.com>",
                   Ole(2000, 5, 18, 3, 44, 12),
                   {"redball.png", "greenball.png", "blueball.png"},
                   "The Hare and the Tortoise",
                   ""},
        // A TNEF part is one attachment.
        CorpusCase{"hunny-mime-samples/m4006.txt",
                   "Read: invitation",
                   "Test Sender <sender@email.test>",
                   "Test Recipient <recipient@email.test>",
                   Ole(2016, 7, 10, 15, 29, 52),
                   {"winmail.dat"},
                   "",
                   ""},
        // Boundaries that begin with each other.
        CorpusCase{"mime4j/testmsgs/boundary-name-clash.msg",
                   "test",
                   "",
                   "",
                   0.0,
                   {"Daily_Stats-2022-05-12-0700.pdf"},
                   "Please see attachment for report Daily_Stats-2022-05-12-0700",
                   "<p>Please see attachment for report Daily_Stats-2022-05-12-0700.</p>"},
        // A final boundary without its closing dashes leaves no empty attachment.
        CorpusCase{"enmime/low-quality/bad-final-boundary.raw",
                   "Attachment",
                   "James Hillyerd <james@makita.skynet>",
                   "greg@inbucket",
                   Ole(2012, 10, 19, 5, 48, 39),
                   {"foo_9E5D72.zip"},
                   "A text section",
                   ""},
        // An inner multipart without any boundary line keeps its content as a part.
        CorpusCase{"mime4j/testmsgs/missing-inner-boundary.msg", "", "", "", 0.0, {"Part 2.txt"}, "Foo", ""},
        // Korean body in ks_c_5601-1987.
        CorpusCase{"ruby-mail/emails/multi_charset/ks_c_5601-1987.eml",
                   "test",
                   "from@example.com",
                   "unknown@example.com",
                   Ole(2014, 5, 28, 8, 18, 19),
                   {},
                   "스티해",
                   ""}),
    [](const ::testing::TestParamInfo<CorpusCase>& info) {
        // Generated test names may hold only letters, digits and underscores: the last path
        // component is kept and every other character becomes '_'. Example:
        // "hunny-mime-samples/m0010.txt" gives "m0010_txt". When there is no '/', rfind gives npos
        // and npos + 1 wraps to 0, keeping the whole name. The names must differ from one another,
        // and the basenames listed here all do.
        std::string name = info.param.file;
        name = name.substr(name.rfind('/') + 1);
        for (char& c : name)
            if (!isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// Each case saves one attachment, by 1-based index, and compares it byte for byte with the file it
// was made from, across uuencode, base64 and a TNEF part kept whole.
TEST(CdoAttachments, SavedContentEqualsTheOriginalFile) {
    struct Case {
        const char* message;
        long item;
        const char* original;
    };
    const Case cases[] = {
        {"hunny-mime-samples/m1014.txt", 1, "hunny-mime-samples/files/redball.png"}, // x-uuencode
        {"hunny-mime-samples/m1014.txt", 3, "hunny-mime-samples/files/blueball.png"},
        {"hunny-mime-samples/m0017.txt", 2, "hunny-mime-samples/files/redball.png"}, // base64
        {"hunny-mime-samples/m4006.txt", 1, "hunny-mime-samples/files/winmail.dat"}, // TNEF kept whole
        {"mime4j/testmsgs/boundary-name-clash.msg", 1, "mime4j/testmsgs/boundary-name-clash_decoded_1_2.bin"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        cdo::Stream stream;
        cdo::IMessage message;
        Load(stream, message, TestData(c.message));
        cdo::IBodyParts parts;
        ASSERT_EQ(message.Attachments(parts), cdo::S_OK);
        cdo::IBodyPart part;
        ASSERT_EQ(parts.Item(c.item, part), cdo::S_OK);
        std::string out = dir.file("saved");
        // A longer file is written first, so the check also proves that SaveToFile truncates an
        // existing file rather than overwriting only its beginning.
        WriteFile(out, "an older, longer file that must be replaced entirely");
        part.SaveToFile(out);
        EXPECT_EQ(ReadFile(out), ReadFile(TestData(c.original)));
    }
}

// Each pair holds one message stored with CR LF and with LF line ends; both must give the same
// fields, bodies and attachment names.
TEST(CdoLineEnds, CrLfAndLfCopiesReadAlike) {
    const std::pair<const char*, const char*> pairs[] = {
        {"ruby-mail/emails/plain_emails/basic_email.eml", "ruby-mail/emails/plain_emails/basic_email_lf.eml"},
        {"ruby-mail/emails/attachment_emails/attachment_pdf.eml",
         "ruby-mail/emails/attachment_emails/attachment_pdf_lf.eml"},
    };
    TempDir dir;
    for (const auto& pair : pairs) {
        SCOPED_TRACE(pair.first);
        cdo::Stream s1, s2;
        cdo::IMessage crlf, lf;
        Load(s1, crlf, TestData(pair.first));
        Load(s2, lf, TestData(pair.second));
        EXPECT_EQ(crlf.Subject(), lf.Subject());
        EXPECT_EQ(crlf.From(), lf.From());
        EXPECT_EQ(crlf.To(), lf.To());
        // Without this, two failed reads giving empty bodies would compare equal and pass.
        EXPECT_FALSE(crlf.TextBody().empty());
        EXPECT_EQ(crlf.TextBody(), lf.TextBody());
        EXPECT_EQ(AttachmentNames(crlf), AttachmentNames(lf));
        // Bodies come with CR LF line ends whatever the file had.
        std::wstring text = lf.TextBody();
        // Every LF of the body must follow a CR. The i > 0 test makes a LF at the very start fail
        // rather than read before the string.
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == L'\n') {
                ASSERT_TRUE(i > 0 && text[i - 1] == L'\r');
            }
        }
    }
}

// Old Macintosh mailers end lines with a lone CR: such a message reads like
// its LF and CR LF copies (fields, date, bodies, attachments), also behind
// an mbox separator line, and whatever ends its last line (a mailbox
// writer may add a LF or CR LF there).
TEST(CdoLineEnds, LoneCrLineEndsReadLikeLfAndCrLf) {
    // The message is written with LF line ends; each case below rewrites every LF of it into its
    // own line end. It has a folded To and Subject, a text part, a base64 part and a named text
    // part, so fields, folding and part boundaries are all checked under each line end.
    const std::string message = "From: Ann <ann@example.com>\nTo: Bob <bob@example.com>,\n Carl <carl@example.com>\n"
                                "Subject: Returned\n mail\nDate: Mon, 2 Jan 2006 10:00:00 +0000\nMIME-Version: 1.0\n"
                                "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                                "--b\nContent-Type: text/plain\n\nFirst line\nsecond line\n"
                                "--b\nContent-Type: application/octet-stream; name=\"data.bin\"\n"
                                "Content-Transfer-Encoding: base64\n\nAAECAw0K\n"
                                "--b\nContent-Type: text/plain; name=\"last.txt\"\n\n12345678\n--b--\n";
    // lineEnd replaces every line end but the last, before is any text placed ahead of the message
    // (an mbox separator), and lastLineEnd ends the final line.
    struct Case {
        const char* name;
        const char* lineEnd;
        const char* before;
        const char* lastLineEnd;
    };
    const Case cases[] = {{"LF", "\n", "", "\n"},
                          {"CR LF", "\r\n", "", "\r\n"},
                          {"CR", "\r", "", "\r"},
                          {"CR, the last line ending in LF", "\r", "", "\n"},
                          {"CR, the last line ending in CR LF", "\r", "", "\r\n"},
                          {"CR behind a separator", "\r", "From ann@example.com Mon Jan  2 10:00:00 2006\r", "\r"},
                          {"CR behind a LF separator", "\r", "From ann@example.com Mon Jan  2 10:00:00 2006\n", "\r"}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.before;
        // The final "\n" is dropped before conversion and lastLineEnd added after it, so only the
        // last line end differs between the CR cases. Example: with lineEnd "\r" and lastLineEnd
        // "\r\n", every line ends in CR but "--b--" ends in CR LF.
        for (char ch : message.substr(0, message.size() - 1))
            bytes += ch == '\n' ? std::string(c.lineEnd) : std::string(1, ch);
        bytes += c.lastLineEnd;
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, bytes);
        EXPECT_EQ(U8(msg.Subject()), "Returned mail");
        EXPECT_EQ(U8(msg.From()), "Ann <ann@example.com>");
        EXPECT_EQ(U8(msg.To()), "Bob <bob@example.com>, Carl <carl@example.com>");
        double sent = 0;
        ASSERT_EQ(msg.SentOn(sent), cdo::S_OK);
        EXPECT_DOUBLE_EQ(sent, Ole(2006, 1, 2, 10, 0, 0));
        // The line end before a boundary belongs to the boundary, so the body ends at "second
        // line" with no trailing CR LF, and the inner LF became CR LF.
        EXPECT_EQ(U8(msg.TextBody()), "First line\r\nsecond line");
        ASSERT_EQ(AttachmentNames(msg), (std::vector<std::string>{"data.bin", "last.txt"}));
        cdo::IBodyParts parts;
        ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
        cdo::IBodyPart part;
        ASSERT_EQ(parts.Item(1, part), cdo::S_OK);
        part.SaveToFile(dir.file("data.bin"));
        // The expected bytes end in CR LF, so decoded binary content must come out as encoded,
        // untouched by any line-end handling of the message.
        EXPECT_EQ(ReadFile(dir.file("data.bin")), std::string("\x00\x01\x02\x03\r\n", 6));
        ASSERT_EQ(parts.Item(2, part), cdo::S_OK);
        part.SaveToFile(dir.file("last.txt"));
        // No trailing line end: as in the text body, the line end before the closing boundary is
        // not part of the content.
        EXPECT_EQ(ReadFile(dir.file("last.txt")), "12345678");
    }
}

// --- how a message file begins ------------------------------------------------------

TEST(CdoMessageStart, BlankLinesAndAnMboxSeparatorBeforeTheHeaderAreSkipped) {
    // Every start below is placed before the same message, and each must leave its fields and body
    // unchanged.
    const std::string message =
        "From: Ann <ann@example.com>\r\nTo: Bob <bob@example.com>\r\nSubject: Hello\r\n\r\nBody\r\n";
    // The cases cover plain and mixed blank lines, an mbox separator with LF or CR LF, a byte
    // sequence ahead of the header, lines holding only blanks before and after a separator, and a
    // quoted ">From " separator line.
    const std::string starts[] = {"", "\n", "\r\n", "\r\n\r\n\n", "From ann@example.com Mon Jan  1 10:00:00 2001\n",
                                  "\nFrom ann@example.com Mon Jan  1 10:00:00 2001\r\n", "\xEF\xBB\xBF",
                                  // lines of only blanks, before and after the separator
                                  "   \r\n", "\t\n", " \t \r\n  \r\n\r\n", "  \r",
                                  "From ann@example.com Mon Jan  1 10:00:00 2001\r\n   \r\n",
                                  "\n \nFrom ann@example.com Mon Jan  1 10:00:00 2001\n\t\n",
                                  // a quoted separator: no header field, skipped all the same
                                  ">From ann@example.com Mon Jan  1 10:00:00 2001\n"};
    TempDir dir;
    for (const std::string& start : starts) {
        SCOPED_TRACE(start);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, start + message);
        EXPECT_EQ(U8(msg.Subject()), "Hello");
        EXPECT_EQ(U8(msg.From()), "Ann <ann@example.com>");
        EXPECT_EQ(U8(msg.To()), "Bob <bob@example.com>");
        // The body keeps its CR LF, and whatever came before the header does not reach it.
        EXPECT_EQ(U8(msg.TextBody()), "Body\r\n");
    }
}

// "From" with spaces before its colon is a header field and must not be taken for an mbox
// separator line and skipped.
TEST(CdoMessageStart, AFromHeaderWithSpacesBeforeItsColonIsNoSeparator) {
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg, "From  : John <john@example.com>\nSubject: x\n\nbody\n");
    EXPECT_EQ(U8(msg.From()), "John <john@example.com>");
}

// Bytes with no header field become the whole text body, with LF turned into CR LF; empty bytes
// give empty fields and bodies and an attachment collection that still returns S_OK with a count
// of 0.
TEST(CdoMessageStart, BytesWithoutAHeaderBecomeTheTextBody) {
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg, "just some words\nand more\n");
    EXPECT_EQ(U8(msg.Subject()), "");
    EXPECT_EQ(U8(msg.TextBody()), "just some words\r\nand more\r\n");

    cdo::Stream emptyStream;
    cdo::IMessage empty;
    LoadBytes(dir, emptyStream, empty, "");
    EXPECT_EQ(U8(empty.Subject()), "");
    EXPECT_EQ(U8(empty.TextBody()), "");
    cdo::IBodyParts parts;
    ASSERT_EQ(empty.Attachments(parts), cdo::S_OK);
    EXPECT_EQ(parts.Count(), 0);
}

// Content that follows the header lines without the empty line between
// them begins at the first line that is no header field (when no field
// follows it): of the message and of its parts.
TEST(CdoMessageStart, ContentWithoutTheEmptyLineBeforeIt) {
    // message holds the bytes, from is the expected From, text the expected text body, and
    // attachment the saved bytes of the one attachment, or empty when there must be none.
    struct Case {
        const char* name;
        std::string message;
        const char* from;
        const char* text;
        std::string attachment; // the saved content of the one attachment, if any
    };
    // The zip part's header runs straight into its base64 lines with no empty line between. Its 12
    // base64 characters decode to the 9 bytes the case expects.
    const std::string part = "Subject: s\nFrom: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n"
                             "--B\nContent-Type: text/plain\n\nsee the archive\n--B\n"
                             "Content-Type: application/zip; name=a.zip\nContent-Transfer-Encoding: base64\n"
                             "UEsDBAoA\nAAAA\n--B--\n";
    // GMime drops this part altogether: its long content line and the empty line after it.
    const std::string lostPart = "Subject: s\nFrom: a@example.com\nContent-Type: multipart/mixed; boundary=B\n\n"
                                 "--B\nContent-Type: text/plain\n\nsee the archive\n--B\n"
                                 "Content-Type: application/zip; name=a.zip\nContent-Transfer-Encoding: base64\n"
                                 "Content-Disposition: attachment; filename=a.zip\nUEsDBAoA" +
                                 std::string(8000, 'A') + "\n\n--B--\n";
    // The same part with every LF turned into CR LF, so the missing empty line is also found with
    // CR LF line ends.
    std::string partCrLf;
    for (char c : part)
        partCrLf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    // A broken line among the fields does not end the header: the fields after it are still read,
    // and the body starts after the empty line.
    const Case cases[] = {
        {"message", "Subject: s\nFrom: a@example.com\nThis is the body\nsecond line\n", "a@example.com",
         "This is the body\r\nsecond line\r\n", ""},
        {"a broken line among the fields stays in the header", "Subject: s\nbroken line\nFrom: a@example.com\n\nbody\n",
         "a@example.com", "body\r\n", ""},
        {"part", part, "a@example.com", "see the archive", std::string("PK\x03\x04\x0A\0\0\0\0", 9)},
        {"part followed by an empty line", lostPart, "a@example.com", "see the archive",
         std::string("PK\x03\x04\x0A\0", 6) + std::string(6000, '\0')},
        {"part with CR LF", partCrLf, "a@example.com", "see the archive", std::string("PK\x03\x04\x0A\0\0\0\0", 9)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, c.message);
        EXPECT_EQ(U8(msg.Subject()), "s");
        EXPECT_EQ(U8(msg.From()), c.from);
        EXPECT_EQ(U8(msg.TextBody()), c.text);
        cdo::IBodyParts parts;
        ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
        // Each case has either no attachment or exactly one, so the count is derived from whether
        // attachment is empty.
        ASSERT_EQ(parts.Count(), c.attachment.empty() ? 0 : 1);
        if (!c.attachment.empty()) {
            cdo::IBodyPart zip;
            ASSERT_EQ(parts.Item(1, zip), cdo::S_OK);
            zip.SaveToFile(dir.file("a.zip"));
            EXPECT_EQ(ReadFile(dir.file("a.zip")), c.attachment);
        }
    }
}

// --- header decoding ---------------------------------------------------------------

TEST(CdoHeaders, EncodedWordsAreDecodedBestEffortAndNothingIsDropped) {
    // Each raw value is placed in a Subject line and must decode to the given text: unknown, wrong
    // or missing charsets, base64 without padding, a character split between two words, raw 8-bit
    // bytes and a malformed word that must be kept as it stands.
    struct Case {
        const char* raw;
        const char* decoded;
    };
    const Case cases[] = {
        {"=?x-unknown?Q?caf=E9?=", "café"},               // unknown charset, not UTF-8
        {"=?x-unknown?Q?caf=C3=A9?=", "café"},            // unknown charset, UTF-8 bytes
        {"=?utf-8?Q?caf=E9?=", "café"},                   // Latin-1 bytes labelled UTF-8
        {"=?us-ascii?Q?caf=C3=A9?=", "café"},             // UTF-8 bytes labelled ASCII
        {"=?iso-8859-1?Q?=80uro?=", "€uro"},              // Windows-1252 bytes labelled Latin-1
        {"=?utf-8?B?w6k?=", "é"},                         // base64 without padding
        {"=?utf-8?B?ww==?= =?utf-8?B?qSDDqQ==?=", "é é"}, // a character split between two words
        {"=?iso-8859-1?Q?Fr\xF6sche?=", "Frösche"},       // raw 8-bit byte inside a word
        {"=?koi8-r?B?8NLJ18XU?=", "Привет"},
        {"=?gb2312?B?xOO6ww==?=", "你好"},
        {"=??Q?Bras=EDlia?=", "Brasília"},        // no charset named
        {"=?utf-8?q?broken", "=?utf-8?q?broken"}, // not a word: kept as it stands
        {"plain caf\xE9", "plain café"},          // unencoded Windows-1252
        {"plain caf\xC3\xA9", "plain café"},      // unencoded UTF-8
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        cdo::Stream stream;
        cdo::IMessage msg;
        // A minimal message: the Subject line, the empty line and a one-line body.
        LoadBytes(dir, stream, msg, std::string("Subject: ") + c.raw + "\n\nx\n");
        EXPECT_EQ(U8(msg.Subject()), c.decoded);
    }
}

// Each case gives the Content-Disposition parameters of one part. The name must come from RFC 2231
// or RFC 2047 encoding, raw 8-bit bytes, or, with no filename, from the Content-Type name.
TEST(CdoHeaders, FileNamesAreDecodedBestEffortAndNothingIsDropped) {
    struct Case {
        const char* parameters;
        const char* name;
    };
    const Case cases[] = {
        {"attachment; filename*=iso-8859-1''caf%E9.txt", "café.txt"}, // RFC 2231
        {"attachment; filename*=x-unknown''caf%E9.txt", "café.txt"},
        {"attachment; filename=\"=?x-unknown?Q?caf=E9?=.txt\"", "café.txt"}, // RFC 2047, unknown charset
        {"attachment; filename=\"=?utf-8?B?w6k?=.txt\"", "é.txt"},           // base64 without padding
        {"attachment; filename=\"caf\xE9.txt\"", "café.txt"},                // raw 8-bit
        {"attachment", "from-type.txt"},                                     // the Content-Type name
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        cdo::Stream stream;
        cdo::IMessage msg;
        // The first part is text/plain, so it is the body; only the second part counts as an
        // attachment, and the case's parameters are its disposition.
        LoadBytes(dir, stream, msg,
                  std::string("Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nx\n"
                              "--B\nContent-Type: application/octet-stream; name=\"from-type.txt\"\n"
                              "Content-Disposition: ") +
                      c.parameters + "\n\ndata\n--B--\n");
        EXPECT_EQ(AttachmentNames(msg), std::vector<std::string>{c.name});
    }
}

// Unencoded 8-bit header text is read in the charset the body's Content-Type names, for Subject
// and for the display name in From alike.
TEST(CdoHeaders, UnencodedTextIsReadInTheCharsetOfTheBody) {
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    // "Привет" in KOI8-R, unencoded, in a KOI8-R message.
    LoadBytes(dir, stream, msg,
              "Subject: \xF0\xD2\xC9\xD7\xC5\xD4\nFrom: \xF0\xD2\xC9\xD7\xC5\xD4 <p@example.com>\n"
              "Content-Type: text/plain; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n");
    EXPECT_EQ(U8(msg.Subject()), "Привет");
    EXPECT_EQ(U8(msg.From()), "Привет <p@example.com>");
    EXPECT_EQ(U8(msg.TextBody()), "Привет\r\n");
}

// The same raw list is given to To, Cc and Bcc, and all three must show it the same way; From is
// absent and must read as empty.
TEST(CdoHeaders, AddressListsInDisplayForm) {
    struct Case {
        const char* raw;
        const char* shown;
    };
    // Cases cover quoted names with commas, encoded display names, non-ASCII addresses, groups, an
    // empty group (shown with a space after the colon), a name without an address and addresses
    // with several "@".
    const Case cases[] = {
        {"ann@example.com", "ann@example.com"},
        {"\"Doe, John\" <john@example.com>, bob@example.com", "\"Doe, John\" <john@example.com>, bob@example.com"},
        {"=?utf-8?Q?J=C3=B6rg?= <j@example.com>", "Jörg <j@example.com>"},
        {"Jörg <jörg@exämple.net>", "Jörg <jörg@exämple.net>"}, // Unicode domains stay
        {"Friends: ann@example.com, Bob <bob@example.com>;", "Friends: ann@example.com, Bob <bob@example.com>;"},
        {"undisclosed-recipients:;", "undisclosed-recipients: ;"},
        {"Mary Smith", "Mary Smith"}, // no address: its text
        {"=?utf-8?Q?M=C3=A4ry?=", "Märy"},
        // Addresses with more than one "@" are kept whole.
        {"develop!nextmime@ebony@sblab.att.com", "develop!nextmime@ebony@sblab.att.com"},
        {"Ann <a!b@host@relay.example.com>, bob@example.com", "Ann <a!b@host@relay.example.com>, bob@example.com"},
        {"x@y.example, x@y.example@z.example", "x@y.example, x@y.example@z.example"},
        {"List: a@b@c.example;", "List: a@b@c.example;"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, std::string("To: ") + c.raw + "\nCc: " + c.raw + "\nBcc: " + c.raw + "\n\nx\n");
        EXPECT_EQ(U8(msg.To()), c.shown);
        EXPECT_EQ(U8(msg.CC()), c.shown);
        EXPECT_EQ(U8(msg.BCC()), c.shown);
        EXPECT_EQ(U8(msg.From()), "");
    }
}

// The fields are buried among others, differ in case and spacing, and include a repeated To and
// two Received lines. The indented " Subject:" line is the continuation of X-Long, not a Subject
// field.
TEST(CdoHeaders, FieldsAreFoundAmongManyOthersWhateverTheirCaseAndSpacing) {
    // The continuation of an unread field must not join the field before it;
    // of repeated fields only the first counts.
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg,
              "X-Mailer: x\n"
              "received: from a by b; Tue, 1 Jul 2003 10:52:37 +0200\n"
              "X-Long: aaa\n"
              " Subject: no field; Wed, 2 Jan 2019 23:59:59 -0500\n"
              "SUBJECT \t: Hello\n"
              "To: first@example.com\n"
              "Received: from c by d; Mon, 30 Jun 2003 01:00:00 +0000\n"
              "To: second@example.com\n"
              "X-Other: 1\n"
              "content-TYPE: multipart/mixed;\n boundary=\"b\"\n"
              "\n"
              "--b\nContent-Type: text/plain\n\nbody\n"
              "--b\nContent-Type: application/pdf; name=\"a.pdf\"\n\nPDF\n--b--\n");
    EXPECT_EQ(U8(msg.Subject()), "Hello");
    EXPECT_EQ(U8(msg.To()), "first@example.com");
    double received = 0;
    EXPECT_EQ(msg.ReceivedTime(received), cdo::S_OK);
    // The topmost Received counts, even though its name is lowercase: 10:52:37 +0200 is 08:52:37
    // UTC.
    EXPECT_NEAR(received, Ole(2003, 7, 1, 8, 52, 37), 0.5 / 86400);
    EXPECT_EQ(U8(msg.TextBody()), "body");
    EXPECT_EQ(AttachmentNames(msg), std::vector<std::string>{"a.pdf"});
}

// --- dates -----------------------------------------------------------------------

TEST(CdoDates, SentOnFromDateAndReceivedTimeFromTheTopmostReceived) {
    // headers is the header block before the body; received and sent are the expected automation
    // dates in UTC, with 0.0 where there must be none.
    struct Case {
        const char* headers;
        double received;
        double sent;
    };
    // Zone offsets are applied to get UTC: 23:59:59 -0500 on 2 January becomes 04:59:59 on 3
    // January, and 09:55:06 -0600 becomes 15:55:06. A topmost Received without a date gives 0.0
    // even when a later one has a date.
    const Case cases[] = {
        {"Received: from a by b; Tue, 1 Jul 2003 10:52:37 +0200\n"
         "Received: from c by d; Mon, 30 Jun 2003 01:00:00 +0000\n"
         "Date: Tue, 1 Jul 2003 10:50:00 +0200\n",
         Ole(2003, 7, 1, 8, 52, 37), Ole(2003, 7, 1, 8, 50, 0)},
        // The date is after the last ';' of the topmost header, folded or not.
        {"Received: from x (helo; y)\n\tby z; Wed, 2 Jan 2019 23:59:59 -0500\nDate: nonsense\n",
         Ole(2019, 1, 3, 4, 59, 59), 0.0},
        // The topmost without a date gives no received time, though a later one has one.
        {"Received: from a by b\nReceived: from c by d; Mon, 30 Jun 2003 01:00:00 +0000\n", 0.0, 0.0},
        {"Date: Fri, 21 Nov 1997 09:55:06 -0600 (MDT)\n", 0.0, Ole(1997, 11, 21, 15, 55, 6)},
        {"Date: 21 Nov 97 09:55:06 GMT\n", 0.0, Ole(1997, 11, 21, 9, 55, 6)},
        {"Date: Fri, 21 Nov 1997 09(comment):   55  :  06 -0600\n", 0.0, Ole(1997, 11, 21, 15, 55, 6)},
        {"Date: Wed, 20 Sep 1995 00:19:00 (EDT) -0400\n", 0.0, Ole(1995, 9, 20, 4, 19, 0)},
        {"Subject: no dates\n", 0.0, 0.0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, std::string(c.headers) + "\nbody\n");
        // Both outputs start at -1, so a call that returns S_OK without writing its output cannot
        // pass the cases that expect 0.0.
        double received = -1, sent = -1;
        EXPECT_EQ(msg.ReceivedTime(received), cdo::S_OK);
        EXPECT_EQ(msg.SentOn(sent), cdo::S_OK);
        EXPECT_NEAR(received, c.received, 0.5 / 86400);
        EXPECT_NEAR(sent, c.sent, 0.5 / 86400);
    }
}

// Switches the zone to Europe/Berlin for one read, then puts TZ back as it was, or removes it,
// before checking, so later tests again run in UTC.
TEST(CdoDates, AutomationDatesAreInLocalTime) {
    const char* old = std::getenv("TZ");
    std::string saved = old ? old : "";
    setenv("TZ", "Europe/Berlin", 1);
    // tzset makes the C library reread TZ; without it the zone change may not reach the
    // conversion.
    tzset();
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg, "Date: Mon, 15 Jan 2001 12:00:00 +0000\n\nx\n");
    double sent = 0;
    EXPECT_EQ(msg.SentOn(sent), cdo::S_OK);
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // 12:00 UTC is 13:00 local time in January, one hour ahead, which is what SentOn must return.
    EXPECT_NEAR(sent, Ole(2001, 1, 15, 13, 0, 0), 0.5 / 86400); // CET is UTC+1 in January
}

// --- bodies -------------------------------------------------------------------------

TEST(CdoBodies, GeneratedTextFromHtml) {
    // Each HTML body must give an empty text body until generation is switched on, and then the
    // given text.
    struct Case {
        const char* html;
        const char* text;
    };
    // The cases show the conversion rules: paragraphs are set apart by an empty line and <br>
    // breaks a line, list items get a bullet, title, style and script leave no text, entities are
    // decoded, runs of white space collapse outside <pre>, and table cells are joined by tabs with
    // rows on separate lines.
    const Case cases[] = {
        {"<p>One</p><p>Two<br>Three</p>", "One\r\n\r\nTwo\r\nThree"},
        {"<ul><li>apples</li><li>pears</li></ul>after", "\xE2\x80\xA2 apples\r\n\xE2\x80\xA2 pears\r\n\r\nafter"},
        {"<head><title>T</title><style>p{color:red}</style></head><body>A<script>alert(1)</script> B</body>", "A B"},
        {"caf&eacute; &amp; &lt;tea&gt;&nbsp;now", "café & <tea> now"},
        {"<div>a\n   b</div><div>c</div>", "a b\r\nc"},
        {"<pre>x  y\n  z</pre>", "x  y\r\n  z"},
        {"<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>", "1\t2\r\n3"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, std::string("Content-Type: text/html; charset=utf-8\n\n") + c.html);
        EXPECT_EQ(U8(msg.TextBody()), "");
        EXPECT_EQ(msg.put_AutoGenerateTextBody(1), cdo::S_OK);
        EXPECT_EQ(U8(msg.TextBody()), c.text);
    }
}

// A text run longer than 10,000,000 bytes (the parser's ordinary limit for
// one text) is kept whole, in a paragraph and in preformatted text.
TEST(CdoBodies, GeneratedTextKeepsAnyLongTextRunWhole) {
    // 10,200,000 filler characters between "begin" and "end", more than the 10,000,000-byte limit
    // named above, so a cut or a split run would show in the size or the ends.
    const std::string run = "begin" + std::string(10'200'000, 'x') + "end";
    struct Case {
        std::string html;
        std::string text;
    };
    const Case cases[] = {
        {"<p>a</p><p>" + run + "</p><p>b</p>", "a\r\n\r\n" + run + "\r\n\r\nb"},
        {"<pre>" + run + "\n\tend</pre>after", run + "\r\n\tend\r\n\r\nafter"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html.substr(0, 12));
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, "Content-Type: text/html; charset=utf-8\n\n" + c.html);
        msg.put_AutoGenerateTextBody(1);
        // The UTF-8 accessor avoids converting a text of over ten million characters to wide text
        // and back.
        const std::string text = msg.TextBodyUtf8();
        EXPECT_EQ(text.size(), c.text.size());
        // EXPECT_TRUE on == rather than EXPECT_EQ, so a failure does not print two strings of ten
        // megabytes each.
        EXPECT_TRUE(text == c.text);
    }
}

// Text made from a page is whole or not made at all: when memory runs out
// while the page is read, reading the text raises std::bad_alloc (the save
// then names the message in its log) rather than giving the text read so
// far. (Run in a child process, whose address space is limited; blocks of
// a megabyte or more are mapped afresh there, never taken from memory the
// process freed before.)
TEST(CdoBodies, GeneratedTextIsWholeOrRaisesWhenMemoryRunsOut) {
    // The address-space limit set below would leave no room for the sanitizer's shadow memory, so
    // the test is skipped under it.
    if (ORV_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes terabytes of address space: it cannot be limited";
    // 16 MiB of content inside <pre>, which the conversion keeps as one whole run.
    const size_t size = 16 << 20;
    const std::string html = "<pre>" + std::string(size, 'x') + "</pre>";
    // The limits are set in a child process so that neither the allocator settings nor the
    // address-space limit touch the test runner.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // One arena, and blocks of 1 MiB or more mapped on their own, so the page's large blocks
        // need fresh address space that the limit can refuse.
        mallopt(M_ARENA_MAX, 1);
        mallopt(M_MMAP_THRESHOLD, 1 << 20);
        // Takes half of the free heap, up to 64 times, while more than 1 MiB is free; the blocks
        // are never freed, so they cannot serve the conversion's memory.
        std::vector<void*> held; // the heap's free memory, taken so that it cannot serve the page
        for (int i = 0; i < 64 && mallinfo2().fordblks > (1 << 20); ++i)
            held.push_back(malloc(mallinfo2().fordblks / 2));
        // Reads VmSize, given in kB, from /proc/self/status and returns it in bytes, or 0 when the
        // line is missing. Each limit is set relative to it.
        auto reserved = [] {
            std::ifstream in("/proc/self/status");
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("VmSize:", 0) == 0)
                    return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
            return rlim_t(0);
        };
        // 'r': raised std::bad_alloc, 'w': the whole text, 'c': a cut text.
        std::string outcomes;
        // The limit allows 0.5, 1.5 and 4 times the content size above current use, which is 8, 24
        // and 64 MiB.
        for (const double headroom : {0.5, 1.5, 4.0}) {
            struct rlimit old {};
            getrlimit(RLIMIT_AS, &old);
            struct rlimit limited = old;
            limited.rlim_cur = reserved() + static_cast<rlim_t>(headroom * size);
            setrlimit(RLIMIT_AS, &limited);
            char outcome = 'r';
            try {
                // 'w' when the whole text of 16 MiB comes back, 'c' when a shorter text does; 'r',
                // set before the call, stays when std::bad_alloc was raised.
                outcome = cdo::HtmlToText(html).size() == size ? 'w' : 'c';
            } catch (const std::bad_alloc&) {
            }
            // The old limit is restored before the next round, so each round sees only its own
            // headroom.
            setrlimit(RLIMIT_AS, &old);
            outcomes.push_back(outcome);
        }
        // The smallest headroom must raise and the largest must give the whole text; the middle
        // one may do either. A 'c' anywhere means a cut text was returned, and the child exits
        // with 1.
        _exit(outcomes == "rrw" || outcomes == "rww" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child's exit code carries the result; a signal or a nonzero code fails here with the raw
    // status printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A HTML version that shows nothing does not hide the text version: the
// HTML body is empty and the preview shows the text; a HTML version that
// shows text or an image, or that stands alone, stays the HTML body.
TEST(CdoBodies, AHtmlVersionWithoutVisibleContentLeavesTheText) {
    // html is the HTML version, withText says whether a text version comes before it, and htmlKept
    // whether the HTML body must stay non-empty.
    struct Case {
        const char* html;
        bool withText;
        bool htmlKept;
    };
    // Empty, blank, and markup that shows only a title, style, a no-break space, an empty
    // paragraph, a comment or a script all count as showing nothing. A paragraph, an image or one
    // entity counts as content, and HTML that stands alone is always kept.
    const Case cases[] = {
        {"", true, false},
        {" \n\t\n", true, false},
        {"<html><head><title>Delivery report</title><style>p { color: red }</style></head>"
         "<body>&nbsp; <br>\xC2\xA0<p></p><!-- no text --></body></html>",
         true, false},
        {"<html><body><script>document.write('x')</script></body></html>", true, false},
        {"<p>Undelivered</p>", true, true},
        {"<img src=\"cid:logo\">", true, true},
        {"<b>&amp;</b>", true, true},
        {"<html><head><title>t</title></head><body></body></html>", false, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        // A multipart/alternative with an optional text part before the HTML part; neither part
        // may turn up as an attachment.
        std::string message = "Subject: s\nContent-Type: multipart/alternative; boundary=A\n\n";
        if (c.withText)
            message += "--A\nContent-Type: text/plain\n\nThe full report\n";
        message += std::string("--A\nContent-Type: text/html\n\n") + c.html + "\n--A--\n";
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, message);
        EXPECT_EQ(U8(msg.HTMLBody()).empty(), !c.htmlKept);
        if (c.withText) {
            EXPECT_EQ(U8(msg.TextBody()), "The full report");
        }
        EXPECT_EQ(AttachmentNames(msg), std::vector<std::string>{});
        std::string page;
        WriteFile(dir.file("alt.eml"), message);
        ASSERT_TRUE(cdo::RenderMessageFileToHtml(dir.file("alt.eml"), page));
        // The preview page shows the text version exactly when there is one and the HTML version
        // was dropped.
        EXPECT_EQ(page.find("The full report") != std::string::npos, c.withText && !c.htmlKept);
    }
}

// Each body must be decoded from its declared, guessed or embedded charset; the expected text must
// appear somewhere in the result.
TEST(CdoBodies, CharsetsOfBodiesAreDecoded) {
    struct Case {
        const char* contentType;
        std::string bytes;
        const char* text;
    };
    // The two iso-2022-jp cases cover a body that stops inside a shift to the double-byte set and
    // one that shifts back before its end.
    const Case cases[] = {
        {"text/plain; charset=iso-8859-1", "caf\xE9", "café"},
        {"text/plain; charset=windows-1252", "\x80 5", "€ 5"},
        {"text/plain; charset=utf-16le", std::string("h\0i\0", 4), "hi"},
        {"text/plain; charset=x-nonsense", "caf\xE9", "café"},        // unknown: Windows-1252 guess
        {"text/plain; charset=x-nonsense", "caf\xC3\xA9", "café"},    // unknown: UTF-8 when it is
        {"text/plain", "na\xC3\xAFve", "naïve"},                      // no charset
        {"text/plain; charset=utf-8", "bad \xE9 byte", "bad é byte"}, // a stray byte is not dropped
        {"text/html", "<meta charset=\"koi8-r\"><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>", "Привет"}, // charset named inside
        // a stateful charset: a body that stops inside a shift, then one that does not
        {"text/plain; charset=iso-2022-jp", "\x1B$B\x30\x21\x30", "亜"},
        {"text/plain; charset=iso-2022-jp", "a\x1B$B\x30\x21\x1B(Bb", "a亜b"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentType);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, std::string("Content-Type: ") + c.contentType + "\n\n" + c.bytes);
        // Text and HTML bodies are joined, so the text/html case, whose charset is named inside
        // the page, is found in the HTML body.
        std::string body = U8(msg.TextBody()) + U8(msg.HTMLBody());
        EXPECT_NE(body.find(c.text), std::string::npos) << body;
    }
}

// A NUL in a body (quoted-printable "=00", a stray byte) is dropped and
// the text after it kept, in text and HTML bodies alike.
TEST(CdoBodies, ANulIsDroppedAndTheTextAfterItKept) {
    struct Case {
        const char* name;
        std::string message;
        std::string text, html;
    };
    // The byte lengths 44 and 45 are given because the literals hold NULs; std::string from a bare
    // pointer would stop at the first one.
    const Case cases[] = {
        {"quoted-printable",
         "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
         "LinkId=3D00000=00123\nDiagnostic information for administrators\n",
         "LinkId=00000123\r\nDiagnostic information for administrators", ""},
        {"stray bytes", std::string("Content-Type: text/plain\n\n\x89PNG\0\0\0\rIHDR\0 end\n", 44), "PNG\r\nIHDR end",
         ""},
        {"HTML", std::string("Content-Type: text/html\n\n<p>before\0after</p>\n", 45), "beforeafter",
         "<p>beforeafter</p>"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdo::Stream stream;
        cdo::IMessage msg;
        // Generation is switched on before loading, so the HTML case also has a text body to
        // check.
        msg.put_AutoGenerateTextBody(1);
        LoadBytes(dir, stream, msg, c.message);
        const std::string text = U8(msg.TextBody()), html = U8(msg.HTMLBody());
        EXPECT_EQ(text.find('\0'), std::string::npos);
        EXPECT_EQ(html.find('\0'), std::string::npos);
        EXPECT_NE(text.find(c.text), std::string::npos) << text;
        EXPECT_NE(html.find(c.html), std::string::npos) << html;
        // The UTF-8 accessors must agree with the wide ones converted, for text and HTML alike.
        EXPECT_EQ(msg.TextBodyUtf8(), text);
        EXPECT_EQ(msg.HTMLBodyUtf8(), html);
    }
}

// A byte that its charset cannot decode is read as Windows-1252, wherever it
// stands and however many there are; a long body of them (its text three
// times its size) reads as its pieces do.
TEST(CdoBodies, UndecodableBytesAreReadAsWindows1252) {
    // bytes are the body in the named charset, text the expected UTF-8 result, and repeats whether
    // the case may be concatenated with itself.
    struct Case {
        const char* charset;
        std::string bytes;
        std::string text;
        // Only a case whose bytes leave the decoder in its initial state can be repeated;
        // otherwise the next copy would be read inside an open shift and decode differently.
        bool repeats; // the bytes end in the charset's initial state
    };
    const Case cases[] = {
        {"utf-7",
         "a\x80"
         "b+AOk-c\xFF",
         "a€bécÿ", true},
        {"utf-7", "+AOk\xE9-x", "é\xC3\xA9-x", true},
        {"utf-7", "\xA0\xA0+AOk", "\xC2\xA0\xC2\xA0é", false},
        {"iso-2022-jp", "x\x1B$B\x30\x21\xA4\xA2\x30\x21\x1B(By\x8E", "x亜¤¢亜yŽ", true},
        {"iso-2022-jp", "\x1B$B\x30\x21\x30", "亜0", false},
        {"big5", "\xA4\xA4\xFF\xA4 z", "中ÿ¤ z", true},
        {"big5", "q\xA4", "q¤", false},
        {"utf-8", "\xE9t\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80", "été😀í\xC2\xA0€", true},
        {"utf-8", "\xC3", "Ã", false},
        // A label with a stray byte that the converter opens as UTF-8 to
        // UTF-8, which would let a sequence above U+10FFFF through.
        {"\xE7utf-8", "\xF7\x9D\xB2\x8B ok", "÷\xC2\x9D²‹ ok", true},
        {"utf-7", std::string(2000, '\x80'), std::string(), false},
    };
    TempDir dir;
    for (const Case& c : cases) {
        // An empty expected text stands for one "€" per input byte: the 2000-byte utf-7 case is
        // read entirely as Windows-1252.
        std::string text = c.text;
        if (text.empty())
            for (size_t i = 0; i < c.bytes.size(); ++i)
                text += "€";
        // One copy and 3000 copies, so a long body, about three times its size as text, must read
        // exactly as its pieces do.
        for (int times : {1, 3000}) {
            if (times > 1 && !c.repeats)
                continue;
            // The trace holds the charset, the raw bytes and the repeat count, so a failure shows
            // which case and size broke.
            SCOPED_TRACE(std::string(c.charset) + " " + c.bytes + " x" + std::to_string(times));
            std::string bytes, expected;
            for (int i = 0; i < times; ++i) {
                bytes += c.bytes;
                expected += text;
            }
            cdo::Stream stream;
            cdo::IMessage msg;
            LoadBytes(dir, stream, msg,
                      std::string("Content-Type: text/plain; charset=") + c.charset +
                          "\nContent-Transfer-Encoding: 8bit\n\n" + bytes);
            const std::string body = msg.TextBodyUtf8();
            // Size is compared first, and the body is printed only up to 200 bytes on a mismatch,
            // to keep failure output short.
            EXPECT_EQ(body.size(), expected.size());
            EXPECT_TRUE(body == expected) << (body.size() < 200 ? body : body.substr(0, 200));
        }
    }
}

// --- attachments ----------------------------------------------------------------------

TEST(CdoAttachments, WhatCountsAsAnAttachment) {
    // A mixed message holding an alternative with a related HTML part and three images, a named
    // text part, an attached message with its own attachment, and a document named by RFC 2231.
    const std::string message =
        "Content-Type: multipart/mixed; boundary=M\n\n"
        "--M\nContent-Type: multipart/alternative; boundary=A\n\n"
        "--A\nContent-Type: text/plain\n\nplain body\n"
        "--A\nContent-Type: multipart/related; boundary=R\n\n"
        "--R\nContent-Type: text/html\n\n<img src=\"cid:shown@x\"><img src=\"cid:marked@x\">\n"
        "--R\nContent-Type: image/png; name=shown.png\nContent-ID: <shown@x>\n\nPNG\n"
        "--R\nContent-Type: image/png; name=marked.png\nContent-ID: <marked@x>\n"
        "Content-Disposition: attachment\n\nPNG\n"
        "--R\nContent-Type: image/png; name=unused.png\nContent-ID: <unused@x>\n\nPNG\n"
        "--R--\n"
        "--A--\n"
        "--M\nContent-Type: text/plain; name=notes.txt\n\nnotes\n"
        "--M\nContent-Type: message/rfc822\n\nSubject: inner\nContent-Type: multipart/mixed; boundary=I\n\n"
        "--I\nContent-Type: text/plain\n\ninner body\n--I\nContent-Type: application/pdf; "
        "name=inner.pdf\n\nPDF\n--I--\n"
        "--M\nContent-Type: application/octet-stream\nContent-Disposition: attachment; "
        "filename*=utf-8''r%C3%A9sum%C3%A9.doc\n\nDOC\n"
        "--M--\n";
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg, message);
    EXPECT_EQ(U8(msg.TextBody()), "plain body");
    EXPECT_NE(U8(msg.HTMLBody()).find("cid:shown@x"), std::string::npos);
    // The shown image is no attachment; the one marked as an attachment and the
    // unused one are; the attached message counts once, its parts not at all,
    // and follows the named ones under its subject.
    EXPECT_EQ(AttachmentNames(msg),
              (std::vector<std::string>{"marked.png", "unused.png", "notes.txt", "résumé.doc", "inner.eml"}));
    cdo::IBodyParts parts;
    ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
    cdo::IBodyPart inner;
    // The fifth attachment is the attached message: it has no file name of its own, is listed as
    // inner.eml after its subject, and saves as the message's own bytes.
    ASSERT_EQ(parts.Item(5, inner), cdo::S_OK);
    EXPECT_EQ(U8(inner.FileName()), "");
    inner.SaveToFile(dir.file("inner.eml"));
    EXPECT_NE(ReadFile(dir.file("inner.eml")).find("Subject: inner"), std::string::npos);
}

// Every part with content is an attachment, with a file name of its own or
// not: those with a usable name first, under it; the others after them,
// an attached message under its subject, any other part under its place and
// type. Nothing is left in neither the body nor the attachments.
TEST(CdoAttachments, EveryPartWithContentIsAnAttachmentNamedOrNot) {
    // Every fixture lists the beginning of its text body and the full, ordered attachment names it
    // must give.
    TempDir dir;
    for (const orvtest::PartsFixture& c : orvtest::PartsFixtures()) {
        SCOPED_TRACE(c.file);
        cdo::Stream stream;
        cdo::IMessage msg;
        Load(stream, msg, TestData(c.file));
        msg.put_AutoGenerateTextBody(1);
        // rfind with position 0 is 0 only when the text starts with textStart, so this checks the
        // beginning of the body and nothing after it.
        EXPECT_EQ(U8(msg.TextBody()).rfind(c.textStart, 0), 0u) << U8(msg.TextBody());
        EXPECT_EQ(AttachmentNames(msg), c.names);
    }

    // Attached messages and reports are stored as their bytes stand; an
    // unnamed part as its decoded content.
    const struct {
        const char* file;
        long item;
        std::string content;
    } saved[] = {
        {"parts/bounce.eml", 1,
         "Reporting-MTA: dns; mx.example.org\n\nFinal-Recipient: rfc822; bob@example.net\n"
         "Action: failed\nStatus: 5.1.1\n"},
        {"parts/bounce.eml", 2,
         "From: Ann <ann@example.com>\nTo: bob@example.net\nSubject: Lunch on Friday?\n"
         "Date: Tue, 3 Mar 2020 09:59:00 +0000\nContent-Type: text/plain\n\n"
         "Shall we meet at noon?\n"},
        {"parts/bounce-headers.eml", 2,
         "From: Ann <ann@example.com>\nTo: bob@example.net\n"
         "Subject: Minutes/agenda for 5 March\nDate: Wed, 4 Mar 2020 07:59:00 +0000\n"},
        {"parts/forwarded.eml", 2,
         "From: Dora <dora@example.com>\nSubject: =?UTF-8?Q?Caf=C3=A9_notes?=\n"
         "Content-Type: multipart/mixed; boundary=\"G\"\n\n--G\nContent-Type: text/plain\n\n"
         "First note.\n--G\nContent-Type: application/pdf; name=\"inner.pdf\"\n\n"
         "%PDF-1.4 inner\n--G--\n"},
        {"parts/unnamed-parts.eml", 3, "%PDF-1.4 unnamed"},
    };
    for (const auto& c : saved) {
        SCOPED_TRACE(std::string(c.file) + " #" + std::to_string(c.item));
        cdo::Stream stream;
        cdo::IMessage msg;
        Load(stream, msg, TestData(c.file));
        cdo::IBodyParts parts;
        ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
        cdo::IBodyPart part;
        ASSERT_EQ(parts.Item(c.item, part), cdo::S_OK);
        part.SaveToFile(dir.file("saved"));
        // (the blank line before the next boundary belongs to the part's content)
        std::string content = ReadFile(dir.file("saved"));
        // One extra trailing LF is tolerated: the blank line before the next boundary belongs to
        // the part's content.
        if (content.size() == c.content.size() + 1 && content.back() == '\n')
            content.pop_back();
        EXPECT_EQ(content, c.content);
    }
    // With CR LF line ends the bytes are the same as they stand, CR LF kept.
    std::string crlf;
    // Turns every LF of the fixture into CR LF, so the attached message must then be saved with CR
    // LF kept as it stands.
    for (char c : ReadFile(TestData("parts/forwarded.eml"))) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg, crlf);
    cdo::IBodyParts parts;
    ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
    cdo::IBodyPart part;
    ASSERT_EQ(parts.Item(2, part), cdo::S_OK);
    part.SaveToFile(dir.file("saved"));
    const size_t from = crlf.find("From: Dora");
    // The expected bytes run from the attached message's first field to the CR LF before the next
    // "--F" boundary line, exactly as they stand in the CR LF copy.
    EXPECT_EQ(ReadFile(dir.file("saved")), crlf.substr(from, crlf.find("\r\n--F\r\n", from) - from));
}

// A multipart whose boundary is missing, or never found, keeps its content
// as one part in its place: text where it reads as text (the body when it
// is the first), else binary; never a message with neither.
TEST(CdoAttachments, AMultipartWithoutAUsableBoundaryKeepsItsContent) {
    // text is the start the text body must have, and names the exact attachment list; a multipart
    // with no usable boundary must show its content in one of the two.
    const struct {
        const char* name;
        std::string message;
        const char* text;
        std::vector<std::string> names;
    } cases[] = {
        {"report without boundary at the top", "Content-Type: multipart/report\n\nThe report.\n", "The report.", {}},
        {"boundary never found", "Content-Type: multipart/mixed; boundary=nowhere\n\nAll of it.\n", "All of it.", {}},
        {"binary content", "Content-Type: multipart/mixed\n\n\x01\x02\x03\x04\n", "", {"Part 1.bin"}},
        {"inside a multipart, after the body",
         "Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: text/plain\n\nbody\n"
         "--M\nContent-Type: multipart/digest\n\ndigest text\n--M--\n",
         "body",
         {"Part 2.txt"}},
        {"nested alternative without boundary",
         "Content-Type: multipart/mixed; boundary=M\n\n--M\nContent-Type: image/gif; name=a.gif\n\nGIF\n"
         "--M\nContent-Type: multipart/alternative\nContent-Transfer-Encoding: base64\n\nVGV4dCBpbiBiYXNlNjQ=\n"
         "--M--\n",
         "Text in base64",
         {"a.gif"}},
        {"empty", "Content-Type: multipart/mixed\n\n\n", "", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, c.message);
        // The body must start with the expected text; an empty expected text matches any body.
        EXPECT_EQ(U8(msg.TextBody()).rfind(c.text, 0), 0u) << U8(msg.TextBody());
        EXPECT_EQ(AttachmentNames(msg), c.names);
    }
}

// A Content-Type field without a valid type/subtype is read as text/plain
// (with its parameters), and of repeated Content-Type fields the first one
// counts, at the top and in every part.
TEST(CdoContentType, InvalidAndRepeatedFieldsAreReadAsMailReadersDo) {
    // Each case prefixes "Subject: s" so that the header is read even when the Content-Type value
    // is empty.
    struct Case {
        const char* name;
        std::string message;
        const char* text;
        std::vector<std::string> attachments;
    };
    // text without a subtype, an empty value or "text/" all read as text/plain with their
    // parameters kept. Of repeated fields only the first counts: a later octet stream or PDF does
    // not turn the body into an attachment, and a later text/plain does not undo a first
    // multipart.
    const Case cases[] = {
        {"type without subtype", "Content-Type: text\n\nbody text\n", "body text\r\n", {}},
        {"its parameters stay", "Content-Type: text; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n", "Привет\r\n", {}},
        {"empty value", "Content-Type:\n\nbody text\n", "body text\r\n", {}},
        {"slash without subtype", "Content-Type: text/ ; charset=us-ascii\n\nbody text\n", "body text\r\n", {}},
        {"a real octet stream stays one",
         "Content-Type: application/octet-stream; name=a.bin\n\ndata\n",
         "",
         {"a.bin"}},
        {"repeated at the top",
         "Content-Type: text/plain\nContent-Type: application/octet-stream\n\nbody text\n",
         "body text\r\n",
         {}},
        {"invalid first, valid second",
         "Content-Type: text\nContent-Type: application/pdf; name=x.pdf\n\nbody text\n",
         "body text\r\n",
         {}},
        {"first says multipart",
         "Content-Type: multipart/mixed; boundary=B\nContent-Type: text/plain\n\n--B\nContent-Type: text/plain\n\n"
         "inner\n--B\nContent-Type: text/plain; name=a.txt\n\nattached\n--B--\n",
         "inner",
         {"a.txt"}},
        {"repeated in a part",
         "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n"
         "Content-Type: image/gif; name=x.gif\n\nshown text\n--B--\n",
         "shown text",
         {}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, "Subject: s\n" + c.message);
        EXPECT_EQ(U8(msg.Subject()), "s");
        EXPECT_EQ(U8(msg.TextBody()), c.text);
        EXPECT_EQ(AttachmentNames(msg), c.attachments);
    }
}

// One uuencoded line (blanks for zero values) as relays pass it on: with
// its trailing blanks stripped.
std::string StrippedUuLine(const std::string& bytes) {
    // The first character gives the line's byte count as 32 + n. Every 3 bytes, padded with zeros,
    // give four characters of 32 plus a 6-bit value, so a zero value is a blank. Trailing blanks
    // are then stripped. Example: 42 'Z' and 3 NUL bytes give 'M' and 60 characters, and the last
    // group is four blanks, leaving 57 characters as asserted below.
    std::string line(1, static_cast<char>(32 + bytes.size()));
    for (size_t i = 0; i < bytes.size(); i += 3) {
        unsigned char b[3] = {0, 0, 0};
        for (size_t k = 0; k < 3 && i + k < bytes.size(); ++k)
            b[k] = static_cast<unsigned char>(bytes[i + k]);
        const int v[4] = {b[0] >> 2, (b[0] & 3) << 4 | b[1] >> 4, (b[1] & 15) << 2 | b[2] >> 6, b[2] & 63};
        for (int x : v)
            line.push_back(static_cast<char>(32 + x));
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line;
}

// A uuencoded line that lost its trailing blanks is decoded by its length
// character: the attachment keeps its size and every later byte.
TEST(CdoAttachments, UuencodedLinesWithStrippedBlanksDecodeWhole) {
    const std::string first = std::string(42, 'Z') + std::string(3, '\0'); // ends in four blanks
    const std::string second = std::string("PK\x03\x04 and \0\0", 12);     // ends in two blanks
    const std::string third = "tail";
    ASSERT_EQ(StrippedUuLine(first).size(), 57u);
    struct Case {
        const char* encoding;
        const char* lineEnd;
    };
    // Three encoding names, one with CR LF line ends, must all decode the same way.
    const Case cases[] = {{"x-uuencode", "\n"}, {"uuencode", "\r\n"}, {"x-uue", "\n"}};
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding);
        const std::string e = c.lineEnd;
        // The uuencoded zip follows "begin 644 a.zip" and ends with the "`" line and "end"; the
        // part's content has no empty line after it before the closing boundary.
        const std::string message = "Subject: s" + e + "Content-Type: multipart/mixed; boundary=B" + e + e + "--B" + e +
                                    "Content-Type: text/plain" + e + e + "see the archive" + e + "--B" + e +
                                    "Content-Type: application/zip; name=a.zip" + e +
                                    "Content-Transfer-Encoding: " + c.encoding + e + e + "begin 644 a.zip" + e +
                                    StrippedUuLine(first) + e + StrippedUuLine(second) + e + StrippedUuLine(third) + e +
                                    "`" + e + "end" + e + "--B--" + e;
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, message);
        ASSERT_EQ(AttachmentNames(msg), std::vector<std::string>{"a.zip"});
        cdo::IBodyParts parts;
        ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
        cdo::IBodyPart part;
        ASSERT_EQ(parts.Item(1, part), cdo::S_OK);
        part.SaveToFile(dir.file("a.zip"));
        // The saved content must be all three lines' bytes, so every line was read by its length
        // character rather than by its stripped text.
        EXPECT_EQ(ReadFile(dir.file("a.zip")), first + second + third);
    }
}

// The images the HTML body shows are no attachments; they are the inline
// parts, every one of a shared Content-ID included.
TEST(CdoAttachments, InlinePartsAreThePartsTheHtmlBodyShows) {
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    // Only the PDF stays an attachment; the images the HTML body refers to by Content-ID are
    // inline parts instead.
    LoadBytes(dir, stream, msg, orvtest::InlineImagesMessage(true));
    EXPECT_EQ(AttachmentNames(msg), (std::vector<std::string>{"doc.pdf"}));

    // The inline parts come in this order with these names, IDs, types and contents; two parts
    // share one Content-ID and both count.
    const struct {
        const char* name;
        const char* id;
        const char* type;
        const char* content;
    } expected[] = {{"logo.png", "logo@example.org", "image/png", "PNG-logo"},
                    {"", "dot@example.org", "image/gif", "GIF-dot-1"},
                    {"", "dot@example.org", "image/gif", "GIF-dot-2"}};
    cdo::IBodyParts shown;
    ASSERT_EQ(msg.InlineParts(shown), cdo::S_OK);
    ASSERT_EQ(shown.Count(), 3);
    for (long i = 1; i <= shown.Count(); ++i) {
        const auto& e = expected[i - 1];
        cdo::IBodyPart part;
        ASSERT_EQ(shown.Item(i, part), cdo::S_OK);
        EXPECT_EQ(U8(part.FileName()), e.name) << i;
        EXPECT_EQ(U8(part.ContentID()), e.id) << i;
        EXPECT_EQ(U8(part.ContentMediaType()), e.type) << i;
        const std::string out = dir.file("inline" + std::to_string(i));
        part.SaveToFile(out);
        EXPECT_EQ(ReadFile(out), e.content) << i;
    }

    // Without a HTML body that refers to them, parts with a Content-ID stay
    // attachments and nothing is inline.
    cdo::Stream plainStream;
    // A cid reference in plain text does not make a part inline: only an HTML body's reference
    // does.
    cdo::IMessage plain;
    LoadBytes(dir, plainStream, plain,
              "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nsee cid:a@x\n"
              "--B\nContent-Type: image/png; name=a.png\nContent-ID: <a@x>\n\nPNG\n--B--\n");
    EXPECT_EQ(AttachmentNames(plain), (std::vector<std::string>{"a.png"}));
    ASSERT_EQ(plain.InlineParts(shown), cdo::S_OK);
    // The reused collection reads 0, so InlineParts fills it afresh rather than adding to what it
    // held.
    EXPECT_EQ(shown.Count(), 0);
}

// --- the failure model -------------------------------------------------------------

TEST(CdoFailures, RaisingAndReturningCallsFailAsTheirCallersExpect) {
    // Stream and message calls that return a string or nothing raise ComError when they fail;
    // date, collection and item calls return a code other than S_OK instead. Both kinds are
    // checked here.
    TempDir dir;
    WriteFile(dir.file("m.eml"), "Subject: s\n\nbody\n");

    cdo::Stream notOpen;
    EXPECT_THROW(notOpen.LoadFromFile(dir.file("m.eml")), cdo::ComError);

    cdo::Stream stream;
    EXPECT_EQ(stream.Open(0, -1), cdo::S_OK);
    EXPECT_THROW(stream.LoadFromFile(dir.file("missing.eml")), cdo::ComError);
    // A folder is not a message file: loading it raises like a missing file.
    EXPECT_THROW(stream.LoadFromFile(dir.path()), cdo::ComError); // a folder

    cdo::IMessage unbound;
    // The stream is open, but every load into it failed, so binding fails and every accessor of
    // the unbound message raises or returns an error code.
    EXPECT_THROW(unbound.OpenObject(stream, L"_Stream"), cdo::ComError); // nothing loaded
    EXPECT_THROW(unbound.Subject(), cdo::ComError);
    EXPECT_THROW(unbound.To(), cdo::ComError);
    EXPECT_THROW(unbound.TextBody(), cdo::ComError);
    double date = 0;
    EXPECT_NE(unbound.ReceivedTime(date), cdo::S_OK);
    EXPECT_NE(unbound.SentOn(date), cdo::S_OK);
    cdo::IBodyParts parts;
    EXPECT_NE(unbound.Attachments(parts), cdo::S_OK);
    // The collection was never filled, so even Count raises, and Item leaves the part unbound.
    EXPECT_THROW(parts.Count(), cdo::ComError);
    cdo::IBodyPart part;
    EXPECT_NE(parts.Item(1, part), cdo::S_OK);
    EXPECT_THROW(part.FileName(), cdo::ComError);

    stream.LoadFromFile(dir.file("m.eml"));
    cdo::IMessage msg;
    try {
        // Binding under any other interface name must raise E_INVALIDARG; the same message then
        // binds with the right name and reads normally.
        msg.OpenObject(stream, L"IStream");
        ADD_FAILURE() << "bound through a wrong interface name";
    } catch (const cdo::ComError& e) {
        EXPECT_EQ(e.Code(), cdo::E_INVALIDARG);
    }
    msg.OpenObject(stream, L"_Stream");
    EXPECT_EQ(U8(msg.Subject()), "s");
}

TEST(CdoFailures, ItemOutOfRangeAndUnwritableSavePath) {
    TempDir dir;
    cdo::Stream stream;
    cdo::IMessage msg;
    LoadBytes(dir, stream, msg,
              "Content-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/plain\n\nt\n"
              "--B\nContent-Type: application/pdf; name=a.pdf\n\nPDF\n--B--\n");
    cdo::IBodyParts parts;
    ASSERT_EQ(msg.Attachments(parts), cdo::S_OK);
    ASSERT_EQ(parts.Count(), 1);
    cdo::IBodyPart part;
    // Items are numbered 1 to Count(): 0 and Count()+1 are rejected with E_INVALIDARG rather than
    // raising.
    EXPECT_EQ(parts.Item(0, part), cdo::E_INVALIDARG);
    EXPECT_EQ(parts.Item(2, part), cdo::E_INVALIDARG);
    ASSERT_EQ(parts.Item(1, part), cdo::S_OK);
    // Saving into a folder that does not exist raises ComError, and a later save to a valid path
    // still works.
    EXPECT_THROW(part.SaveToFile(dir.file("no/such/folder/a.pdf")), cdo::ComError);
    part.SaveToFile(dir.file("a.pdf"));
    EXPECT_EQ(ReadFile(dir.file("a.pdf")), "PDF");

    // A link planted under the name is replaced by a new file of mode 0600,
    // never followed; a folder under the name is left alone and fails.
    WriteFile(dir.file("victim"), "keep");
    // The symbolic link is planted under the name the save will use; its target must keep its
    // content.
    ASSERT_EQ(symlink(dir.file("victim").c_str(), dir.file("b.pdf").c_str()), 0);
    part.SaveToFile(dir.file("b.pdf"));
    EXPECT_EQ(ReadFile(dir.file("victim")), "keep");
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("b.pdf").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // lstat looks at the name itself rather than any link target: it must now be a regular file
    // with only owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(ReadFile(dir.file("b.pdf")), "PDF");
    ASSERT_EQ(mkdir(dir.file("c.pdf").c_str(), 0700), 0);
    // A folder under the name is not removed or replaced: the save raises instead.
    EXPECT_THROW(part.SaveToFile(dir.file("c.pdf")), cdo::ComError);
}

// --- hostile input ---------------------------------------------------------------------

TEST(CdoHostile, DeepNestingHugeHeadersAndManyPartsStayBounded) {
    // Each message is built to be extreme in one dimension; all must load and be read fully
    // without crashing or raising.
    TempDir dir;
    std::vector<std::string> messages;
    {
        std::string m = "Subject: deep multipart\n";
        // 3000 multipart levels, each with its own boundary and an opening boundary line, around
        // one text part.
        for (int i = 0; i < 3000; ++i)
            m += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\n\n--b" + std::to_string(i) +
                 "\n";
        m += "Content-Type: text/plain\n\ndeepest\n";
        messages.push_back(m);
    }
    {
        std::string m;
        for (int i = 0; i < 3000; ++i)
            m += "Subject: level " + std::to_string(i) + "\nContent-Type: message/rfc822\n\n";
        messages.push_back(m + "Subject: inner\n\ntext\n");
    }
    // A Subject of 2 MiB and a To of 1 MiB commas, which is an address list with nothing in it.
    messages.push_back("Subject: " + std::string(2 << 20, 'x') + "\nTo: " + std::string(1 << 20, ',') + "\n\nbody\n");
    {
        std::string m = "Content-Type: multipart/mixed; boundary=B\n\n";
        // 20000 parts of one byte each.
        for (int i = 0; i < 20000; ++i)
            m += "--B\nContent-Type: application/octet-stream\n\nx\n";
        messages.push_back(m + "--B--\n");
    }
    {
        std::string fields;
        // 30000 extra fields, used both in the top header and in one part header.
        for (int i = 0; i < 30000; ++i)
            fields += "X-Field: " + std::to_string(i) + "\n";
        messages.push_back("Subject: many fields\n" + fields + "\nbody\n");
        messages.push_back("Subject: many part fields\nContent-Type: multipart/mixed; boundary=B\n\n--B\n" + fields +
                           "\nbody\n--B--\n");
    }
    // The length 22 is given because the literal holds NULs, in the Subject and in the body, that
    // a bare pointer would stop at.
    messages.push_back(std::string("Subject: nul\0byte\n\n\0\0\0", 22));
    // An empty boundary parameter, with lines that are just dashes.
    messages.push_back("Content-Type: multipart/mixed; boundary=\"\"\n\n--\n--\n----\n");
    // A base64 body with no valid base64 characters in it.
    messages.push_back("Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: base64\n\n!!!!====@@@@\n");

    for (const std::string& m : messages) {
        SCOPED_TRACE(m.substr(0, 40));
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, m);
        ReadEverything(msg, dir);
    }
    // The nested multipart is cut at a sane depth into one opaque attachment;
    // so is a multipart with too many parts or too long a part header.
    for (size_t i : {0, 3, 5}) {
        SCOPED_TRACE(i);
        cdo::Stream stream;
        cdo::IMessage msg;
        LoadBytes(dir, stream, msg, messages[i]);
        EXPECT_EQ(AttachmentNames(msg).size(), 1u);
    }
    cdo::Stream stream;
    cdo::IMessage fields;
    // Message 4, with 30000 top-level fields, must still give its Subject and its body.
    LoadBytes(dir, stream, fields, messages[4]);
    EXPECT_EQ(U8(fields.Subject()), "many fields");
    EXPECT_EQ(U8(fields.TextBody()), "body\r\n");
}

// --- where the bytes come from ------------------------------------------------------

// Everything a caller reads of a message, attachment contents included.
std::string Everything(const cdo::IMessage& msg, const TempDir& dir) {
    // Fields and bodies are joined by "|" and every attachment follows as name=content, so two
    // reads of the same bytes can be compared in one equality.
    std::string all = U8(msg.Subject()) + "|" + U8(msg.From()) + "|" + U8(msg.To()) + "|" + U8(msg.TextBody()) + "|" +
                      U8(msg.HTMLBody());
    cdo::IBodyParts parts;
    EXPECT_EQ(msg.Attachments(parts), cdo::S_OK);
    for (long i = 1; i <= parts.Count(); ++i) {
        cdo::IBodyPart part;
        EXPECT_EQ(parts.Item(i, part), cdo::S_OK);
        std::string out = dir.file("part");
        part.SaveToFile(out);
        all += "|" + U8(part.FileName()) + "=" + ReadFile(out);
    }
    return all;
}

// The same message bytes, loaded as a whole file, as a range of a larger file and as shared bytes
// in memory, must read identically.
TEST(CdoSources, ARangeOfAFileAndBytesInMemoryReadAsTheWholeFileDoes) {
    // Large enough to be read through the file piece by piece, not at once.
    const std::string big((4 << 20) + 1000, 'b');
    std::string encoded;
    {
        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(big.data()), big.size());
        const std::string flat = b64;
        g_free(b64);
        // The base64 is broken into lines of 76 characters, each ending in LF, as mail encoders
        // write it.
        for (size_t at = 0; at < flat.size(); at += 76)
            encoded.append(flat, at, 76).push_back('\n');
    }
    std::string fields;
    for (int i = 0; i < 12000; ++i)
        fields += "X-Field: " + std::to_string(i) + "\n";
    struct Case {
        std::string bytes;
        std::string subject;
        size_t attachments;
    };
    // The cases are a message behind an mbox separator with a large base64 attachment, a blank
    // line then one very long text line, a header of 12000 fields followed by a large unnamed
    // part, and bytes with no header at all.
    const Case cases[] = {
        {"From a@example.com Mon Jan  1 10:00:00 2001\nFrom: Ann <ann@example.com>\nTo: bob@example.com\n"
         "Subject: with a file\nContent-Type: multipart/mixed; boundary=B\n\n--B\nContent-Type: text/html\n\n"
         "<p>hello</p>\n--B\nContent-Type: application/octet-stream; name=big.bin\n"
         "Content-Transfer-Encoding: base64\n\n" +
             encoded + "\n--B--\n",
         "with a file", 1},
        {"\r\nSubject: one line\r\nContent-Type: text/plain\r\n\r\n" + big + "\r\n", "one line", 0},
        {"Subject: long header\nContent-Type: multipart/mixed; boundary=B\n" + fields + "\n--B\n\n" + big +
             "\n--B\nContent-Type: text/plain; name=a.txt\n\nattached\n--B--\n",
         "long header", 1},
        {"no header at all " + big, "", 0},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        const std::string whole = dir.file("whole.eml");
        WriteFile(whole, c.bytes);
        cdo::Stream fileStream;
        cdo::IMessage fromFile;
        Load(fileStream, fromFile, whole);
        EXPECT_EQ(U8(fromFile.Subject()), c.subject);
        EXPECT_EQ(AttachmentNames(fromFile).size(), c.attachments);
        const std::string expected = Everything(fromFile, dir);

        // The same bytes as a range of a larger file, read after the file is
        // closed by its opener and removed.
        const std::string mailbox = dir.file("mailbox");
        // "before\n" is 7 bytes, so the message starts at offset 7 of the mailbox and the trailing
        // "\nFrom after" lies past its range.
        WriteFile(mailbox, "before\n" + c.bytes + "\nFrom after");
        cdo::Stream rangeStream;
        cdo::IMessage fromRange;
        {
            int fd = open(mailbox.c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(rangeStream.Open(0, -1), cdo::S_OK);
            rangeStream.Load(cdo::MessageSource::FromFile(fd, 7, c.bytes.size()));
            // The descriptor is closed right after loading; the range must still be read
            // afterwards.
            close(fd);
            fromRange.OpenObject(rangeStream, L"_Stream");
        }
        // Reopening the stream drops what it held, and the mailbox is then removed, so the message
        // can read only what it keeps itself.
        rangeStream.Open(0, -1); // the stream lets go; the message holds its own
        unlink(mailbox.c_str());
        EXPECT_EQ(Everything(fromRange, dir), expected);

        // The same bytes in memory, kept alive by the message alone.
        cdo::Stream memoryStream;
        cdo::IMessage fromMemory;
        {
            // The "xx" prefix puts the message two bytes into the buffer. The owner goes out of
            // scope at the end of the block, so the bytes stay alive only through the message.
            auto owner = std::make_shared<std::string>("xx" + c.bytes);
            ASSERT_EQ(memoryStream.Open(0, -1), cdo::S_OK);
            memoryStream.Load(cdo::MessageSource::FromBytes(owner, owner->data() + 2, c.bytes.size()));
            fromMemory.OpenObject(memoryStream, L"_Stream");
        }
        memoryStream.Open(0, -1);
        EXPECT_EQ(Everything(fromMemory, dir), expected);
    }
}

TEST(CdoPreviewPage, ABodyLongerThanThePageShowsItsBeginningAndSaysSo) {
    // The notice text the page must show when, and only when, a body was cut at the limit.
    const std::string notice = "the preview shows its first 10 MB, not the rest";
    const size_t limit = 10 << 20;
    // "é" is two bytes: an odd number of bytes before them puts the limit inside one.
    const std::string accented = std::string(limit - 1, 'a') + "\xC3\xA9\xC3\xA9" + std::string(1000, 'z');
    struct Case {
        const char* name;
        std::string message;
        bool cut;
        // A piece the page must still contain near the end of what it shows, proving the body's
        // beginning is there.
        std::string lastShown; // the end of what the page shows of the body
    };
    const Case cases[] = {
        {"long text", "Subject: t\nContent-Type: text/plain; charset=utf-8\n\n" + std::string(limit, 'a') + "tail\n",
         true, std::string(64, 'a')},
        {"long html",
         "Subject: h\nContent-Type: text/html; charset=utf-8\n\n<p>" + std::string(limit, 'b') + "tail</p>\n", true,
         std::string(64, 'b')},
        {"cut inside a character", "Subject: u\nContent-Type: text/plain; charset=utf-8\n\n" + accented, true,
         std::string(64, 'a')},
        {"long base64 text",
         [&] {
             // limit + 4096 bytes of text, base64-encoded on one line, so the limit applies to the
             // decoded text, not to the encoded size.
             const std::string text(limit + 4096, 'c');
             gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(text.data()), text.size());
             std::string m =
                 std::string("Subject: b\nContent-Type: text/plain\nContent-Transfer-Encoding: base64\n\n") + b64 +
                 "\n";
             g_free(b64);
             return m;
         }(),
         true, std::string(64, 'c')},
        {"short text", "Subject: s\nContent-Type: text/plain\n\nall of it\n", false, "all of it"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("preview.mht");
        WriteFile(path, c.message);
        std::string page;
        ASSERT_TRUE(cdo::RenderMessageFileToHtml(path, page));
        EXPECT_EQ(page.find(notice) != std::string::npos, c.cut);
        // A cut body keeps the page under the limit plus 4096 bytes for markup and notice.
        EXPECT_LT(page.size(), limit + 4096);
        EXPECT_EQ(page.find("tail"), std::string::npos);
        EXPECT_NE(page.find(c.lastShown), std::string::npos);
        // A character cut in half must not leave bytes that are then read as Windows-1252 and
        // shown as other characters.
        EXPECT_EQ(page.find("\xC3\x83"), std::string::npos); // no UTF-8 read as Windows-1252
    }
    // The saved bodies keep everything.
    cdo::Stream stream;
    cdo::IMessage message;
    LoadBytes(dir, stream, message, cases[2].message);
    // The cut is only for the preview page: the text body of the same message still holds every
    // byte.
    EXPECT_EQ(U8(message.TextBody()), accented);
}

TEST(CdoThreads, ThreadsReadTheirOwnMessagesAtOnce) {
    // Four different messages, read one at a time first to get the expected Subject, To and text
    // body of each.
    const std::string files[] = {TestData("hunny-mime-samples/m0017.txt"), TestData("hunny-mime-samples/m1014.txt"),
                                 TestData("mimekit/messages/japanese.txt"), TestData("hunny-mime-samples/m3004.txt")};
    std::string expected[4];
    for (int i = 0; i < 4; ++i) {
        cdo::Stream stream;
        cdo::IMessage msg;
        Load(stream, msg, files[i]);
        expected[i] = U8(msg.Subject() + msg.To() + msg.TextBody());
    }
    // Threads count mismatches rather than asserting, since gtest assertions are only supported
    // from the main thread on some platforms, and the count is checked once all have joined.
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                // Threads start at different files and move on each round, so different messages
                // are read and rendered at the same time.
                int i = (t + round) % 4;
                cdo::Stream stream;
                stream.Open();
                stream.LoadFromFile(files[i]);
                cdo::IMessage msg;
                msg.OpenObject(stream, L"_Stream");
                if (U8(msg.Subject() + msg.To() + msg.TextBody()) != expected[i])
                    ++mismatches;
                std::string html;
                // The preview is rendered alongside the reads so that rendering and message
                // loading run concurrently; its result is not checked here.
                cdo::RenderMessageFileToHtml(files[i], html);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
}
