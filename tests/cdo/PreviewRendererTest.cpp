/*
 * Renders mail messages to an HTML page with cdo::RenderMessageFileToHtml and checks the page it
 * writes. The checks cover a fixed Content-Security-Policy meta at the very start of the page, the
 * removal of scripts, event handlers and remote loads, and cid: images inlined as data: URIs
 * within size limits. They also cover escaped text bodies, charset decoding, failure on a missing
 * file, and inputs that are deeply nested or have huge tags. Most tests write one message into a
 * TempDir with Render and search the page with Has, a plain substring test. Two tests also pass
 * their pages to an external html5lib checker through popen, and ReadAsBrowser turns its output
 * into one Html5Reading per page, in page order.
 */
#include "platform/cdo/PreviewRenderer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <glib.h>

using orvtest::ReadFile;
using orvtest::TempDir;
using orvtest::TestData;
using orvtest::WriteFile;

namespace {

// Every page must begin with this exact policy: no source is allowed except data: images and
// inline styles, and form targets and base URLs are refused.
const char kPolicyMeta[] = "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                           "style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'\">";

// Every call writes to the same preview.mht, so each render in a test overwrites the one before. A
// failed render is reported with EXPECT and the page is still returned.
std::string Render(const TempDir& dir, const std::string& message) {
    std::string path = dir.file("preview.mht");
    WriteFile(path, message);
    std::string html;
    EXPECT_TRUE(cdo::RenderMessageFileToHtml(path, html));
    return html;
}

// The blank line after the headers makes html the whole body, declared as UTF-8.
std::string HtmlMessage(const std::string& html) {
    return "Subject: x\nContent-Type: text/html; charset=utf-8\n\n" + html;
}

bool Has(const std::string& page, const std::string& what) { return page.find(what) != std::string::npos; }

// The bytes of the first data: URI image in the page.
std::string FirstInlinedImage(const std::string& page) {
    // Takes the first ";base64," anywhere in the page and returns an empty string when there is
    // none.
    size_t at = page.find(";base64,");
    if (at == std::string::npos)
        return std::string();
    // 8 is the length of ";base64,".
    at += 8;
    // With no closing quote, end is npos and substr takes the rest of the page.
    size_t end = page.find('"', at);
    std::string b64 = page.substr(at, end - at);
    gsize len = 0;
    // g_base64_decode returns a newly allocated buffer, which is copied into out and then released
    // with g_free.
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
    // The three messages are HTML carrying its own policy meta, plain text, and a body whose type
    // is neither text nor HTML; each must still get the same opening.
    for (const std::string& m : messages) {
        std::string page = Render(dir, m);
        // A find result of 0 means the policy is at offset zero, right after the doctype and head
        // tags, and not merely somewhere in the page.
        EXPECT_EQ(page.find("<!DOCTYPE html>\n<html><head>" + std::string(kPolicyMeta)), 0u) << page;
        // The message's own policy (or any other meta) does not survive.
        EXPECT_FALSE(Has(page, "default-src *")) << page;
        // The head is closed before the body starts, so nothing can slip in between the policy and
        // the body.
        EXPECT_TRUE(Has(page, "</head><body"));
    }
}

TEST(PreviewRenderer, HostileHtmlIsNeutralised) {
    struct Case {
        const char* html;
        const char* gone; // must not be in the page
        const char* kept; // must be in the page ("" for nothing)
    };
    // An empty gone or kept string skips that check, because *c.gone or *c.kept is then the
    // terminating zero.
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
        {"<body onload=\"steal()\" background=\"https://tracker.example/bg\">t</body>", "tracker.example",
         "<body>t</body>"},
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
        // These two checks apply to every case on top of its own.
        EXPECT_FALSE(Has(page, "<script")) << page;
        // Any blank followed by "on" fails this check, so no kept text in the cases may contain "
        // on".
        EXPECT_FALSE(Has(page, " on")) << page; // no event handler attribute at all
    }
}

// The HTML in this sample refers to its image by Content-ID.
TEST(PreviewRenderer, CidImagesAreInlinedAsDataUris) {
    // multipart/related: the HTML shows blueball.png by its Content-ID.
    std::string path = TestData("hunny-mime-samples/m0017.txt");
    std::string page;
    ASSERT_TRUE(cdo::RenderMessageFileToHtml(path, page));
    EXPECT_FALSE(Has(page, "cid:")) << page;
    EXPECT_TRUE(Has(page, "src=\"data:image/png;base64,")) << page;
    // The decoded bytes of the first data: image must equal the image file byte for byte.
    EXPECT_EQ(FirstInlinedImage(page), ReadFile(TestData("hunny-mime-samples/files/blueball.png")));
}

