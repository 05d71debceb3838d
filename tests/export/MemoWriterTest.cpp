// The memo writer on real and made-up messages, written into a real
// database made from the mail template.
#include "export/MemoWriter.h"
#include "export/SaveProtocol.h"
#include "mailbox/ReadOnlyFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/notes/MailTemplate.h"
#include "platform/sys/AppBase.h"
#include "platform/sys/ByteText.h"
#include "support/InlineImagesMessage.h"
#include "support/FileLimits.h"
#include "support/PartsFixtures.h"
#include "support/Sanitizers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <filesystem>
#include <random>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The attachment files of MBOX messages are saved in the private temporary
// folder; this program's one lies inside a folder that goes with it.
struct PrivateTemp {
    // Runs during static initialisation, before any test. dir, the only member, is built before
    // this body runs, so its path exists when TMPDIR is overwritten. The 1 replaces any value
    // already set, and every later reader of TMPDIR in this process gets that folder.
    PrivateTemp() { setenv("TMPDIR", dir.path().c_str(), 1); }
    orvtest::TempDir dir;
} g_privateTemp;

// Encodes in standard Base64 for message bodies. Each 3 input bytes become 4 characters, a short
// last group is padded with '=', and a line break follows every 76 characters, that is every 57
// input bytes. For example "ab" packs to 0x616200 and gives "YWI=" plus the closing newline; empty
// input gives just a newline.
std::string Base64(const std::string& in) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t line = 0;
    for (size_t i = 0; i < in.size(); i += 3) {
        // The cast through unsigned char keeps bytes above 0x7F from sign-extending into the bits
        // of the other two bytes.
        uint32_t v = static_cast<unsigned char>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<unsigned char>(in[i + 2]);
        out += abc[(v >> 18) & 63];
        out += abc[(v >> 12) & 63];
        // Only bytes that exist produce characters: one byte left yields two characters and "==",
        // two bytes left yield three characters and one "=".
        out += i + 1 < in.size() ? abc[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? abc[v & 63] : '=';
        // line counts the characters on the current line and is checked after each group of four,
        // so every full line holds exactly 19 groups.
        if ((line += 4) >= 76) {
            out += '\n';
            line = 0;
        }
    }
    // The closing newline ends the last line, so a boundary a caller appends, such as "--b--\n",
    // begins a line of its own.
    return out + "\n";
}

// A unique word for names in the shared private temporary folder.
std::string Unique(const std::string& stem) {
    // Seeded once from random_device and kept across calls, so each call draws a new number. The
    // process id keeps apart the names of test processes running side by side, and the modulo
    // keeps the number to at most nine digits.
    static std::mt19937_64 rng{std::random_device{}()};
    return stem + "-" + std::to_string(getpid()) + "-" + std::to_string(rng() % 1000000000);
}

// What the message object reads from a message file, for comparison.
struct Reading {
    // Each wide string holds what the message object returns for that field; received and sent
    // start at 0 before the object is asked for them.
    std::wstring to, from, cc, bcc, subject, text, autoText, html;
    double received = 0, sent = 0;
};

// Reads the same file the writer is given, through the message object, to give each test its
// expected values. text is read with automatic generation off and autoText with it on, so the two
// differ for a message with only an HTML body. The file must still exist, so callers read it
// before the writer deletes it.
Reading Read(const std::string& path) {
    Reading r;
    cdo::InitializeMessageLibrary();
    cdo::Stream stream;
    stream.Open(0, -1);
    stream.LoadFromFile(path);
    cdo::IMessage m;
    m.OpenObject(stream, L"_Stream");
    r.to = m.To();
    r.from = m.From();
    r.cc = m.CC();
    r.bcc = m.BCC();
    r.subject = m.Subject();
    r.text = m.TextBody();
    r.html = m.HTMLBody();
    m.ReceivedTime(r.received);
    m.SentOn(r.sent);
    m.put_AutoGenerateTextBody(1);
    r.autoText = m.TextBody();
    return r;
}

// The files of that name saved anywhere in the private temporary folder.
std::vector<std::string> SavedFiles(const std::string& name) {
    // Walks the whole temporary folder, nested folders included. is_regular_file follows links, so
    // the symlink check keeps a planted link to a regular file from counting as a saved file.
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(SystemTempPath()))
        if (e.path().filename() == name && !e.is_symlink() && e.is_regular_file())
            out.push_back(e.path().string());
    return out;
}

// Returns the first entry of a text item as a wide string; every item passed here is expected to
// hold at least one entry.
std::wstring TextOf(const LNItem& item) { return LNText(item)[0].GetWide(); }

class MemoWriterTest : public ::testing::Test {
protected:
    // Each test gets a new database in its own TempDir: the mail template is created, only its
    // design is copied into Output.nsf, and the folder Inbox.mbox is made there. A failing ASSERT
    // here ends the test before its body runs.
    void SetUp() override {
        ASSERT_EQ(CreateMailTemplate(dir.file("sample.nsf")), LNNOERROR);
        LNCreateDatabaseOptions options;
        options.SetCopyDesignOnly(1);
        ASSERT_EQ(session.CreateDatabaseCopyOrReplica(dir.file("sample.nsf"), "", dir.file("Output.nsf"), "", options,
                                                      &db, 0),
                  LNNOERROR);
        ASSERT_EQ(db.Open(), LNNOERROR);
        ASSERT_EQ(db.CreateFolder("Inbox.mbox", &folder), LNNOERROR);
    }

    // Writes `bytes` as the message file and runs the writer on it.
    void Write(const std::string& bytes, bool html = false, int64_t number = 1, uint64_t count = 1, bool imm = false,
               const std::vector<std::wstring>& refs = {}) {
        // The writer deletes the message file once it is done, so every call writes the file anew.
        orvtest::WriteFile(message, bytes);
        Run(html, number, count, imm, refs);
    }

    // number and count appear in the log as [number/count]. attachments is the folder IMM
    // references are resolved in and refs holds those references; every line the writer logs is
    // appended to log.
    MemoResult Run(bool html = false, int64_t number = 1, uint64_t count = 1, bool imm = false,
                   const std::vector<std::wstring>& refs = {}) {
        return WriteMemoDocument(db, folder, message, L"Inbox.mbox", number, count, imm, attachments, refs, html,
                                 [this](const std::wstring& line) { log.push_back(line); });
    }

    std::vector<LNDocument> Filed() {
        std::vector<LNDocument> docs;
        // EXPECT rather than ASSERT: on failure the caller still gets a list, possibly empty, and
        // the test goes on.
        EXPECT_EQ(folder.GetDocuments(&docs), LNNOERROR);
        return docs;
    }

    std::vector<LNItem> ItemsOfLast() {
        // Tests that write several messages take the last document returned as the one written
        // most recently.
        std::vector<LNDocument> docs = Filed();
        std::vector<LNItem> items;
        // An empty folder gives an empty list rather than a read past the end.
        if (!docs.empty())
            docs.back().GetItems(&items);
        return items;
    }

