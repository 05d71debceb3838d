/*
 * Tests reading a message's summary (Subject, To, From, a date text and an attachment mark) from
 * an .eml file, from a real sample, and field by field from a message object made to fail at a
 * chosen step. Summarize writes the bytes to one file in a temporary folder and reads them into a
 * summary whose subject is preset, so a value left over from before would show. Case tables drive
 * the choice of date, the attachment mark for mbox and IMM messages, and the text of automation
 * dates at and past the ends of their range.
 */
#include "inspect/MessageSummary.h"
#include "platform/sys/ByteText.h"
#include "support/InlineImagesMessage.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvtest::TempDir;
using orvtest::TestData;
using orvtest::WriteFile;

namespace {

// Converts wide results to UTF-8 so they compare with narrow literals such as "Grüße".
std::string U8(const std::wstring& text) { return WideToUtf8(text); }

// A multipart message with a text part and a pdf part. Its Received time (10:52:37 +0200) differs
// from its Date (09:00:00 +0200), so the expected date shows which of the two was used.
const std::string kMessage = "Received: from mx by host; Tue, 1 Jul 2003 10:52:37 +0200\r\n"
                             "From: Ann Example <ann@example.com>\r\n"
                             "To: Bob <bob@example.com>, carol@example.com\r\n"
                             "Subject: =?iso-8859-1?Q?Gr=FC=DFe?=\r\n"
                             "Date: Tue, 1 Jul 2003 09:00:00 +0200\r\n"
                             "Content-Type: multipart/mixed; boundary=B\r\n\r\n"
                             "--B\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
                             "--B\r\nContent-Type: application/pdf; name=a.pdf\r\n\r\nPDF\r\n--B--\r\n";

// Every call writes the same file name, so each case overwrites the last. The subject is set to
// "stale" first: an empty Subject in a later result shows that reading clears fields it does not
// find.
MessageSummary Summarize(const TempDir& dir, const std::string& bytes, bool isImm = false,
                         const std::vector<std::wstring>& refs = {}, int* result = nullptr) {
    std::string path = dir.file("Tmp1.eml");
    WriteFile(path, bytes);
    MessageSummary s;
    s.m_strSubject = L"stale";
    int r = ReadMessageSummary(path, isImm, refs, s);
    if (result)
        *result = r;
    return s;
}

} // namespace

// The plain message and its listing copy must give the same fields, so the extra leading line feed
// and "From " line must not be taken as header lines.
TEST(MessageSummary, FieldsOfAMessageAndOfItsListingCopy) {
    TempDir dir;
    // The listing's copies begin with the line feed of their boundary and the "From " line.
    for (const std::string& start :
         {std::string(), std::string("\nFrom ann@example.com Tue Jul  1 10:52:37 2003\r\n")}) {
        int result = -1;
        MessageSummary s = Summarize(dir, start + kMessage, false, {}, &result);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(U8(s.m_strSubject), "Grüße");
        EXPECT_EQ(U8(s.m_strTo), "Bob <bob@example.com>, carol@example.com");
        EXPECT_EQ(U8(s.m_strFrom), "Ann Example <ann@example.com>");
        // 10:52:37 at +0200 is 08:52:37 UTC. The Date header's 09:00 is not used because a
        // Received time is present.
        EXPECT_EQ(U8(s.m_strDate), "2003-07-01 08:52:37"); // the received time, in local time (UTC here)
        EXPECT_EQ(s.m_bHasAttachments, 1);
    }
}

TEST(MessageSummary, RealMessage) {
    MessageSummary s;
    EXPECT_EQ(ReadMessageSummary(TestData("hunny-mime-samples/m0017.txt"), false, {}, s), 0);
    EXPECT_EQ(U8(s.m_strSubject), "Test message from Microsoft Outlook 00");
    EXPECT_EQ(U8(s.m_strTo), "Joe Blow <jblow@example.com>");
    EXPECT_EQ(U8(s.m_strFrom), "Doug Sauder <doug@example.com>");
    EXPECT_EQ(U8(s.m_strDate), "2000-05-17 23:47:24");
    EXPECT_EQ(s.m_bHasAttachments, 1);
}