TEST(PreviewRenderer, InlinedImagesAreBounded) {
    // Five uses of 4 MB images fill the page; the sixth and seventh are left
    // out, as is an image above 5 MB. An image shown twice counts twice.
    const std::string big(4 << 20, 'A');
    std::string message = "Content-Type: multipart/related; boundary=R\n\n"
                          "--R\nContent-Type: text/html\n\n";
    // The page refers to images 1 to 6, then to 1 again, then to a 6 MB part, to a Content-ID that
    // no part has, and to a part that is text/plain.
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
    // Each search starts one byte past the last match, so every gif data URI is counted once.
    for (size_t at = page.find("src=\"data:image/gif;base64,"); at != std::string::npos;
         at = page.find("src=\"data:image/gif;base64,", at + 1))
        ++images;
    // Five images make it in: the 6 MB part is too large, the text part is not an image, and the
    // missing one has no part.
    EXPECT_EQ(images, 5u);
    // References that are not inlined must not stay behind as cid: links.
    EXPECT_FALSE(Has(page, "cid:")) << page.substr(0, 300);
    // 29 << 20 is 30408704 bytes, which leaves room for the five images at 27962040 bytes plus the
    // page around them.
    EXPECT_LT(page.size(), size_t(29) << 20);
}

TEST(PreviewRenderer, TextBodyIsEscapedInAPreWrappedBlock) {
    TempDir dir;
    std::string page = Render(dir, "Subject: t\nContent-Type: text/plain; charset=iso-8859-1\n\n"
                                   "<script>alert('x')</script> & caf\xE9\r\nline 2\n");
    // The text is expected inside a pre block set to wrap.
    EXPECT_TRUE(Has(page, "<pre style=\"white-space: pre-wrap;")) << page;
    // The markup characters come out as entities, the ISO-8859-1 byte comes out as UTF-8, and CRLF
    // becomes LF.
    EXPECT_TRUE(Has(page, "&lt;script&gt;alert('x')&lt;/script&gt; &amp; café\nline 2\n</pre>")) << page;
    EXPECT_FALSE(Has(page, "<script"));
}

// The body's bytes must be decoded by the MIME charset and not by the meta inside the HTML, and
// the page must then declare UTF-8.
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
    // The output string starts non-empty, to show that a failure clears it.
    std::string html = "left over";
    EXPECT_FALSE(cdo::RenderMessageFileToHtml(dir.file("missing.mht"), html));
    EXPECT_EQ(html, "");
}

// 100000 unclosed divs must still render, and the page must still carry the policy.
TEST(PreviewRenderer, DeeplyNestedMarkupIsRendered) {
    std::string html;
    for (int i = 0; i < 100000; ++i)
        html += "<div>";
    html += "deep";
    TempDir dir;
    std::string page = Render(dir, HtmlMessage(html));
    EXPECT_TRUE(Has(page, kPolicyMeta));
}

namespace {

// One Html5Reading is kept for each page given to the checker.
struct Html5Reading {
    std::vector<std::string> bad; // what could run or load
    std::string text;             // the visible text, blanks folded
};

// Reads each page as a browser's HTML5 parser does (html5lib) and reports
// what in the parsed tree could run or load anything.
std::vector<Html5Reading> ReadAsBrowser(const TempDir& dir, const std::vector<std::string>& pages) {
    // The interpreter, the script and each page path are single-quoted for the shell, and every
    // page is written to its own file first.
    std::string command = std::string("'") + ORV_HTML5_PYTHON + "' '" + ORV_HTML5_CHECK + "'";
    for (size_t i = 0; i < pages.size(); ++i) {
        std::string path = dir.file("page" + std::to_string(i) + ".html");
        WriteFile(path, pages[i]);
        command += " '" + path + "'";
    }
    std::string output;
    // If popen fails, the output stays empty and the count check below reports it.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            output.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << "html5lib missing? (python3-html5lib)";
    }
    std::vector<Html5Reading> readings;
    size_t at = 0;
    // A line starting with "== " opens a new reading, and bad and text lines before the first
    // header are ignored. A second text line replaces the first.
    while (at < output.size()) {
        size_t end = output.find('\n', at);
        if (end == std::string::npos)
            end = output.size();
        std::string line = output.substr(at, end - at);
        at = end + 1;
        if (line.rfind("== ", 0) == 0)
            readings.emplace_back();
        else if (!readings.empty() && line.rfind("bad: ", 0) == 0)
            readings.back().bad.push_back(line.substr(5));
        else if (!readings.empty() && line.rfind("text: ", 0) == 0)
            readings.back().text = line.substr(6);
    }
    // The resize lets the caller index the readings by page even when the counts differ; a missing
    // reading then has no bad items and empty text.
    EXPECT_EQ(readings.size(), pages.size()) << output;
    readings.resize(pages.size());
    return readings;
}