    static std::vector<std::string> Names(const std::vector<LNItem>& items) {
        std::vector<std::string> out;
        for (auto& i : items)
            out.push_back(i.GetName().GetUtf8());
        return out;
    }

    // Gives each attachment as its UTF-8 name and its full content, in the order the document
    // returns them; tests compare that order with the order of the parts.
    std::vector<std::pair<std::string, std::string>> AttachmentsOfLast() {
        std::vector<std::pair<std::string, std::string>> out;
        std::vector<LNDocument> docs = Filed();
        std::vector<LNAttachment> atts;
        if (!docs.empty())
            docs.back().GetAttachments(&atts);
        for (auto& a : atts) {
            std::string content;
            a.GetContent(&content);
            out.emplace_back(a.GetAttachmentName().GetUtf8(), content);
        }
        return out;
    }

    // dir is declared before message and attachments, and members are initialised in declaration
    // order. Both paths are therefore made from a TempDir that already exists; moving dir below
    // them would build them from an unconstructed one.
    orvtest::TempDir dir;
    LNNotesSession session;
    LNDatabase db;
    LNViewFolder folder;
    std::string message = dir.file("temp1.eml");
    // Kept with its trailing slash, the same form in which ResolveImmAttachment is given the
    // folder.
    std::string attachments = dir.file("Attachments") + "/";
    std::vector<std::wstring> log;
};

// A message with no address, subject or date headers still gets the four items every memo has, in
// this order.
TEST_F(MemoWriterTest, MessageWithoutHeaderFieldsGetsFormDateTypeAndBody) {
    Write("MIME-Version: 1.0\n\nJust a body.\n");
    std::vector<LNItem> items = ItemsOfLast();
    EXPECT_EQ(Names(items), (std::vector<std::string>{"Form", "PostedDate", "Type", "Body"}));
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(TextOf(items[0]), L"Memo");
    // A message without a date gives a posted date of 0.0, which the automation date scale reads
    // as 1899-12-30 at midnight.
    EXPECT_EQ(LNDatetimes(items[1])[0].GetText(), "1899-12-30 00:00:00.00") << "a sent time of 0.0";
    EXPECT_EQ(TextOf(items[2]), L"Memo");
    for (auto& item : items) {
        // Each of the four items carries the same flags and options.
        EXPECT_EQ(item.GetFlags(), 4u) << item.GetName().GetUtf8();
        EXPECT_EQ(item.GetOptions(), 0x20000u) << item.GetName().GetUtf8();
    }
    // The log line is the folder, a backslash and the subject, then the sender in brackets, then
    // [number/count]. Here the subject and sender are empty, giving Inbox.mbox\[][1/1].
    EXPECT_EQ(log, (std::vector<std::wstring>{L"Inbox.mbox\\[][1/1]  is saving...."}));
    EXPECT_FALSE(orvtest::FileExists(message)) << "the message file is deleted";
}

TEST_F(MemoWriterTest, HeaderFieldsOfARealMessageBecomeItemsInOrder) {
    // The expected values come from the message object reading this copy before the writer runs;
    // the writer then deletes the copy.
    const std::string path = orvtest::TestData("mime4j/mimetools-testmsgs/intl.msg");
    fs::copy_file(path, message);
    const Reading r = Read(message);
    // The expected item list includes BlindCopyTo, so the test data must carry a Bcc that the
    // object reads.
    ASSERT_FALSE(r.bcc.empty());
    Run(false, 7, 9);
    std::vector<LNItem> items = ItemsOfLast();
    EXPECT_EQ(Names(items), (std::vector<std::string>{"Form", "SendTo", "From", "CopyTo", "BlindCopyTo", "Subject",
                                                      "PostedDate", "Type", "Body"}));
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(TextOf(items[1]), r.to);
    EXPECT_EQ(TextOf(items[2]), r.from);
    EXPECT_EQ(TextOf(items[3]), r.cc);
    EXPECT_EQ(TextOf(items[4]), r.bcc);
    EXPECT_EQ(TextOf(items[5]), r.subject);
    // With the text choice, Body is a text item holding the generated text (autoText), not the raw
    // text body.
    EXPECT_EQ(TextOf(items[8]), r.autoText);
    EXPECT_EQ(items[8].GetType(), LNITEMTYPE_TEXT);
    ASSERT_EQ(log.size(), 1u);
    // Number 7 and count 9 appear as [7/9] after the subject and the bracketed sender.
    EXPECT_EQ(log[0], L"Inbox.mbox\\" + r.subject + L"[" + r.from + L"][7/9]  is saving....");
}