// The date falls back to Date when no Received line has a readable date. For example, 09:00 at
// -0130 is 09:00 + 1:30 = 10:30 UTC. With neither date readable the text is empty.
TEST(MessageSummary, DateIsTheReceivedTimeElseTheSentTime) {
    struct Case {
        const char* headers;
        const char* date;
    };
    const Case cases[] = {
        {"Received: by x; Mon, 2 Jun 2003 10:00:00 +0000\nDate: Sun, 1 Jun 2003 09:00:00 +0000\n",
         "2003-06-02 10:00:00"},
        {"Date: Sun, 1 Jun 2003 09:00:00 +0000\n", "2003-06-01 09:00:00"},
        {"Received: by x; not a date\nDate: Sun, 1 Jun 2003 09:00:00 +0000\n", "2003-06-01 09:00:00"},
        {"Received: by x (no date)\nDate: Sun, 1 Jun 2003 09:00:00 -0130\n", "2003-06-01 10:30:00"},
        {"Subject: undated\n", ""},
        {"Received: by x; garbage\nDate: garbage\n", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        MessageSummary s = Summarize(dir, std::string(c.headers) + "\nbody\n");
        EXPECT_EQ(U8(s.m_strDate), c.date);
    }
}

// For IMM the mark comes only from the number of references, so even one empty reference counts.
// For mbox the mark comes only from the MIME parts, and references are ignored.
TEST(MessageSummary, AttachmentMarkForMboxAndImm) {
    const std::string plain = "Subject: p\n\nno attachments\n";
    // A type without subtype is text/plain; of two Content-Type fields the first counts.
    const std::string typeless = "Subject: p\nContent-Type: text\n\nno attachments\n";
    const std::string twoTypes = "Subject: p\nContent-Type: text/plain\nContent-Type: image/gif\n\nno attachments\n";
    // The images a HTML body shows mark nothing; an attachment beside them does.
    const std::string inlineOnly = orvtest::InlineImagesMessage(false);
    const std::string inlineAndPdf = orvtest::InlineImagesMessage(true);
    struct Case {
        const std::string* message;
        bool isImm;
        std::vector<std::wstring> refs;
        int mark;
    };
    const Case cases[] = {
        {&kMessage, false, {}, 1},
        {&plain, false, {}, 0},
        {&plain, true, {L"----------[%ImFilePath%]----------C:\\mail\\Attachments\\a.pdf"}, 1},
        {&plain, true, {L""}, 1}, // one reference, even an empty one
        {&kMessage, true, {}, 0}, // MIME attachments do not count for IMM
        {&plain, false, {L"ignored.pdf"}, 0},
        {&typeless, false, {}, 0},
        {&twoTypes, false, {}, 0},
        {&inlineOnly, false, {}, 0},
        {&inlineAndPdf, false, {}, 1},
    };
    TempDir dir;
    for (const Case& c : cases) {
        MessageSummary s = Summarize(dir, *c.message, c.isImm, c.refs);
        EXPECT_EQ(s.m_bHasAttachments, c.mark) << "imm " << c.isImm << " refs " << c.refs.size();
    }
}

// A read that fails returns nonzero and clears every field, including values set before the call.
TEST(MessageSummary, UnreadableFileGivesAnEmptySummary) {
    TempDir dir;
    MessageSummary s;
    s.m_strTo = L"stale";
    s.m_bHasAttachments = 1;
    EXPECT_NE(ReadMessageSummary(dir.file("missing.eml"), true, {L"ref"}, s), 0);
    EXPECT_EQ(s.m_strTo, L"");
    EXPECT_EQ(s.m_strFrom, L"");
    EXPECT_EQ(s.m_strSubject, L"");
    EXPECT_EQ(s.m_strDate, L"");
    EXPECT_EQ(s.m_bHasAttachments, 0);
}

TEST(MessageSummary, MissingSubjectLeavesTheOtherFields) {
    TempDir dir;
    MessageSummary s =
        Summarize(dir, "From: a@example.com\nTo: b@example.com\nDate: Sun, 1 Jun 2003 09:00:00 +0000\n\nx\n");
    EXPECT_EQ(s.m_strSubject, L"");
    EXPECT_EQ(U8(s.m_strFrom), "a@example.com");
    EXPECT_EQ(U8(s.m_strTo), "b@example.com");
    EXPECT_EQ(U8(s.m_strDate), "2003-06-01 09:00:00");
}

namespace {

// A bound message that fails at one chosen step, the way the component
// layer fails: by raising, or (for the attachment collection) by a code.
class FailingMessage {
public:
    // The message is opened from a stream loaded with the file, so every step not chosen to fail
    // returns kMessage's real value.
    FailingMessage(const std::string& path, const std::string& failAt) : m_failAt(failAt) {
        m_stream.Open();
        m_stream.LoadFromFile(path);
        m_message.OpenObject(m_stream, L"_Stream");
    }
    std::wstring Subject() const {
        return Step("Subject", [&] { return m_message.Subject(); });
    }
    std::wstring To() const {
        return Step("To", [&] { return m_message.To(); });
    }
    std::wstring From() const {
        return Step("From", [&] { return m_message.From(); });
    }
    cdo::HRESULT Attachments(cdo::IBodyParts& parts) const {
        if (m_failAt == "Attachments")
            return cdo::E_FAIL;
        if (m_failAt == "Count")
            return cdo::S_OK; // an unfilled collection raises on Count
        return m_message.Attachments(parts);
    }
    // This step never fails. In the "SentOn" case the received time is found first, so SentOn is
    // never reached.
    cdo::HRESULT ReceivedTime(double& d) const { return m_message.ReceivedTime(d); }
    cdo::HRESULT SentOn(double& d) const { return m_failAt == "SentOn" ? cdo::E_FAIL : m_message.SentOn(d); }

private:
    // When this is the chosen step, it raises before reading, with the step's name in the error.
    template <class F>
    std::wstring Step(const char* name, F read) const {
        if (m_failAt == name)
            throw cdo::ComError(static_cast<cdo::HRESULT>(0x80040154u), name);
        return read();
    }
    cdo::Stream m_stream;
    cdo::IMessage m_message;
    std::string m_failAt;
};

} // namespace

// The table shows that ReadSummaryFields reads Subject, To, From, the attachments, then the date,
// in that order. A failure at any step keeps the fields read before it, leaves the later ones
// empty and makes the result nonzero.
TEST(MessageSummary, AFailureKeepsTheFieldsReadBeforeIt) {
    struct Case {
        const char* failAt;
        bool subject, to, from, mark, date;
        bool fails;
    };
    const Case cases[] = {
        {"Subject", false, false, false, false, false, true},
        {"To", true, false, false, false, false, true},
        {"From", true, true, false, false, false, true},
        {"Attachments", true, true, true, false, false, true},
        {"Count", true, true, true, false, false, true},
        {"SentOn", true, true, true, true, true, false}, // the received time is used; SentOn is never read
        {"", true, true, true, true, true, false},
    };
    TempDir dir;
    WriteFile(dir.file("m.eml"), kMessage);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failAt);
        FailingMessage message(dir.file("m.eml"), c.failAt);
        MessageSummary s;
        int result = ReadSummaryFields(message, false, false, s);
        EXPECT_EQ(result != 0, c.fails);
        EXPECT_EQ(!s.m_strSubject.empty(), c.subject);
        EXPECT_EQ(!s.m_strTo.empty(), c.to);
        EXPECT_EQ(!s.m_strFrom.empty(), c.from);
        EXPECT_EQ(s.m_bHasAttachments == 1, c.mark);
        EXPECT_EQ(!s.m_strDate.empty(), c.date);
    }
}