// Puts each line on its own indented line, for the failure messages.
std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += "\n  " + l;
    return out;
}

} // namespace

// Markup that libxml2's parser and a browser's parser read differently,
// hostile styles, and elements the cleaner takes out: what a browser
// makes of the page holds nothing that runs or loads, and the text a
// browser would show outside a removed element is still there.
TEST(PreviewRenderer, BrowserReadsNothingThatRunsOrLoads) {
    struct Case {
        const char* html;
        const char* shown; // texts separated by "|" that a browser must show ("" for none)
    };
    // Case holds one HTML body and the texts a browser must still show for it.
    const Case cases[] = {
        // Removed elements keep the text a browser shows outside them.
        {"<p>before<embed src=\"https://t.example/x.swf\">after embed</p><p>last paragraph</p>",
         "before|after embed|last paragraph"},
        {"<object data=\"https://t.example/x\"><param name=a value=b>object fallback</object>after object",
         "object fallback|after object"},
        {"<applet code=\"X.class\">applet fallback</applet>after applet", "applet fallback|after applet"},
        {"<p>one<source src=\"https://t.example/a\">two<track src=\"https://t.example/b\">three<keygen>four"
         "<link rel=stylesheet href=\"https://t.example/c.css\">five<meta http-equiv=refresh content=\"0;url="
         "https://t.example/\">six<base href=\"https://t.example/\">seven<param>eight<frame src=x>nine",
         "one|two|three|four|five|six|seven|eight|nine"},
        {"<iframe src=\"https://t.example/\">inside</iframe>after iframe", "after iframe"},
        {"<script>document.write('x')</script>after script", "after script"},
        {"<template><img src=x onerror=alert(1)></template>after template", "after template"},
        {"<noscript><p>shown without scripts</p></noscript>", "shown without scripts"},
        {"<video src=\"https://t.example/v.mp4\" poster=\"https://t.example/p.jpg\">"
         "<source src=\"https://t.example/v.webm\" onerror=alert(1)>video fallback</video>after video",
         "after video"},
        {"<frameset onload=alert(1)><frame src=\"https://t.example/\"></frameset>after frameset", ""},
        // Foreign content goes, but not what a browser moves out of it.
        {"<svg><style><img src=\"https://t.example/x\" onerror=alert(1)></style></svg>after svg", "after svg"},
        {"<svg width=0 height=0>hidden<p>text after an open svg</p><div>and more</div>",
         "text after an open svg|and more"},
        {"<svg><foreignObject><p>inside foreignObject</p></foreignObject></svg><p>after</p>", "after"},
        {"<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>", ""},
        {"<math><mi><mglyph><svg><mtext><textarea><path id=\"</textarea><img onerror=alert(1) src=1>\">", ""},
        {"<form><math><mtext></form><form><mglyph><style></math><img src onerror=alert(1)>", ""},
        {"<svg><a xlink:href=\"javascript:alert(1)\"><text x=20 y=20>XSS</text></a></svg>", ""},
        {"<math href=\"javascript:alert(1)\">click</math>", ""},
        {"<svg><p><style><img src=x onerror=alert(1)></p></svg>", ""},
        // Raw text in a browser, markup in libxml2 (or the other way round).
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\">", ""},
        {"<noscript><style></noscript><img src=x onerror=alert(1)></style>", ""},
        {"<xmp><img src=x onerror=alert(1)></xmp>after xmp", "after xmp"},
        {"<noembed><img title=\"</noembed><img src=x onerror=alert(1)>\"></noembed>", ""},
        {"<noframes><img title=\"</noframes><img src=x onerror=alert(1)>\"></noframes>", ""},
        {"<plaintext><img src=x onerror=alert(1)>", ""},
        {"<textarea><img title=\"</textarea><img src=x onerror=alert(1)>\"></textarea>after textarea",
         "after textarea"},
        {"<p>t</p><title><img title=\"</title><img src=x onerror=alert(1)>\"></title>", "t"},
        {"<select><template><style><!--</style><img src=x onerror=alert(1)>--></template></select>", ""},
        {"<style><!--</style><img src=x onerror=alert(1)>--></style>", ""},
        {"<style>p{font-family:\"</style><img src=x onerror=alert(1)>\"}</style>", ""},
        {"<table><td></p><style>p{}</style><img src=x onerror=alert(1)></td></table>", ""},
        // Comments that end differently in the two parsers.
        {"<!-- --!><img src=x onerror=alert(1)> -->after comment", "after comment"},
        {"<!--><img src=x onerror=alert(1)>-->", ""},
        {"<!---><img src=x onerror=alert(1)>-->", ""},
        {"<p><![CDATA[<img src=x onerror=alert(1)>]]></p>", ""},
        // Attributes.
        {"<img src=`x` onerror=`alert(1)`><p title=`a`onmouseover=alert(1)>backtick</p>", "backtick"},
        {"<p title=\"</p><img src=x onerror=alert(1)>\">quoted</p>", "quoted"},
        {"<a href=\"javascript&colon;alert(1)\">a1</a><a href=\"jav&#x09;ascript:alert(1)\">a2</a>"
         "<a href=\" &#14; javascript:alert(1)\">a3</a><a href=\"data:text/html,<script>alert(1)</script>\">a4</a>",
         "a1|a2|a3|a4"},
        {"<image src=\"https://t.example/i.png\">", ""},
        {"<input type=image src=\"https://t.example/i.png\"><isindex action=\"javascript:alert(1)\">", ""},
        {"<img src=\"https://t.example/i.png\" srcset=\"https://t.example/j.png 2x\" lowsrc=\"https://t.example/k\" "
         "dynsrc=\"https://t.example/l\" usemap=\"https://t.example/m\">",
         ""},
        {"<table background=\"https://t.example/b.png\"><tr><td background=\"//t.example/c\">cell</td></tr></table>",
         "cell"},
        {"<table><p>fostered</p><tr><td>cell</td></tr></table>", "fostered|cell"},
        {"<form><button formaction=\"javascript:alert(1)\">b1</button><input type=submit "
         "formaction=\"https://t.example/\"></form><object data=\"javascript:alert(1)\">o1</object>"
         "<embed src=\"javascript:alert(1)\"><a href=\"vbscript:msgbox(1)\">a5</a>",
         "b1|o1|a5"},
        {"<html><head><base href=\"https://t.example/\"><link rel=stylesheet href=\"https://t.example/a.css\">"
         "<meta http-equiv=refresh content=\"0;url=https://t.example/\"><script src=\"https://t.example/s.js\">"
         "</script><style>@import 'https://t.example/b.css';p{color:red}</style></head><body>head body</body></html>",
         "head body"},
        {"<svg><desc><p>in desc</p></desc><circle r=1></circle><b>broken out</b> tail</svg>", "broken out|tail"},
        {"<a href=\"https://example.com/\" target=_blank ping=\"https://t.example/\">link</a>", "link"},
        // Styles: escapes and comments decoded before judging, string forms.
        {"<p style=\"background:\\75 rl(https://t.example/1)\">e1</p>", "e1"},
        {"<p style=\"background:\\000075rl(https://t.example/2)\">e2</p>", "e2"},
        {"<p style=\"background:u\\rl(https://t.example/3)\">e3</p>", "e3"},
        {"<p style=\"background:u/**/rl(https://t.example/4)\">e4</p>", "e4"},
        {"<p style=\"background:url(&quot;https://t.example/5&quot;)\">e5</p>", "e5"},
        {"<p style=\"background-image:image-set('https://t.example/6' 1x)\">e6</p>", "e6"},
        {"<p style=\"background-image:-webkit-image-set(url(https://t.example/7) 1x)\">e7</p>", "e7"},
        {"<p style=\"background-image:image('https://t.example/8')\">e8</p>", "e8"},
        {"<p style=\"width:expression(alert(1));be\\68 avior:url(x.htc);-moz-binding:url(https://t.example/b)\">"
         "e9</p>",
         "e9"},
        {"<p style=\"list-style:url(https://t.example/10);cursor:url(https://t.example/11),auto;"
         "content:url(https://t.example/12)\">e10</p>",
         "e10"},
        {"<p style=\"filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='https://t.example/13')\">"
         "e11</p>",
         "e11"},
        {"<style>@\\69mport \"https://t.example/x.css\"; p{color:red}</style><p>s1</p>", "s1"},
        {"<style>@import 'https://t.example/y.css';@IMPORT url(https://t.example/z.css)</style><p>s2</p>", "s2"},
        {"<style>@font-face{font-family:x;src:url(https://t.example/f.woff)}</style><p>s3</p>", "s3"},
        {"<style>p{background:u\\rl(https://t.example/14)}div{background:\\75rl(https://t.example/15)}</style>"
         "<p>s4</p>",
         "s4"},
        {"<style>@media screen{p{background-image:url(https://t.example/16)}}</style><p>s5</p>", "s5"},
        {"<style>a[href^=\"https://t.example/\"]{color:red}p{background:url(//t.example/17)}</style>", ""},
        {"<style>p{}</style x><img src=x onerror=alert(1)>", ""},
    };
    // All the pages are rendered first, so that the checker is started once for the whole batch.
    TempDir dir;
    std::vector<std::string> pages;
    for (const Case& c : cases)
        pages.push_back(Render(dir, HtmlMessage(c.html)));
    std::vector<Html5Reading> readings = ReadAsBrowser(dir, pages);
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(cases[i].html);
        // The reading must list nothing that could run or load.
        EXPECT_TRUE(readings[i].bad.empty()) << Join(readings[i].bad) << "\npage: " << pages[i];
        // This check is stricter than the reading: the test host must not appear anywhere in the
        // page, even as inert text.
        EXPECT_FALSE(Has(pages[i], "t.example")) << pages[i];
        std::string shown = cases[i].shown;
        // The expected texts are split on '|', so "before|after embed|last paragraph" gives three
        // substrings; the min with size handles the last piece, where find returns npos, and an
        // empty shown checks nothing.
        for (size_t at = 0; at < shown.size();) {
            size_t bar = std::min(shown.find('|', at), shown.size());
            std::string text = shown.substr(at, bar - at);
            EXPECT_TRUE(Has(readings[i].text, text))
                << "\"" << text << "\" not shown; text: " << readings[i].text << "\npage: " << pages[i];
            at = bar + 1;
        }
    }
}