// Each Body piece of the HTML choice holds at most 0x8000 bytes of UTF-16LE. 32766 units are 65532
// bytes in one piece, and 32767 units (65534 bytes) split as 32768 + 32766. 32768 units split as
// 32768 + 32768, and 32769 units give two full pieces and 2 bytes.
TEST_F(MemoWriterTest, HtmlBodyIsCutIntoPiecesOf0x8000Bytes) {
    struct Case {
        size_t units;
        std::vector<size_t> sizes;
    } cases[] = {{32766, {65532}}, {32767, {32768, 32766}}, {32768, {32768, 32768}}, {32769, {32768, 32768, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        // A surrogate pair at code units 16383 and 16384: the first cut
        // falls inside it.
        std::string utf8 = std::string(16383, 'a') + "\xF0\x9F\x98\x80" + std::string(c.units - 16385, 'b');
        Write("From: a@example.org\nSubject: big\nMIME-Version: 1.0\nContent-Type: text/html; charset=utf-8\n"
              "Content-Transfer-Encoding: base64\n\n" +
                  Base64(utf8),
              true);
        // The same text as wide characters; ToUtf16Le of it is what the joined pieces must equal.
        std::wstring html = std::wstring(16383, L'a') + L"\U0001F600" + std::wstring(c.units - 16385, L'b');
        std::string whole, pieces;
        std::vector<size_t> sizes;
        for (const LNItem& item : ItemsOfLast()) {
            if (item.GetName() != LNString("Body"))
                continue;
            // Every HTML piece carries this type, flags and options, unlike the text items.
            EXPECT_EQ(item.GetType(), 21);
            EXPECT_EQ(item.GetFlags(), 8u);
            EXPECT_EQ(item.GetOptions(), 0x10000u);
            sizes.push_back(item.GetValue().size());
            pieces += item.GetValue();
        }
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(pieces, ToUtf16Le(html));
        if (c.sizes.size() > 1) {
            // The first piece ends at byte 32768, which is code unit 16384, one unit past the
            // first of the pair. Its last two bytes, 32766 and 32767, therefore hold that first
            // unit alone.
            EXPECT_EQ(pieces.substr(32766, 2), std::string("\x3D\xD8", 2)) << "the first piece ends inside the pair";
        }
    }
}

// Sets out which Body each kind of message gets under each choice. With the HTML choice, a message
// with an HTML part gets the HTML as a raw item (type 21, UTF-16LE); otherwise Body is a text
// item. A message with neither a text nor an HTML part gets no Body at all.
TEST_F(MemoWriterTest, BodyRulesForBothChoices) {
    const std::string text = "From: a@example.org\nContent-Type: text/plain\n\nplain words\n";
    const std::string htmlOnly = "From: a@example.org\nContent-Type: text/html\n\n<p>html <b>words</b></p>\n";
    const std::string both =
        "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/alternative; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nplain words\n--b\nContent-Type: text/html\n\n"
        "<p>html <b>words</b></p>\n--b--\n";
    const std::string none = "From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
                             "--b\nContent-Type: application/octet-stream\n\nxyz\n--b--\n";
    enum Form { Text, Raw, Missing };
    struct Case {
        // Points at the messages above, so the trace can name the message by comparing addresses.
        const std::string* bytes;
        bool html;
        Form form;
    } cases[] = {{&text, true, Text}, {&text, false, Text}, {&htmlOnly, true, Raw}, {&htmlOnly, false, Text},
                 {&both, true, Raw},  {&both, false, Text}, {&none, true, Missing}, {&none, false, Missing}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bytes == &text       ? "text"
                                 : c.bytes == &htmlOnly ? "html"
                                 : c.bytes == &both     ? "both"
                                                        : "none") +
                     (c.html ? " / HTML choice" : " / text choice"));
        orvtest::WriteFile(message, *c.bytes);
        // Read before Run, while the message file still exists.
        const Reading r = Read(message);
        Run(c.html);
        std::vector<LNItem> bodies;
        for (const LNItem& item : ItemsOfLast())
            if (item.GetName() == LNString("Body"))
                bodies.push_back(item);
        if (c.form == Missing) {
            EXPECT_TRUE(bodies.empty());
            continue;
        }
        ASSERT_EQ(bodies.size(), 1u);
        if (c.form == Raw) {
            EXPECT_EQ(bodies[0].GetType(), 21);
            EXPECT_EQ(bodies[0].GetValue(), ToUtf16Le(r.html));
        } else {
            EXPECT_EQ(bodies[0].GetType(), LNITEMTYPE_TEXT);
            // Under the HTML choice only the text-only message reaches a text item, and it gives
            // its own text. Under the text choice the generated text is expected, or the HTML text
            // where nothing is generated.
            const std::wstring expected = c.html ? r.text : !r.autoText.empty() ? r.autoText : r.html;
            EXPECT_EQ(TextOf(bodies[0]), expected);
            // Keeps a case from passing by matching an empty Body against an empty expectation.
            EXPECT_FALSE(expected.empty());
        }
    }
}

// A NUL in a body ends nothing: the stored Body holds the text after it
// (without the NUL), in both choices, whether the message was read from its
// file, ahead on a worker, or in a parser process.
TEST_F(MemoWriterTest, ABodyKeepsTheTextAfterANul) {
    // In quoted-printable, =3D decodes to '=' and =00 to a NUL byte, so the decoded body has a NUL
    // right after LinkId=00000.
    const std::string qp =
        "From: a@example.org\nContent-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n"
        "LinkId=3D00000=00\nDiagnostic information for administrators\n";
    // The length 65 is given so the string keeps the embedded NUL and what follows it. That is 44
    // header bytes, the blank line, the 9 bytes of "<p>before", the NUL and 10 more bytes.
    const std::string html("From: a@example.org\nContent-Type: text/html\n\n<p>before\0after</p>\n", 65);
    const struct {
        const std::string* bytes;
        bool html;
        const wchar_t* kept;
    } cases[] = {{&qp, false, L"LinkId=00000\r\nDiagnostic information for administrators"},
                 {&qp, true, L"LinkId=00000\r\nDiagnostic information for administrators"},
                 {&html, false, L"beforeafter"},
                 {&html, true, L"<p>beforeafter</p>"}};
    for (const auto& c : cases) {
        // There are three ways in. "file" passes no decoded message, so the writer reads the file
        // itself, and "worker" decodes the bytes ahead into a DecodedMessage. "parser process"
        // encodes the answer for the whole byte range with SaveAnswerOf and decodes it back into a
        // Plain.
        for (const char* route : {"file", "worker", "parser process"}) {
            SCOPED_TRACE(WideToUtf8(c.kept) + (c.html ? " / HTML choice / " : " / text choice / ") + route);
            orvtest::WriteFile(message, *c.bytes);
            std::optional<DecodedMessage> decoded;
            if (route == std::string("worker")) {
                decoded.emplace(std::make_shared<const std::string>(*c.bytes), c.html);
            } else if (route == std::string("parser process")) {
                ReadOnlyFile file;
                ASSERT_TRUE(file.Open(message));
                std::optional<DecodedMessage::Plain> plain;
                ASSERT_TRUE(parsewire::DecodeSaveAnswer(
                    parsewire::SaveAnswerOf(file, {0, c.bytes->size()}, c.html, false), c.html, false, plain));
                ASSERT_TRUE(plain);
                decoded.emplace(std::move(*plain));
            }
            // The last argument is null on the file route, so only the other two routes hand the
            // writer a decoded message.
            EXPECT_EQ(WriteMemoDocument(
                          db, folder, message, L"Inbox.mbox", 1, 1, false, attachments, {}, c.html,
                          [this](const std::wstring& line) { log.push_back(line); }, decoded ? &*decoded : nullptr),
                      MemoResult::kSaved);
            const LNItem body = ItemsOfLast().back();
            ASSERT_EQ(body.GetName().GetUtf8(), "Body");
            // A text Body must be one entry containing the kept text. A raw Body must contain it
            // as UTF-16LE with no zero code unit, checked at even offsets because units start
            // there.
            if (body.GetType() == LNITEMTYPE_TEXT) {
                ASSERT_EQ(LNText(body).GetCount(), 1);
                EXPECT_NE(TextOf(body).find(c.kept), std::wstring::npos) << WideToUtf8(TextOf(body));
            } else {
                const std::string value = body.GetValue();
                EXPECT_NE(value.find(ToUtf16Le(c.kept)), std::string::npos);
                for (size_t i = 0; i + 1 < value.size(); i += 2)
                    ASSERT_FALSE(value[i] == 0 && value[i + 1] == 0) << "a NUL at " << i;
            }
        }
    }
}

// PostedDate takes the received time when it is non-zero and the sent time otherwise, both as
// automation dates.
TEST_F(MemoWriterTest, PostedDateFollowsTheMessageDate) {
    Write("From: a@example.org\nDate: Tue, 05 Mar 2024 09:07:02 +0000\n\nx\n");
    std::vector<LNItem> items = ItemsOfLast();
    ASSERT_EQ(Names(items)[2], "PostedDate");
    // The file is written again because the writer deleted it, and Read needs it to get the times.
    const Reading r = [&] {
        orvtest::WriteFile(message, "From: a@example.org\nDate: Tue, 05 Mar 2024 09:07:02 +0000\n\nx\n");
        return Read(message);
    }();
    LNDatetime expected;
    ASSERT_TRUE(OleDateToDatetime(r.received != 0.0 ? r.received : r.sent, &expected));
    EXPECT_EQ(LNDatetimes(items[2])[0].GetText(), expected.GetText());
    EXPECT_EQ(expected.GetText(), "2024-03-05 09:07:02.00") << "TZ=UTC";
}