// Day 0 is 1899-12-30, as 1.0 giving 1899-12-31 shows. 25569.5 is noon on 1970-01-01. The date
// 37803.99999999 rounds up to 86400 seconds and so rolls into the next day. For -1.25 the day is
// -1 and the absolute fraction 0.25 gives 06:00. 0.99998 of a day is 86398.27 s, which rounds to
// 23:59:58. Values outside -657434 to just under 2958466, and NaN or infinity, give "Invalid
// DateTime".
TEST(MessageSummary, AutomationDateText) {
    struct Case {
        double date;
        const char* text;
    };
    const Case cases[] = {
        {25569.5, "1970-01-01 12:00:00"},
        {36526.0, "2000-01-01 00:00:00"},
        {1.0, "1899-12-31 00:00:00"},
        {-1.25, "1899-12-29 06:00:00"},          // before the epoch: the fraction is still the time of day
        {37803.99999999, "2003-07-02 00:00:00"}, // rounded to the second
        {37803.0 + 59.4 / 86400, "2003-07-01 00:00:59"},
        {-657434.0, "100-01-01 00:00:00"},
        {2958465.99998, "9999-12-31 23:59:58"},
        {-657435.0, "Invalid DateTime"},
        {2958466.0, "Invalid DateTime"},
        {std::numeric_limits<double>::quiet_NaN(), "Invalid DateTime"},
        {std::numeric_limits<double>::infinity(), "Invalid DateTime"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U8(FormatAutomationDate(c.date)), c.text) << c.date;
}
