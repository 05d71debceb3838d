#include "mailbox/ContentType.h"

#include <gtest/gtest.h>

namespace {

const std::string kNew = "Content-Type: text/html; charset=\"ISO-8859-1\"";
const std::string kHead = "From: a\r\nSubject: s\r\n";

} // namespace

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
         kHead + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: image/png\r\n\r\nx\r\n--b--\r\n"},
        {"multipart folded over two lines",
         kHead + "Content-Type: Multipart/Related;\r\n\ttype=\"image/gif\"\r\n\r\nx"},
        {"message type", kHead + "Content-Type: message/rfc822\r\n\r\nFrom: b\r\n"},
        {"boundary on a continuation line",
         kHead + "Content-Type: application/x-bundle;\r\n\tBoundary = \"zz\"\r\n\r\n--zz\r\n"},
        {"name spelled in other case is not seen", kHead + "content-type: image/gif\r\n\r\nx"},
        {"line at the very start is not seen", "Content-Type: image/gif\r\n\r\nx"},
        // A message that is a named file stays a file (it would be lost as a page).
        {"named image", kHead + "Content-Type: image/jpeg;\r\n name=\"photo.jpg\"\r\n\r\n/9j/\r\n"},
        {"named in its disposition",
         kHead + "Content-Type: application/pdf\r\nContent-Disposition: attachment;\r\n filename=\"a.pdf\"\r\n\r\nJVBE\r\n"},
        {"RFC 2231 name", kHead + "Content-Type: application/zip; name*=utf-8''%C3%A9.zip\r\n\r\nUEsD\r\n"},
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

TEST(ContentType, FirstOtherTypeLineIsReplacedUpToItsCr) {
    struct Case {
        const char* name;
        std::string message;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"single part of another type", kHead + "Content-Type: application/octet-stream\r\n\r\nbody",
         kHead + kNew + "\n\r\nbody"},
        {"two blanks before text/plain do not count", kHead + "Content-Type:  text/plain\r\n\r\nb",
         kHead + kNew + "\n\r\nb"},
        {"continuation lines stay behind the new line",
         kHead + "Content-Type: image/gif;\r\n x-mac-type=\"47494666\"\r\nX: 1\r\n\r\nb",
         kHead + kNew + "\n x-mac-type=\"47494666\"\r\nX: 1\r\n\r\nb"},
        {"a disposition without a file name", kHead + "Content-Type: image/gif\r\nContent-Disposition: inline\r\n\r\nb",
         kHead + kNew + "\nContent-Disposition: inline\r\n\r\nb"},
        {"a file name in a body part's disposition",
         kHead + "Content-Type: image/gif\r\n\r\nContent-Disposition: attachment; filename=a.gif\r\n",
         kHead + kNew + "\n\r\nContent-Disposition: attachment; filename=a.gif\r\n"},
        {"only the first of two lines", kHead + "Content-Type: image/gif\r\nX: 1\r\nContent-Type: image/png\r\n",
         kHead + kNew + "\nX: 1\r\nContent-Type: image/png\r\n"},
        {"boundary-like word in another parameter",
         kHead + "Content-Type: application/pdf; x-note=\"noboundary=1.pdf\"\r\n\r\nb",
         kHead + kNew + "\n\r\nb"},
    };
    for (const Case& c : cases) {
        std::string message = c.message;
        const size_t p = c.message.find("\r\nContent-Type:");
        const size_t q = c.message.find('\r', p + 15);
        const uint64_t length = ForceHtmlContentType(message);
        EXPECT_EQ(message, c.expected) << c.name;
        EXPECT_EQ(length, message.size()) << c.name;
        EXPECT_EQ(length, c.message.size() - (q - p - 1) + 45) << c.name;
    }
}