// Automation dates count days from 1899-12-30, and the fraction is the time of day. -1.25 is day
// -1 plus a quarter day, 06:00 on 1899-12-29, and 1.9999999 lies about 0.0086 s before midnight,
// so it rounds into 1900-01-01 00:00. 36526.5 is noon on 2000-01-01; NaN and dates far outside the
// calendar give false.
TEST(MemoDates, AutomationDatesSplitIntoCalendarFields) {
    struct Case {
        double date;
        const char* text; // nullptr: no date
    } cases[] = {{0.0, "1899-12-30 00:00:00.00"},
                 {45356.37988425926, "2024-03-05 09:07:02.00"},
                 {-1.25, "1899-12-29 06:00:00.00"},
                 {1.9999999, "1900-01-01 00:00:00.00"},
                 {36526.5, "2000-01-01 12:00:00.00"},
                 {std::nan(""), nullptr},
                 {3e6, nullptr},
                 {-700000.0, nullptr}};
    for (const Case& c : cases) {
        LNDatetime d;
        const bool ok = OleDateToDatetime(c.date, &d);
        EXPECT_EQ(ok, c.text != nullptr) << c.date;
        // The text is compared only when the conversion succeeds and a date is expected, so a case
        // that wrongly succeeds is reported once, by the check above.
        if (ok && c.text) {
            EXPECT_EQ(d.GetText(), c.text) << c.date;
        }
    }
}

// The references cover leading dashes, backslash separators, empty and dash-only names, paths
// leaving the folder, an absolute path, a link out of it, a missing file and a folder. The last is
// a name whose bytes are read as Windows-1252. Four are attached: a.txt, sub/b.txt, a.txt again
// through sub\.., and the last one.
TEST_F(MemoWriterTest, ImmReferencesAttachOnlyFilesInsideTheAttachmentsFolder) {
    fs::create_directories(attachments + "sub");
    orvtest::WriteFile(attachments + "a.txt", "alpha");
    orvtest::WriteFile(attachments + "sub/b.txt", "beta");
    orvtest::WriteFile(dir.file("secret.txt"), "secret");
    // A link inside the folder that leads to a file outside it; nothing of it is attached.
    ASSERT_EQ(symlink(dir.file("secret.txt").c_str(), (attachments + "link.txt").c_str()), 0);
    const std::vector<std::wstring> refs = {L"----------a.txt",
                                            L"sub\\b.txt",
                                            L"",
                                            L"---",
                                            L"../secret.txt",
                                            L"..\\secret.txt",
                                            Utf8ToWide(dir.file("secret.txt")),
                                            L"link.txt",
                                            L"missing.txt",
                                            L"sub",
                                            L"-sub\\..\\a.txt",
                                            Cp1252ToWide("\xe2\x80\xaegpj.exe", 10)};
    // The file is named with the 10 bytes that Cp1252ToWide read for the last reference, so
    // mapping that reference back to bytes finds it. The stored name loses the first three bytes
    // and becomes gpj.exe.
    orvtest::WriteFile(attachments + "\xe2\x80\xaegpj.exe", "MZ");
    Write("From: a@example.org\nSubject: imm\n\nbody\n", false, 1, 1, true, refs);
    // Stored under safe names, each of its own.
    EXPECT_EQ(AttachmentsOfLast(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"a.txt", "alpha"}, {"b.txt", "beta"}, {"a (2).txt", "alpha"}, {"gpj.exe", "MZ"}}));
    // Only the saving line appears: references that do not resolve are passed over without a log
    // line of their own.
    ASSERT_EQ(log.size(), 1u);
}

// IMM attachment files whose names are not UTF-8 (Latin-1 names of an old
// mailbox) are stored under the names the reader reads from the references:
// each byte as Windows-1252. Names that are UTF-8 stay as they are. Python's
// sqlite3 module, which refuses text that is not UTF-8, reads them back.
TEST_F(MemoWriterTest, ImmAttachmentNamesAreStoredAsUtf8) {
    fs::create_directories(attachments);
    // This Latin-1 name's 10 bytes are not valid UTF-8; the next file's name is already UTF-8.
    orvtest::WriteFile(attachments + "r\xe9sum\xe9.txt", "latin");
    orvtest::WriteFile(attachments + "na\xc3\xafve.txt", "utf8");
    // Both references are the file names' bytes read as Windows-1252, the form in which the reader
    // makes them from a mailbox.
    const std::vector<std::wstring> refs = {Cp1252ToWide("r\xe9sum\xe9.txt", 10), Cp1252ToWide("na\xc3\xafve.txt", 10)};
    Write("From: a@example.org\nSubject: imm\n\nbody\n", false, 1, 1, true, refs);
    EXPECT_EQ(AttachmentsOfLast(), (std::vector<std::pair<std::string, std::string>>{
                                       {"r\xc3\xa9sum\xc3\xa9.txt", "latin"}, {"na\xc3\xafve.txt", "utf8"}}));
    // Closes the database so its file is complete before another process reads it.
    ASSERT_EQ(db.Close(), LNNOERROR);
    // Output.nsf is read as an SQLite file. PYTHONIOENCODING makes the printed names UTF-8, and
    // 2>&1 puts any Python error into names, where the comparison below shows it.
    const std::string names = orvtest::CommandOutput(
        "PYTHONIOENCODING=utf-8 python3 -c \"import sqlite3, sys\n"
        "for (name,) in sqlite3.connect(sys.argv[1]).execute('SELECT name FROM attachments ORDER BY id'):\n"
        "    print(name)\" '" +
        dir.file("Output.nsf") + "' 2>&1");
    EXPECT_EQ(names, "r\xc3\xa9sum\xc3\xa9.txt\nna\xc3\xafve.txt\n");
}

