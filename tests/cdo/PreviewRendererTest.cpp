#include "platform/cdo/PreviewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;
using orvtest::WriteFile;

namespace {

const char kPolicyMeta[] =
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'\">";

std::string Render(const TempDir& dir, const std::string& message) {
    std::string path = dir.file("preview.mht");
    WriteFile(path, message);
    std::string html;
    EXPECT_TRUE(cdo::RenderMessageFileToHtml(path, html));
    return html;
}

std::string HtmlMessage(const std::string& html) {
    return "Subject: x\nContent-Type: text/html; charset=utf-8\n\n" + html;
}

bool Has(const std::string& page, const std::string& what) { return page.find(what) != std::string::npos; }

// The bytes of the first data: URI image in the page.
std::string FirstInlinedImage(const std::string& page) {
    size_t at = page.find(";base64,");
    if (at == std::string::npos)
        return std::string();
    at += 8;
    size_t end = page.find('"', at);
    std::string b64 = page.substr(at, end - at);
    gsize len = 0;
    guchar* bytes = g_base64_decode(b64.c_str(), &len);
    std::string out(reinterpret_cast<char*>(bytes), len);
    g_free(bytes);
    return out;
}

} // namespace

TEST(PreviewRenderer, EveryPageStartsWithThePolicy) {
    TempDir dir;
    const std::string messages[] = {
        HtmlMessage("<html><head><meta http-equiv=\"Content-Security-Policy\" content=\"default-src *\">"
                    "<title>t</title></head><body>hi</body></html>"),
        "Subject: plain\n\nplain text\n",
        "Subject: no body\nContent-Type: application/pdf\n\nPDF",
    };
    for (const std::string& m : messages) {
        std::string page = Render(dir, m);
        EXPECT_EQ(page.find("<!DOCTYPE html>\n<html><head>" + std::string(kPolicyMeta)), 0u) << page;
        // The message's own policy (or any other meta) does not survive.
        EXPECT_FALSE(Has(page, "default-src *")) << page;
        EXPECT_TRUE(Has(page, "</head><body"));
    }
}

