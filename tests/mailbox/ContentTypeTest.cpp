/*
 * Checks ForceHtmlContentType and HoldsWhatTheRewriteReads against hand-made messages. The rewrite
 * looks only at the message's own header block, and only at a "Content-Type" field name in that
 * exact case that follows a line break. It leaves alone text/plain, text/html, multipart, message,
 * parts with a boundary, and named or non-text parts; otherwise it swaps the first such field for
 * kNew. Each call rewrites its string in place and returns the resulting length. The last test
 * ties the two functions together: a prefix the predicate accepts must rewrite to the same bytes
 * the whole message does.
 */
#include "mailbox/ContentType.h"

#include <gtest/gtest.h>

namespace {

// Replacement field with no line end of its own, so each expected output follows it with the "\n"
// left over from the old field's final CR LF, as in kHead + kNew + "\n\r\nbody".
const std::string kNew = "Content-Type: text/html; charset=\"ISO-8859-1\"";
// Two fields ahead of the tested one, so its name sits after a line break; without them the field
// starts the message and is not seen, as the "line at the very start" case shows.
const std::string kHead = "From: a\r\nSubject: s\r\n";

} // namespace

// Each message here must come back byte for byte at its original length. The cases cover
// case-insensitive media types, parameters on continuation lines, file names in either the type or
// the disposition, loosely formed fields, header-like text in the body, and truncated or empty
// input.
TEST(ContentType, TextPartsAndContainersAreLeftAlone) {
    struct Case {
        const char* name;
        std::string message;
    };
    const std::vector<Case> unchanged = {
        {"text/plain with a charset", kHead + "Content-Type: text/plain; charset=us-ascii\r\n\r\nbody"},
        {"no blank before the type", kHead + "Content-Type:text/html\r\n\r\n<p>"},
        {"text/html only in a body part",
         kHead + "Content-Type: image/gif\r\n\r\n--x\r\nContent-Type: text/html\r\n\r\n<p>\r\n"},
        {"media type in capitals", kHead + "Content-Type: TEXT/PLAIN\r\n\r\nbody"},
        {"media type in mixed case", kHead + "Content-Type: Text/Html; charset=utf-8\r\n\r\n<p>"},
        {"multipart with parts that name neither",
         kHead + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
                 "image/png\r\n\r\nx\r\n--b--\r\n"},
        {"multipart folded over two lines",
         kHead + "Content-Type: Multipart/Related;\r\n\ttype=\"image/gif\"\r\n\r\nx"},
        {"message type", kHead + "Content-Type: message/rfc822\r\n\r\nFrom: b\r\n"},
        {"boundary on a continuation line",
         kHead + "Content-Type: application/x-bundle;\r\n\tBoundary = \"zz\"\r\n\r\n--zz\r\n"},
        {"name spelled in other case is not seen", kHead + "content-type: image/gif\r\n\r\nx"},
        {"line at the very start is not seen", "Content-Type: image/gif\r\n\r\nx"},
        // A message that is a named file stays a file (it would be lost as a page).
        {"named image", kHead + "Content-Type: image/jpeg;\r\n name=\"photo.jpg\"\r\n\r\n/9j/\r\n"},
        {"named in its disposition", kHead + "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n "
                                             "filename=\"a.pdf\"\r\n\r\nJVBE\r\n"},
        {"RFC 2231 name", kHead + "Content-Type: application/zip; name*=utf-8''%C3%A9.zip\r\n\r\nUEsD\r\n"},
        // The field is read as the message parser reads it.
        {"two blanks before text/plain", kHead + "Content-Type:  text/plain; charset=utf-8\r\n\r\n<b>\r\n"},
        {"a tab before text/plain", kHead + "Content-Type:\ttext/plain; charset=utf-8\r\n\r\n<b>\r\n"},
        {"text/plain on a continuation line",
         kHead + "Content-Type:\r\n text/plain;\r\n\tcharset=utf-8\r\n\r\n<b>\r\n"},
        {"a comment before text/html", kHead + "Content-Type: (made here) text/html\r\n\r\n<p>\r\n"},
        {"text/plain in a second field", kHead + "Content-Type: text/enriched\r\nContent-Type: text/plain\r\n\r\nb"},
        {"text/plain after a line of blanks", "   \r\n" + kHead + "Content-Type:  text/plain\r\n\r\nb"},
        // A part that is not text stays a file, named or not.
        {"unnamed single-part PDF",
         kHead + "Content-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n"},
        {"single part of another type", kHead + "Content-Type: application/octet-stream\r\n\r\nbody"},
        {"picture with continuation lines", kHead + "Content-Type: image/gif;\r\n x-mac-type=\"47494666\"\r\n\r\nb"},
        {"file name in a disposition above the type",
         kHead + "Content-Disposition: attachment;\r\n\tfilename=\"a.txt\"\r\nContent-Type: text/x-log\r\n\r\nb"},
        {"disposition name in capitals",
         kHead + "CONTENT-DISPOSITION: attachment; filename=a.txt\r\nContent-Type: text/x-log\r\n\r\nb"},
        // Only the message's own header block is read.
        {"a header line quoted in the body",
         kHead + "\r\nA part looked like this:\r\nContent-Type: application/x-whatever\r\n\r\nend\r\n"},
        {"a field after a line that begins the body", kHead + "Just text\r\n\r\nContent-Type: text/x-log\r\n"},
        {"lone CR line ends", "From: a\rSubject: s\rContent-Type: text/enriched\r\n\r\nb"},
        {"bare LF line ends", "From: a\nContent-Type: image/gif\n\nx"},
        {"no Content-Type at all", kHead + "\r\nbody"},
        {"header name at the very end", kHead + "X: 1\r\nContent-Type:"},
        {"no CR after the first hit", kHead + "Content-Type: image/gif"},
        {"empty message", ""},
    };
    for (const Case& c : unchanged) {
        std::string message = c.message;
        EXPECT_EQ(ForceHtmlContentType(message), c.message.size()) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

// The field is cut from its name through the CR of its last line, continuation lines included, and
// kNew takes its place while the LF after that CR stays. For "Content-Type: text/enriched\r\n",
// the 28 bytes up to and including the CR give way to kNew. Anything after the field, such as a
// second Content-Type or a quoted header in the body, is kept.
TEST(ContentType, FirstOtherTextTypeFieldIsReplacedUpToItsLastCr) {
    struct Case {
        const char* name;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"single part of another text type", kHead + "Content-Type: text/enriched\r\n\r\nbody",
         kHead + kNew + "\n\r\nbody"},
        {"a value that names no type", kHead + "Content-Type: html\r\n\r\nb", kHead + kNew + "\n\r\nb"},
        {"an empty value", kHead + "Content-Type:\r\n\r\nb", kHead + kNew + "\n\r\nb"},
        {"a folded field goes whole", kHead + "Content-Type: text/enriched;\r\n\tcharset=us-ascii\r\nX: 1\r\n\r\nb",
         kHead + kNew + "\nX: 1\r\n\r\nb"},
        {"a disposition without a file name",
         kHead + "Content-Type: text/richtext\r\nContent-Disposition: inline\r\n\r\nb",
         kHead + kNew + "\nContent-Disposition: inline\r\n\r\nb"},
        {"a file name in a body part's disposition",
         kHead + "Content-Type: text/enriched\r\n\r\nContent-Disposition: attachment; filename=a.gif\r\n",
         kHead + kNew + "\n\r\nContent-Disposition: attachment; filename=a.gif\r\n"},
        {"only the first of two fields", kHead + "Content-Type: text/enriched\r\nX: 1\r\nContent-Type: text/x-a\r\n",
         kHead + kNew + "\nX: 1\r\nContent-Type: text/x-a\r\n"},
        {"boundary-like word in another parameter",
         kHead + "Content-Type: text/x-note; x-note=\"noboundary=1.pdf\"\r\n\r\nb", kHead + kNew + "\n\r\nb"},
        {"a header line quoted in the body stays",
         kHead + "Content-Type: text/enriched\r\n\r\nquoted:\r\nContent-Type: image/gif\r\n",
         kHead + kNew + "\n\r\nquoted:\r\nContent-Type: image/gif\r\n"},
        {"after a From line and lines of blanks",
         "From a@example.com Sat Jan  1 00:00:00 2000\r\n \t\r\n\r\n" + kHead + "Content-Type: text/enriched\r\n\r\nb",
         "From a@example.com Sat Jan  1 00:00:00 2000\r\n \t\r\n\r\n" + kHead + kNew + "\n\r\nb"},
        {"a line that is no field inside the block", kHead + "junk\r\nContent-Type: text/enriched\r\n\r\nb",
         kHead + "junk\r\n" + kNew + "\n\r\nb"},
    };
    for (const Case& c : cases) {
        std::string message = c.message;
        // The returned length must equal the rewritten size, which differs from the input size
        // whenever kNew and the removed field differ in length.
        const uint64_t length = ForceHtmlContentType(message);
        EXPECT_EQ(message, c.expected) << c.name;
        EXPECT_EQ(length, message.size()) << c.name;
    }
}

// The first bytes of a message hold all that the rewrite reads once they
// hold its header block; the rewrite of them is then that of the whole.
TEST(ContentType, TheHeaderBlockDecidesWhetherTheFirstBytesSuffice) {
    // A 300-byte body gives many prefixes that end well past the header block, so cuts deep in the
    // body are compared too.
    const std::string body(300, 'x');
    // The five messages put the header block after an mbox From line, after a line of blanks,
    // behind a disposition file name, after a non-field line followed by a 300-byte line, and
    // ending at a lone-CR blank line.
    const std::string messages[] = {
        "From a@example.com Sat Jan  1 00:00:00 2000\r\n" + kHead + "Content-Type: text/enriched;\r\n x=1\r\n\r\n" +
            body,
        "From a@example.com Sat Jan  1 00:00:00 2000\r\n  \r\n" + kHead + "Content-Type: text/plain\r\n\r\n" + body,
        kHead + "Content-Disposition: attachment; filename=a\r\nContent-Type: text/x-a\r\n\r\n" + body,
        kHead + "junk\r\n" + body + "\r\nContent-Type: text/x-a\r\n\r\n" + body,
        "From: a\rSubject: s\r\rContent-Type: text/x-a\r\n" + body,
    };
    for (const std::string& whole : messages) {
        std::string rewritten = whole;
        ForceHtmlContentType(rewritten);
        // Header block end is just past the first CR LF CR LF, or past the first CR CR if there is
        // none. In the last message "From: a\r" and "Subject: s\r" fill bytes 0 to 18, so the CR
        // CR starts at 18 and blockEnd is 20.
        const size_t blockEnd =
            whole.find("\r\n\r\n") != std::string::npos ? whole.find("\r\n\r\n") + 4 : whole.find("\r\r") + 2;
        for (size_t n = 0; n < whole.size(); ++n) {
            const std::string head = whole.substr(0, n);
            if (!HoldsWhatTheRewriteReads(head))
                continue;
            // An accepted prefix never stops more than two bytes short of the block end.
            EXPECT_GE(n, blockEnd - 2) << whole.substr(0, 60) << " at " << n;
            std::string cut = head;
            ForceHtmlContentType(cut);
            // Rewriting the accepted prefix and then appending the untouched tail must give
            // exactly the rewrite of the whole message.
            EXPECT_EQ(cut + whole.substr(n), rewritten) << whole.substr(0, 60) << " at " << n;
        }
        // One byte past the block end is always enough for the predicate to accept.
        EXPECT_TRUE(HoldsWhatTheRewriteReads(whole.substr(0, blockEnd + 1))) << whole.substr(0, 60);
    }
}
