/*
 * Table-driven checks of the CSS cleaner: one test passes inline style declarations through
 * cdo::detail::CleanStyleDeclarations, the other whole style sheets through CleanStyleSheet, and
 * each compares the result with the text expected to be kept. Both calls take Images to resolve
 * url() values. A message's own cid: image comes back as a data: URI, and a declaration whose
 * reference Images answers with nothing is dropped. The cases cover escapes and comments inside
 * function names, at-rules, unbalanced braces, and output re-escaped so it reads back the same.
 */
#include "platform/cdo/CssClean.h"

#include <gtest/gtest.h>

namespace {

// The message's own images: cid: references become data: URIs.
std::string Images(const std::string& url) {
    // The only cid: reference this resolver knows, so cid:other@x in the cases resolves to nothing
    // and its declaration goes.
    if (url == "cid:logo@x")
        return "data:image/png;base64,AAAA";
    // rfind from position 0 matches a prefix only, so a data:image/ URI passes unchanged. The case
    // with a quote inside such a URI still expects an empty result, so the cleaner rejects that
    // one itself.
    if (url.rfind("data:image/", 0) == 0)
        return url;
    // An empty answer means the url names no image of the message.
    return std::string();
}

} // namespace

TEST(CssClean, StyleAttributesKeepOnlyWhatCannotLoad) {
    // An empty kept string means every declaration in css was dropped.
    struct Case {
        const char* css;
        const char* kept;
    };
    const Case cases[] = {
        // Ordinary mail styles stay.
        {"color:red; font-family: \"Arial\", sans-serif;margin:0 auto",
         "color:red;font-family:\"Arial\", sans-serif;margin:0 auto"},
        {"color:RGB(1,2,3) !important;width:calc(100% - 10px)", "color:RGB(1,2,3) !important;width:calc(100% - 10px)"},
        {"background:-webkit-gradient(linear,left top,left bottom,from(#fff),to(#000))",
         "background:-webkit-gradient(linear,left top,left bottom,from(#fff),to(#000))"},
        // The message's own images stay, as data: URIs; nothing else does.
        {"background:#fff url( \"cid:logo@x\" ) no-repeat",
         "background:#fff url(\"data:image/png;base64,AAAA\") no-repeat"},
        {"background:url(cid:other@x);color:blue", "color:blue"},
        {"background:url(data:image/png;base64,AA\"AA)", ""},
        {"background:url(https://t.example/a);color:blue", "color:blue"},
        // Escapes and comments are decoded before judging.
        {"background:\\75 rl(https://t.example/a)", ""},
        {"background:\\000075rl(https://t.example/a)", ""},
        {"background:u\\rl(https://t.example/a)", ""},
        {"background:\\55 RL(https://t.example/a)", ""},
        {"background:u/**/rl(https://t.example/a);color:red", "color:red"},
        {"be\\68 avior:url(x.htc);color:blue", "color:blue"},
        {"-moz-binding:url(https://t.example/x.xml#x);width:1px", "width:1px"},
        {"width:expression(alert(1));width:e\\78pression(alert(1))", ""},
        {"background-image:image-set('https://t.example/a' 1x)", ""},
        {"background-image:-webkit-image-set(url(https://t.example/a) 1x)", ""},
        {"background-image:image('https://t.example/a');background:cross-fade(url(a),url(b),50%)", ""},
        {"content:url(https://t.example/a);cursor:url(https://t.example/b),auto;list-style:url(c)", ""},
        {"filter:progid:DXImageTransform.Microsoft.AlphaImageLoader(src='https://t.example/a')", ""},
        {"-ms-filter:\"progid:DXImageTransform.Microsoft.AlphaImageLoader(src='https://t.example/a')\"", ""},
        {"--x:url(https://t.example/a);color:var(--x)", ""},
        {"color:red;{x}y:z;a:b", "color:red;a:b"},
        {"background:@import \"https://t.example/a.css\";color:red", "color:red"},
        {"font-family:\"x image-set(y\";content:'@import';color:red", "color:red"},
        // Written back so that it reads back the same.
        {"x:\\31 23;w:1\\65 m;margin:-\\31 px", "x:\\31 23;w:1\\65 m;margin:-\\31 px"},
        {"font-family:Arial\\,x", "font-family:Arial\\2c x"},
        {"width:1e3px", "width:1e3px"},
    };
    // Streaming the input after the check makes a failure name the case that caused it.
    for (const Case& c : cases)
        EXPECT_EQ(cdo::detail::CleanStyleDeclarations(c.css, Images), c.kept) << c.css;
}

// Rules keep the declarations that survive, as in the @media case. @import and @font-face rules go
// whole, a leftover <!-- --> marker is stripped, and an unclosed brace is closed. Stray closing
// braces end the sheet, so d{e:f} after them is lost.
TEST(CssClean, StyleSheetsKeepOnlyRulesThatCannotLoad) {
    struct Case {
        const char* css;
        const char* kept;
    };
    // An empty kept string means no rule survived, as with the attribute selector holding a URL.
    const Case cases[] = {
        {"p.x > a:hover, td{color:red} @media only screen and (max-width:600px){.a{width:100%!important}}",
         "p.x > a:hover, td{color:red}@media only screen and (max-width:600px){.a{width:100%!important}}"},
        {"@import url(https://t.example/a.css); p{color:blue}", "p{color:blue}"},
        {"@\\69mport \"https://t.example/a.css\"; p{color:blue}", "p{color:blue}"},
        {"@import 'https://t.example/a.css';@IMPORT url(https://t.example/b.css)", ""},
        {"@font-face{font-family:x;src:url(https://t.example/f.woff)}p{font-family:x}", "p{font-family:x}"},
        {"@charset \"utf-8\"; @namespace url(http://www.w3.org/1999/xhtml); p{color:red}", "p{color:red}"},
        {"@media screen{p{background-image:url(https://t.example/a);color:red}}", "@media screen{p{color:red}}"},
        {"<!-- p{color:red} -->", "p{color:red}"},
        {"p{color:red", "p{color:red}"},
        {"a{b:c}}}d{e:f}", "a{b:c}"},
        {"a[href^=\"https://t.example/\"]{color:red}", ""},
        {"a/**/b{c:d}", "a/**/b{c:d}"},
        // Nothing in the output can end the style element around it.
        {"p{font-family:\"</style><b>\"}", "p{font-family:\"\\3c /style\\3e \\3c b\\3e \"}"},
        {"p\\3c /style\\3e {color:red}", "p\\3c /style\\3e {color:red}"},
    };
    // Each failure reports its input css.
    for (const Case& c : cases)
        EXPECT_EQ(cdo::detail::CleanStyleSheet(c.css, Images), c.kept) << c.css;
}