TEST(PreviewRenderer, HostileHtmlIsNeutralised) {
    struct Case {
        const char* html;
        const char* gone;  // must not be in the page
        const char* kept;  // must be in the page ("" for nothing)
    };
    const Case cases[] = {
        {"<p>a<script>alert(1)</script>b</p>", "alert(1)", "<p>ab</p>"},
        {"<svg><script>alert(2)</script></svg>", "alert(2)", ""},
        {"<p onclick=\"steal()\" onmouseover=x>t</p>", "steal()", "<p>t</p>"},
        {"<a href=\"javascript:steal()\">x</a>", "javascript", "<a>x</a>"},
        {"<a href=\" java\tscript:steal()\">x</a>", "script:", "<a>x</a>"},
        {"<a href=\"https://example.com/page\">x</a>", "", "<a href=\"https://example.com/page\">x</a>"},
        {"<a href=\"file:///etc/passwd\">x</a>", "file:", "<a>x</a>"},
        {"<base href=\"https://evil.example/\"><p>t</p>", "evil.example", "<p>t</p>"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=https://evil.example/\">", "evil.example", ""},
        {"<img src=\"https://tracker.example/pixel.gif\" alt=\"logo\">", "tracker.example", "alt=\"logo\""},
        {"<img srcset=\"https://tracker.example/a.png 2x\">", "tracker.example", "<img>"},
        {"<iframe src=\"https://evil.example/\"></iframe><p>t</p>", "iframe", "<p>t</p>"},
        {"<object data=\"x.swf\"></object><embed src=\"y.swf\">", "swf", ""},
        {"<link rel=\"stylesheet\" href=\"https://evil.example/a.css\">", "evil.example", ""},
        {"<p style=\"background:url('https://tracker.example/bg.png');color:red\">t</p>", "tracker.example",
         "color:red"},
        {"<style>@import url(https://evil.example/x.css); p{color:blue}</style>", "evil.example", "p{color:blue}"},
        {"<form action=\"https://evil.example/post\"><input formaction=\"https://evil.example/\"></form>",
         "evil.example", "<form>"},
        {"<a href=\"#top\" ping=\"https://tracker.example/\">x</a>", "tracker.example", "<a href=\"#top\">x</a>"},
        {"<!-- <script>alert(3)</script> --><p>t</p>", "alert(3)", "<p>t</p>"},
        {"<body onload=\"steal()\" background=\"https://tracker.example/bg\">t</body>", "tracker.example", "<body>t</body>"},
        {"<video poster=\"https://tracker.example/p.jpg\"></video>", "tracker.example", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        std::string page = Render(dir, HtmlMessage(c.html));
        if (*c.gone) {
            EXPECT_FALSE(Has(page, c.gone)) << page;
        }
        if (*c.kept) {
            EXPECT_TRUE(Has(page, c.kept)) << page;
        }
        EXPECT_FALSE(Has(page, "<script")) << page;
        EXPECT_FALSE(Has(page, " on")) << page; // no event handler attribute at all
    }
}

TEST(PreviewRenderer, CidImagesAreInlinedAsDataUris) {
    // multipart/related: the HTML shows blueball.png by its Content-ID.
    std::string path = TestData("hunny-mime-samples/m0017.txt");
    std::string page;
    ASSERT_TRUE(cdo::RenderMessageFileToHtml(path, page));
    EXPECT_FALSE(Has(page, "cid:")) << page;
    EXPECT_TRUE(Has(page, "src=\"data:image/png;base64,")) << page;
    EXPECT_EQ(FirstInlinedImage(page), ReadFile(TestData("hunny-mime-samples/files/blueball.png")));
}

TEST(PreviewRenderer, InlinedImagesAreBounded) {
    // Five uses of 4 MB images fill the page; the sixth and seventh are left
    // out, as is an image above 5 MB. An image shown twice counts twice.
    const std::string big(4 << 20, 'A');
    std::string message =
        "Content-Type: multipart/related; boundary=R\n\n"
        "--R\nContent-Type: text/html\n\n";
    for (int i = 1; i <= 6; ++i)
        message += "<img src=\"cid:" + std::to_string(i) + "@x\">";
    message += "<img src=\"cid:1@x\"><img src=\"cid:huge@x\"><img src=\"cid:nope@x\"><img src=\"cid:text@x\">\n";
    for (int i = 1; i <= 6; ++i)
        message += "--R\nContent-Type: image/gif\nContent-ID: <" + std::to_string(i) + "@x>\n\n" + big + "\n";
    message += "--R\nContent-Type: image/gif\nContent-ID: <huge@x>\n\n" + std::string(6 << 20, 'B') + "\n";
    message += "--R\nContent-Type: text/plain\nContent-ID: <text@x>\n\nnot an image\n";
    message += "--R--\n";
    TempDir dir;
    std::string page = Render(dir, message);
    size_t images = 0;
    for (size_t at = page.find("src=\"data:image/gif;base64,"); at != std::string::npos;
         at = page.find("src=\"data:image/gif;base64,", at + 1))
        ++images;
    EXPECT_EQ(images, 5u);
    EXPECT_FALSE(Has(page, "cid:")) << page.substr(0, 300);
    EXPECT_LT(page.size(), size_t(29) << 20);
}

TEST(PreviewRenderer, TextBodyIsEscapedInAPreWrappedBlock) {
    TempDir dir;
    std::string page = Render(dir, "Subject: t\nContent-Type: text/plain; charset=iso-8859-1\n\n"
                                   "<script>alert('x')</script> & caf\xE9\r\nline 2\n");
    EXPECT_TRUE(Has(page, "<pre style=\"white-space: pre-wrap;")) << page;
    EXPECT_TRUE(Has(page, "&lt;script&gt;alert('x')&lt;/script&gt; &amp; café\nline 2\n</pre>")) << page;
    EXPECT_FALSE(Has(page, "<script"));
}

TEST(PreviewRenderer, HtmlBodyIsDecodedFromItsCharset) {
    TempDir dir;
    std::string page = Render(dir, "Content-Type: text/html; charset=koi8-r\n\n"
                                   "<html><head><meta charset=\"iso-8859-1\"></head>"
                                   "<body><p>\xF0\xD2\xC9\xD7\xC5\xD4</p></body></html>");
    EXPECT_TRUE(Has(page, "<meta charset=\"utf-8\">"));
    EXPECT_TRUE(Has(page, "<p>Привет</p>")) << page;
}

TEST(PreviewRenderer, UnreadableFileGivesFalseAndNoPage) {
    TempDir dir;
    std::string html = "left over";
    EXPECT_FALSE(cdo::RenderMessageFileToHtml(dir.file("missing.mht"), html));
    EXPECT_EQ(html, "");
}

TEST(PreviewRenderer, DeeplyNestedMarkupIsRendered) {
    std::string html;
    for (int i = 0; i < 100000; ++i)
        html += "<div>";
    html += "deep";
    TempDir dir;
    std::string page = Render(dir, HtmlMessage(html));
    EXPECT_TRUE(Has(page, kPolicyMeta));
}