// ResolveImmAttachment gives the canonical path of a reference that stays inside the folder, and
// an empty string otherwise. Leading dashes are dropped and backslashes and dots are read as path
// parts. A path that leaves the folder and comes back is still refused, as is an absolute one.
TEST(MemoImmReferences, ResolveInsideTheFolderOnly) {
    orvtest::TempDir dir;
    const std::string folder = dir.file("Attachments");
    fs::create_directories(folder + "/sub");
    orvtest::WriteFile(folder + "/x\xe9.bin", "latin");
    orvtest::WriteFile(folder + "/sub/y.bin", "y");
    struct Case {
        std::wstring ref;
        std::string expected;                   // relative to the folder; "" = skipped
    } cases[] = {{L"x\u00e9.bin", "x\xe9.bin"}, // the reference's bytes name the file
                 {L"--sub/y.bin", "sub/y.bin"},
                 {L"sub\\.\\y.bin", "sub/y.bin"},
                 {L"sub\\..\\..\\Attachments\\sub\\y.bin", ""},
                 {L"/sub/y.bin", ""},
                 {L"-", ""},
                 {L"sub", "sub"}};
    // Results are compared against the canonical folder, so links within the temporary path do not
    // make the strings differ.
    const std::string real = fs::canonical(folder).string();
    for (const Case& c : cases) {
        const std::string got = ResolveImmAttachment(folder + "/", c.ref);
        EXPECT_EQ(got, c.expected.empty() ? "" : real + "/" + c.expected) << WideToUtf8(c.ref);
    }
}

// MBOX attachments are the decoded parts of the message itself, compared byte for byte with
// decoded copies kept in the test data.
TEST_F(MemoWriterTest, MboxAttachmentsComeFromTheMessageWithSafeNames) {
    const std::string base = orvtest::TestData("mime4j/mimetools-testmsgs") + "/";
    fs::copy_file(base + "multi-2gifs.msg", message);
    Run();
    EXPECT_EQ(AttachmentsOfLast(), (std::vector<std::pair<std::string, std::string>>{
                                       {"3d-compress.gif", orvtest::ReadFile(base + "multi-2gifs_decoded_1_2.bin")},
                                       {"3d-eye.gif", orvtest::ReadFile(base + "multi-2gifs_decoded_1_3.bin")}}));

    // A name with a folder part lands in the private temporary folder under
    // its last part; a part without a name is attached under a made one.
    const std::string name = Unique("escape") + ".txt";
    Write("From: a@example.org\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
          "--b\nContent-Type: text/plain\n\nhello\n"
          "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"../../" +
          name +
          "\"\n\nfirst\n"
          "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment\n\nnameless\n--b--\n");
    auto atts = AttachmentsOfLast();
    ASSERT_EQ(atts.size(), 2u);
    // The "../../" folder part is dropped, leaving only the last part of the name.
    EXPECT_EQ(atts[0].first, name);
    // The nameless part is the message's third part, counting the text part, so it is named Part
    // 3.bin.
    EXPECT_EQ(atts[1], std::make_pair(std::string("Part 3.bin"), std::string("nameless")));
    EXPECT_TRUE(SavedFiles(name).empty()) << "the file goes with its message";
    // Nothing is written two folders above the temporary folder, where the "../../" of the name
    // would lead.
    EXPECT_FALSE(orvtest::FileExists(fs::path(SystemTempPath()).parent_path().parent_path().string() + "/" + name));
}

// Every part of a message is in its document: the body, or an attachment
// (named or not, attached messages whole), in both body choices; nothing
// is lost without a log line.
TEST_F(MemoWriterTest, EveryPartOfAMessageIsKeptInItsDocument) {
    // Every fixture runs under both choices. PartsFixtures gives each file with its expected
    // attachment names and the start of its text body.
    for (bool html : {false, true}) {
        for (const orvtest::PartsFixture& c : orvtest::PartsFixtures()) {
            SCOPED_TRACE(std::string(c.file) + (html ? " HTML body" : " text body"));
            fs::copy_file(orvtest::TestData(c.file), message, fs::copy_options::overwrite_existing);
            Run(html);
            std::vector<std::string> names;
            for (const auto& a : AttachmentsOfLast())
                names.push_back(a.first);
            EXPECT_EQ(names, c.names);
            std::vector<LNItem> items = ItemsOfLast();
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(items.back().GetName().GetUtf8(), "Body");
            if (!html) {
                // rfind at position 0 returns 0 only when the text starts with textStart.
                EXPECT_EQ(WideToUtf8(TextOf(items.back())).rfind(c.textStart, 0), 0u)
                    << WideToUtf8(TextOf(items.back()));
            }
            // Exactly one log line per message, since any part left out would add a line of its
            // own. The log is cleared so the next message is counted alone.
            ASSERT_EQ(log.size(), 1u) << WideToUtf8(log.back());
            log.clear();
        }
    }
    // The message a bounce returns is stored as its bytes stand.
    fs::copy_file(orvtest::TestData("parts/bounce.eml"), message, fs::copy_options::overwrite_existing);
    Run();
    const auto atts = AttachmentsOfLast();
    ASSERT_EQ(atts.size(), 2u);
    const std::string bytes = orvtest::ReadFile(orvtest::TestData("parts/bounce.eml"));
    const size_t from = bytes.find("From: Ann");
    // The attached message is stored from its From: line up to the line break before the closing
    // boundary --R1--, that line break excluded.
    EXPECT_EQ(atts[1].second, bytes.substr(from, bytes.find("\n--R1--") - from));
}

// The images a HTML body shows are kept in the document beside the
// attachments, in both body choices: under their own name, or one made
// from their Content-ID and type; two parts of one Content-ID both stay,
// under names of their own.
TEST_F(MemoWriterTest, InlineImagesAreAttachedInBothBodyChoices) {
    // Two parts with the same Content-ID get the name made from it; the second has " (2)" before
    // the extension.
    const std::vector<std::pair<std::string, std::string>> expected = {{"doc.pdf", "%PDF-1.4 small"},
                                                                       {"logo.png", "PNG-logo"},
                                                                       {"dot@example.org.gif", "GIF-dot-1"},
                                                                       {"dot@example.org (2).gif", "GIF-dot-2"}};
    for (bool html : {false, true}) {
        SCOPED_TRACE(html ? "HTML body" : "text body");
        Write(orvtest::InlineImagesMessage(true), html);
        EXPECT_EQ(AttachmentsOfLast(), expected);
        ASSERT_EQ(log.size(), 1u) << WideToUtf8(log[0]);
        log.clear();
    }
    // The HTML body keeps its cid: links; they name parts that are stored.
    std::vector<LNItem> items = ItemsOfLast();
    ASSERT_EQ(items.back().GetName().GetUtf8(), "Body");
    EXPECT_NE(items.back().GetValue().find(ToUtf16Le(L"cid:dot@example.org")), std::string::npos);
}