// An ordinary newsletter keeps its look: tables, fonts, colours, its
// style sheet, links and its own image inlined.
TEST(PreviewRenderer, OrdinaryMailKeepsItsLook) {
    const std::string message =
        "Subject: x\nContent-Type: multipart/related; boundary=R\n\n"
        "--R\nContent-Type: text/html; charset=utf-8\n\n"
        "<html><head><title>News &amp; more</title><style type=\"text/css\">\n"
        "/* newsletter */ .hd { color: #003366; font: bold 14px/1.2 Verdana, sans-serif }\n"
        "@media (max-width: 600px) { .hd { font-size: 12px } }\n</style></head>\n"
        "<body bgcolor=\"#ffffff\" text=\"#000000\" link=\"#0000ee\" style=\"margin:0\">\n"
        "<table width=\"600\" border=\"0\" cellpadding=\"4\" cellspacing=\"0\" align=\"center\" "
        "bgcolor=\"#eeeeee\" style=\"border-collapse:collapse\">\n"
        "<tr><td class=\"hd\" valign=\"top\" colspan=\"2\"><font color=\"red\" face=\"Verdana\" size=\"2\">"
        "Hello <b>world</b></font></td></tr>\n"
        "<tr><td><img src=\"cid:logo@x\" width=\"32\" height=\"32\" alt=\"logo\" border=\"0\"></td>\n"
        "<td><a href=\"https://example.com/a?b=1&amp;c=2\" title=\"site\">site</a> "
        "<a href=\"mailto:someone@example.com\">mail</a></td></tr>\n</table>\n"
        "<ul><li>one</li><li>two</li></ul><pre>\ncode  line</pre><hr><p dir=\"rtl\" lang=\"ar\">&#1575;</p>"
        "<center>c</center><blockquote type=\"cite\">q</blockquote>\n</body></html>\n"
        "--R\nContent-Type: image/png\nContent-ID: <logo@x>\nContent-Transfer-Encoding: base64\n\n"
        "iVBORw0KGgo=\n--R--\n";
    TempDir dir;
    std::string page = Render(dir, message);
    // In the page the style sheet comes out compacted, with its comment and the blanks around
    // braces removed. The cid: image comes out as a data URI that keeps its other attributes, and
    // the numeric character reference comes out as raw UTF-8 bytes.
    const char* const kept[] = {
        "<title>News &amp; more</title>",
        "<style>.hd{color:#003366;font:bold 14px/1.2 Verdana, sans-serif}"
        "@media (max-width: 600px){.hd{font-size:12px}}</style></head>",
        "<body bgcolor=\"#ffffff\" text=\"#000000\" link=\"#0000ee\" style=\"margin:0\">",
        "<table width=\"600\" border=\"0\" cellpadding=\"4\" cellspacing=\"0\" align=\"center\" "
        "bgcolor=\"#eeeeee\" style=\"border-collapse:collapse\">",
        "<tr><td class=\"hd\" valign=\"top\" colspan=\"2\"><font color=\"red\" face=\"Verdana\" size=\"2\">"
        "Hello <b>world</b></font></td></tr>",
        "<img src=\"data:image/png;base64,iVBORw0KGgo=\" width=\"32\" height=\"32\" alt=\"logo\" border=\"0\">",
        "<a href=\"https://example.com/a?b=1&amp;c=2\" title=\"site\">site</a>",
        "<a href=\"mailto:someone@example.com\">mail</a>",
        "<ul><li>one</li><li>two</li></ul><pre>\ncode  line</pre><hr><p dir=\"rtl\" lang=\"ar\">\xD8\xA7</p>"
        "<center>c</center><blockquote type=\"cite\">q</blockquote>",
    };
    for (const char* k : kept)
        EXPECT_TRUE(Has(page, k)) << k << "\npage: " << page;
    // at(0) throws, instead of reading past the end, if the checker gave no reading.
    Html5Reading reading = ReadAsBrowser(dir, {page}).at(0);
    EXPECT_TRUE(reading.bad.empty()) << Join(reading.bad);
    // The text is compared exactly, with blanks folded, so the two blanks in the pre line read as
    // one.
    EXPECT_EQ(reading.text, "Hello world site mail one two code line \xD8\xA7 c q");
}