// Names are made from Content-IDs. Angle brackets are removed, and slashes, backslashes, spaces,
// colons and non-ASCII letters become '_'. An extension from the image type is added unless the id
// already ends in one, as photo.JPG keeps its own; types without one add nothing. An empty or ".."
// id gives "inline" with the extension.
TEST(MemoAttachmentNames, InlinePartsWithoutANameAreNamedAfterTheirContentId) {
    struct Case {
        std::wstring id, type;
        std::string expected;
    } cases[] = {{L"image001.png@01D5A3B2.C0FFEE00", L"image/png", "image001.png@01D5A3B2.C0FFEE00.png"},
                 {L"logo@example.org", L"image/jpeg", "logo@example.org.jpg"},
                 {L"photo.JPG", L"image/jpeg", "photo.JPG"},
                 {L"<part1.abc@x>", L"image/gif", "part1.abc@x.gif"},
                 {L"../../etc/passwd", L"image/png", ".._.._etc_passwd.png"},
                 {L"a b/c\\d:e", L"image/heic", "a_b_c_d_e.heic"},
                 {L"x", L"application/vnd.ms-excel", "x"},
                 {L"x", L"", "x"},
                 {L"", L"image/png", "inline.png"},
                 {L"..", L"image/png", "inline.png"},
                 {L"\u00e9t\u00e9", L"image/png", "_t_.png"}};
    for (const Case& c : cases)
        EXPECT_EQ(InlinePartFileName(c.id, c.type), c.expected) << WideToUtf8(c.id);
    // A 400-character id is cut to kMaxAttachmentNameBytes.
    EXPECT_EQ(InlinePartFileName(std::wstring(400, L'a'), L"image/png").size(), kMaxAttachmentNameBytes);
}

// SafeAttachmentFileName keeps the last part of a path, drops control and invisible format
// characters, and stops at a NUL. It returns empty when nothing, "." or ".." is left.
TEST(MemoAttachmentNames, ReducedToASafeFileName) {
    struct Case {
        std::wstring name;
        std::string expected;
    } cases[] = {
        {L"report.pdf", "report.pdf"},
        {L"../../etc/passwd", "passwd"},
        {L"C:\\Users\\ann\\evil.exe", "evil.exe"},
        {L"..", ""},
        {L".", ""},
        {L"", ""},
        {L"folder/", ""},
        {L"a\x01"
         L"b\x7f\x9b.txt",
         "ab.txt"},
        {L"\x01\x02", ""},
        {std::wstring(L"name\0.exe", 9), "name"},
        {L"Gr\u00fc\u00dfe.txt", "Gr\xc3\xbc\xc3\x9f"
                                 "e.txt"},
        // Invisible format characters: bidirectional marks, embeddings,
        // overrides and isolates, zero-width spaces, word joiners, a
        // byte-order mark, tags.
        {L"\u202egpj.exe", "gpj.exe"},
        {L"a\u200eb\u200fc\u202ad\u202be\u202cf\u202dg\u2066h\u2067i\u2068j\u2069k\u061cl.txt", "abcdefghijkl.txt"},
        {L"in\u200bvoice\u2060\ufeff\u00ad.pdf\U000e0041", "invoice.pdf"},
        {L"\u202e\u2066", ""},
        // A joiner between two letters of a script that spells with it
        // stays; anywhere else it goes.
        {L"\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.txt",
         "\u0645\u06cc\u200c\u062e\u0648\u0627\u0647\u0645.txt"},
        {L"\u0915\u094d\u200d\u0937.txt", "\u0915\u094d\u200d\u0937.txt"},
        {L"pay\u200dpal.exe", "paypal.exe"},
        {L"\u200cx.txt\u200d", "x.txt"},
        {L"\u0645\u200ca.txt", "\u0645a.txt"}};
    for (const Case& c : cases)
        EXPECT_EQ(SafeAttachmentFileName(c.name), c.expected) << WideToUtf8(c.name);

    // 300 x and ".pdf" are cut to kMaxAttachmentNameBytes with the extension kept at the end. The
    // case below fixes that length at 200 bytes, so this name keeps 196 x.
    const std::string longName = SafeAttachmentFileName(std::wstring(300, L'x') + L".pdf");
    EXPECT_EQ(longName.size(), kMaxAttachmentNameBytes);
    EXPECT_EQ(longName.substr(longName.size() - 4), ".pdf");
    // 150 é are 300 UTF-8 bytes; the cut keeps 100 of them, exactly 200 bytes, without splitting a
    // two-byte character.
    const std::string wide = SafeAttachmentFileName(std::wstring(150, L'\u00e9'));
    EXPECT_EQ(wide.size(), kMaxAttachmentNameBytes);
    EXPECT_EQ(Utf8ToWide(wide), std::wstring(100, L'\u00e9')) << "cut between characters";
}

TEST_F(MemoWriterTest, AnAttachmentThatCannotBeSavedIsLeftOutWithALogLine) {
    // The third attachment is larger than a file may grow while the message
    // is written: its save fails, the others and the document stay.
    std::string bytes =
        "From: a@example.org\nSubject: three\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n"
        "--b\nContent-Type: text/plain\n\nhello\n";
    for (const std::string n : {"first.txt", "second.txt"})
        bytes += "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"" + n +
                 "\"\n\ncontent of " + n + "\n";
    bytes += "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
             "Content-Disposition: attachment; filename=\"third.bin\"\n\n" +
             Base64(std::string(3 << 20, 'x'));
    bytes += "--b--\n";
    orvtest::WriteFile(message, bytes);
    {
        // The limit lives only in this block, so the checks and later writes run without it.
        FileSizeLimit limit(1 << 20);
        Run(false, 2, 5);
    }
    ASSERT_EQ(Filed().size(), 1u);
    EXPECT_EQ(AttachmentsOfLast(),
              (std::vector<std::pair<std::string, std::string>>{{"first.txt", "content of first.txt"},
                                                                {"second.txt", "content of second.txt"}}));
    EXPECT_EQ(Names(ItemsOfLast()),
              (std::vector<std::string>{"Form", "From", "Subject", "PostedDate", "Type", "Body"}));
    // The failure line comes first, then the saving line, both for message 2 of 5; the reason in
    // parentheses holds the system's error text.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].rfind(L"Message 2/5 of Inbox.mbox: the attachment third.bin could not be saved (", 0), 0u)
        << WideToUtf8(log[0]);
    EXPECT_NE(log[0].find(L"File too large"), std::wstring::npos) << WideToUtf8(log[0]);
    const std::wstring tail = L"); the document is saved without it.";
    EXPECT_EQ(log[0].substr(log[0].size() - tail.size()), tail);
    EXPECT_EQ(log[1], L"Inbox.mbox\\three[a@example.org][2/5]  is saving....");
    EXPECT_FALSE(orvtest::FileExists(message));
    EXPECT_TRUE(SavedFiles("third.bin").empty()) << "no part-written file is left";

    // A message whose only attachment fails leaves no empty folder behind.
    auto folders = [] {
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(SystemTempPath()))
            n += e.is_directory() && e.path().filename().string().rfind("attachments-", 0) == 0;
        return n;
    };
    const size_t before = folders();
    // A message whose single part is the attachment: the part fails under the limit, yet the
    // document is still filed, making two.
    orvtest::WriteFile(message, "From: a@example.org\nSubject: one\nMIME-Version: 1.0\n"
                                "Content-Type: application/octet-stream; name=\"big.bin\"\n"
                                "Content-Transfer-Encoding: base64\n\n" +
                                    Base64(std::string(3 << 20, 'y')));
    {
        FileSizeLimit limit(1 << 20);
        Run(false, 3, 5);
    }
    EXPECT_EQ(Filed().size(), 2u);
    // The third log entry is this message's failure line; the fourth is its saving line.
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[2].rfind(L"Message 3/5 of Inbox.mbox: the attachment big.bin could not be saved (", 0), 0u);
    EXPECT_EQ(folders(), before);
}

// Attachment names that are the program's own names in the private
// temporary folder, names of a file or link planted there, and one name
// twice: every attachment is saved in a folder of its message that goes
// with it; the program's files and the planted link's target stay as they
// were.
TEST_F(MemoWriterTest, AttachmentNamesNeverMeetTheProgramsOwnFiles) {
    // Covers names an attachment could share with the program: its work folder, the message file
    // (moved into the temporary folder itself), a planted link to a file outside, and one name
    // given twice.
    const std::string temp = SystemTempPath();
    const std::string work = TheApp().GetTempFolder(); // <temp>/OrvanMBOXTmp/
    // A file in the program's work folder whose content must stay unchanged.
    orvtest::WriteFile(work + "Tmp1A2B.eml", "a listed copy");
    orvtest::WriteFile(dir.file("victim"), "keep");
    // Removes any link left by an earlier run before planting a new one.
    unlink((temp + "planted.txt").c_str());
    ASSERT_EQ(symlink(dir.file("victim").c_str(), (temp + "planted.txt").c_str()), 0);
    // The message file now lies directly in the temporary folder, where an attachment named
    // temp1.eml would meet it.
    message = temp + "temp1.eml";

    const char* names[] = {"OrvanMBOXTmp", "temp1.eml", "planted.txt", "twice.txt", "twice.txt"};
    std::string bytes = "From: a@example.org\nSubject: names\nMIME-Version: 1.0\n"
                        "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhello\n";
    std::vector<std::pair<std::string, std::string>> expected;
    for (size_t i = 0; i < sizeof names / sizeof *names; ++i) {
        const std::string content = "content " + std::to_string(i);
        bytes +=
            std::string("--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"") +
            names[i] + "\"\n\n" + content + "\n";
        // The second twice.txt is stored as "twice (2).txt".
        expected.emplace_back(i == 4 ? "twice (2).txt" : names[i], content); // a document's names differ
    }
    bytes += "--b--\n";
    Write(bytes);

    ASSERT_EQ(Filed().size(), 1u);
    EXPECT_EQ(AttachmentsOfLast(), expected);
    ASSERT_EQ(log.size(), 1u) << WideToUtf8(log[0]);
    EXPECT_EQ(orvtest::ReadFile(work + "Tmp1A2B.eml"), "a listed copy");
    EXPECT_EQ(orvtest::ReadFile(dir.file("victim")), "keep");
    struct stat st {};
    // lstat rather than stat, so the check sees that planted.txt is still the link itself, not its
    // target.
    ASSERT_EQ(lstat((temp + "planted.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_FALSE(orvtest::FileExists(message)) << "the message file is deleted as usual";
    // Once the message is done, no attachment name remains as a regular file anywhere under the
    // temporary folder.
    for (const auto& saved : expected)
        EXPECT_TRUE(SavedFiles(saved.first).empty()) << saved.first;
    // The temporary folder is shared by the whole process, so the link is removed before later
    // tests.
    unlink((temp + "planted.txt").c_str());
}

// The files of a message's attachments are private mail: once its document
// is saved, or its save failed (one attachment, or the whole message), the
// private temporary folder holds none of them.
TEST_F(MemoWriterTest, NoAttachmentFileOutlivesItsMessage) {
    // symlink_status keeps a link to a folder from being taken for a folder: such a link is listed
    // as left over.
    auto left = [] { // what is in the attachment folders but folders
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(SystemTempPath()))
            if (e.path().string().find("/attachments-") != std::string::npos &&
                !fs::is_directory(fs::symlink_status(e.path())))
                out.push_back(e.path().string());
        return out;
    };
    auto part = [](const std::string& name, const std::string& content) {
        return "--b\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
               "Content-Disposition: attachment; filename=\"" +
               name + "\"\n\n" + Base64(content);
    };
    const std::string head = "From: a@example.org\nSubject: s\nMIME-Version: 1.0\n"
                             "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nhi\n";
    // A message with two parts under the same file name.
    const std::string two = head + part("a.pdf", "first") + part("a.pdf", "second") + "--b--\n";

    // Saved: both files (the second in a folder inside the first) go.
    Write(two);
    ASSERT_EQ(AttachmentsOfLast().size(), 2u);
    EXPECT_EQ(left(), std::vector<std::string>{});

    // One attachment cannot be saved whole: the document is saved without
    // it, and neither it nor the others stay.
    orvtest::WriteFile(message, head + part("a.pdf", "small") + part("big.bin", std::string(3 << 20, 'x')) + "--b--\n");
    {
        FileSizeLimit limit(1 << 20);
        Run();
    }
    EXPECT_EQ(AttachmentsOfLast().size(), 1u);
    EXPECT_EQ(left(), std::vector<std::string>{});

    // The message fails once its attachments are saved (its log line cannot
    // be written): no document, and no file.
    const size_t filed = Filed().size();
    orvtest::WriteFile(message, two);
    // The log callback throws on the saving line. The writer must return kNotSaved rather than let
    // the exception out of the call.
    EXPECT_EQ(WriteMemoDocument(db, folder, message, L"Inbox.mbox", 1, 1, false, attachments, {}, false,
                                [](const std::wstring& line) {
                                    if (line.find(L"is saving") != std::wstring::npos)
                                        throw std::runtime_error("the log is gone");
                                }),
              MemoResult::kNotSaved);
    EXPECT_EQ(Filed().size(), filed);
    EXPECT_EQ(left(), std::vector<std::string>{});

    // The emptied folder that waits for the next message goes when the
    // save's folder ends.
    RemoveSpareAttachmentFolder();
    // Once the spare folder is removed, no attachments- entry is left in the temporary folder.
    for (const auto& e : fs::directory_iterator(SystemTempPath()))
        EXPECT_NE(e.path().filename().string().rfind("attachments-", 0), 0u) << e.path();
}

// A message too large for the memory the process may still take is left
// out with a log line that names it; the messages after it are saved.
// (Run in a child process, whose address space is limited.)
TEST(MemoWriterMemory, AMessageThatCannotBeHeldIsNamedInTheLogAndTheSaveGoesOn) {
    if (ORV_ADDRESS_SANITIZER)
        GTEST_SKIP() << "AddressSanitizer's shadow memory takes terabytes of address space: it cannot be limited";
    orvtest::TempDir dir;
    const std::string report = dir.file("report");
    // The child takes the address space limit and the 48 MiB message, and the parent only reads
    // its report. Ending with _exit keeps the child from running exit handlers and test framework
    // teardown copied from the parent.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        mallopt(M_ARENA_MAX, 1); // every thread in one arena: no arena reserves address space of its own
        // Stays -1 if the folder cannot be listed, which the parent then sees in the report.
        int documents = -1;
        std::vector<std::wstring> log;
        {
            LNNotesSession session;
            LNDatabase db;
            LNViewFolder folder;
            LNCreateDatabaseOptions options;
            options.SetCopyDesignOnly(1);
            if (CreateMailTemplate(dir.file("sample.nsf")) != LNNOERROR ||
                session.CreateDatabaseCopyOrReplica(dir.file("sample.nsf"), "", dir.file("Output.nsf"), "", options,
                                                    &db, 0) != LNNOERROR ||
                db.Open() != LNNOERROR || db.CreateFolder("Inbox.mbox", &folder) != LNNOERROR)
                _exit(2);
            const std::string file = dir.file("temp1.eml");
            // Each message is written with an empty attachments folder and a count of 3.
            auto write = [&](int64_t number) {
                WriteMemoDocument(db, folder, file, L"Inbox.mbox", number, 3, false, "", {}, false,
                                  [&log](const std::wstring& line) { log.push_back(line); });
            };
            orvtest::WriteFile(file, "From: a@example.org\nSubject: first\n\nsmall\n");
            write(1);
            orvtest::WriteFile(file, "From: b@example.org\nSubject: big\nContent-Type: text/plain\n\n" +
                                         std::string(48 << 20, 'x') + "\n");
            // Keeps the old limit so it can be restored before the documents are listed.
            struct rlimit old {};
            getrlimit(RLIMIT_AS, &old);
            struct rlimit limited = old;
            // The limit is 24 MiB above what AddressSpaceBytes reports, half the size of the 48
            // MiB body. Message 2 cannot be held, while the small ones can.
            limited.rlim_cur = orvtest::AddressSpaceBytes() + (24 << 20);
            setrlimit(RLIMIT_AS, &limited);
            write(2);
            orvtest::WriteFile(file, "From: c@example.org\nSubject: third\n\nsmall\n");
            write(3);
            setrlimit(RLIMIT_AS, &old);
            std::vector<LNDocument> filed;
            if (folder.GetDocuments(&filed) == LNNOERROR)
                documents = static_cast<int>(filed.size());
            // Closed inside the block, before the session goes out of scope.
            db.Close();
        }
        // The report holds the document count and then every log line, one per line, in order.
        std::string text = "documents=" + std::to_string(documents) + "\n";
        for (const std::wstring& line : log)
            text += WideToUtf8(line) + "\n";
        orvtest::WriteFile(report, text);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Two documents, for messages 1 and 3, with a line naming message 2 between their saving
    // lines.
    EXPECT_EQ(orvtest::ReadFile(report),
              "documents=2\n"
              "Inbox.mbox\\first[a@example.org][1/3]  is saving....\n"
              "Message 2/3 of Inbox.mbox could not be saved (it is too large to be held in memory); the save goes on "
              "without it.\n"
              "Inbox.mbox\\third[c@example.org][3/3]  is saving....\n");
}

// No message file is written, and SetUp makes none, so reading it fails and the log names message
// 3 of 9.
TEST_F(MemoWriterTest, AMessageFileThatCannotBeReadIsSkippedWithALogLineNamingIt) {
    Run(false, 3, 9);
    EXPECT_TRUE(Filed().empty());
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind(L"Message 3/9 of Inbox.mbox could not be saved (", 0), 0u) << WideToUtf8(log[0]);
}

} // namespace

namespace {

// What the database does not take is named, each with a line of its own:
// a document it refuses, a filing it refuses, an IMM attachment it refuses
// (the document is then saved without it).
TEST_F(MemoWriterTest, WhatTheDatabaseRefusesIsNamedInTheLog) {
    // Creates the attachments folder the IMM references below are resolved in.
    fs::create_directories(attachments);
    const std::string huge = attachments + "huge.bin";
    orvtest::WriteFile(huge, "");
    // 1100 << 20 is 1,153,433,600 bytes, set by truncate without writing any data.
    ASSERT_EQ(truncate(huge.c_str(), off_t(1100) << 20), 0); // sparse: more than a value may hold
    orvtest::WriteFile(attachments + "small.txt", "small");

    // A second database from the same template, whose folder the writer is asked to file into.
    LNDatabase other; // a folder of another database
    LNViewFolder foreign;
    LNCreateDatabaseOptions options;
    options.SetCopyDesignOnly(1);
    ASSERT_EQ(
        session.CreateDatabaseCopyOrReplica(dir.file("sample.nsf"), "", dir.file("Other.nsf"), "", options, &other, 0),
        LNNOERROR);
    ASSERT_EQ(other.Open(), LNNOERROR);
    ASSERT_EQ(other.CreateFolder("Elsewhere", &foreign), LNNOERROR);

    // The cases run in order and share the database. The first saves a document, the second saves
    // into db but files into the other database's folder, and the third closes db first. Each
    // leaves one document in Inbox.mbox.
    struct Case {
        const char* name;
        std::function<MemoResult()> write;
        MemoResult result;
        std::wstring line;
        size_t filed;
    } cases[] = {
        {"an IMM attachment refused",
         [&] {
             return Run(false, 1, 3, true, {L"huge.bin", L"small.txt"});
         },
         MemoResult::kSaved,
         L"Message 1/3 of Inbox.mbox: the attachment huge.bin could not be saved (the database refused it: read or "
         L"write failed); the document is saved without it.",
         1},
        {"filing refused",
         [&] {
             return WriteMemoDocument(db, foreign, message, L"Inbox.mbox", 2, 3, false, "", {}, false,
                                      [this](const std::wstring& line) { log.push_back(line); });
         },
         MemoResult::kNotFiled,
         L"Message 2/3 of Inbox.mbox (Hello) could not be filed in its folder (the database refused it: note of "
         L"another database); the save goes on without it.",
         1},
        {"document refused",
         [&] {
             db.Close();
             return Run(false, 3, 3);
         },
         MemoResult::kNotSaved,
         L"Message 3/3 of Inbox.mbox (Hello) could not be saved (the database refused it: database not open); the "
         L"save goes on without it.",
         1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The writer deletes the message file, so each case writes it again.
        orvtest::WriteFile(message, "From: a@example.org\nSubject: Hello\n\nbody\n");
        log.clear();
        EXPECT_EQ(c.write(), c.result);
        // The expected line is looked for anywhere in the log, since the saving line may come with
        // it.
        EXPECT_NE(std::find(log.begin(), log.end(), c.line), log.end()) << WideToUtf8(log.empty() ? L"" : log[0]);
        // Reopened after every case, because the third case closed it.
        ASSERT_EQ(db.Open(), LNNOERROR);
        EXPECT_EQ(Filed().size(), c.filed);
    }
    // The folder's last document is the first case's, holding small.txt but not the refused
    // huge.bin.
    EXPECT_EQ(AttachmentsOfLast(), (std::vector<std::pair<std::string, std::string>>{{"small.txt", "small"}}));
    other.Close();
}

} // namespace