// A start tag keeps its first 1024 attributes and loses the rest (the
// HTML parser takes time that grows with the square of their number); the
// text after it and a script after it are read as before.
TEST(PreviewRenderer, StartTagsWithThousandsOfAttributesAreCut) {
    // With title counted, the tag has 3000 attributes. Odd i is preceded by a blank and even i by
    // a newline, and the value is unquoted when i is a multiple of 3: i=1 gives " aria-x1='1'",
    // i=2 gives "\naria-x2='1'", and i=3 gives " aria-x3=1".
    std::string tag = "<p title=\"kept\"";
    for (int i = 1; i < 3000; ++i)
        tag += (i % 2 ? " aria-x" : "\naria-x") + std::to_string(i) + (i % 3 ? "='1'" : "=1");
    // tag.substr(2) drops "<p", so the script's text reads "a <b" followed by the same 3000
    // attributes: a pretend b start tag inside a script.
    std::string html = "<style>p{color:red}</style>" + tag + ">after the tag</p>" + "<script>if (a <b " +
                       tag.substr(2) + ") {}</script><b>after the script</b>";
    TempDir dir;
    std::string page = Render(dir, HtmlMessage(html));
    EXPECT_TRUE(Has(page, "<p title=\"kept\"")) << page.substr(0, 400);
    // title plus aria-x1 to aria-x1023 makes the 1024 attributes that are kept. aria-x1023 is
    // written as =1 and comes out as ="1", followed by a single blank before it.
    EXPECT_TRUE(Has(page, " aria-x1023=\"1\">after the tag</p>")) << page.substr(0, 400);
    // aria-x1024 is the 1025th attribute, the first one cut.
    EXPECT_FALSE(Has(page, "aria-x1024"));
    // The script is taken out, and the real b element after it survives.
    EXPECT_TRUE(Has(page, "<b>after the script</b>"));
    EXPECT_TRUE(Has(page, "<style>p{color:red}</style>"));
}
