// Text made from a HTML body, for a text body generated on request.
#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MessageModel.h"

#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace cdo {
namespace detail {

namespace {

// libxml2 compares each attribute of a start tag with all earlier ones and
// appends it at the end of a list, so one tag with tens of thousands of
// attributes takes minutes. No real tag has this many.
constexpr size_t kMaxAttributesPerTag = 1024;

bool IsHtmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The HTML with every start tag cut to its first kMaxAttributesPerTag
// attributes, as libxml2 would read the tags; `html` itself when no tag
// has more (the usual case, nothing copied).
std::string_view CapAttributes(std::string_view html, std::string& storage) {
    const size_t n = html.size();
    size_t copied = 0; // html[0, copied) is in storage when storage is used
    size_t i = 0;
    while (i < n) {
        size_t p = html.find('<', i);
        if (p == std::string_view::npos)
            break;
        if (html.compare(p, 4, "<!--") == 0) {
            size_t end = html.find("-->", p + 4);
            i = end == std::string_view::npos ? n : end + 3;
            continue;
        }
        if (p + 1 >= n || !g_ascii_isalpha(html[p + 1])) {
            i = p + 1;
            continue;
        }
        size_t j = p + 1;
        while (j < n && !IsHtmlSpace(html[j]) && html[j] != '>' && html[j] != '/')
            ++j;
        std::string name(html.substr(p + 1, j - p - 1));
        for (char& c : name)
            c = g_ascii_tolower(c);
        size_t count = 0;
        size_t cut = std::string_view::npos;
        bool closed = false;
        while (j < n) {
            while (j < n && IsHtmlSpace(html[j]))
                ++j;
            if (j >= n)
                break;
            if (html[j] == '>') {
                ++j;
                closed = true;
                break;
            }
            size_t start = j;
            while (j < n && !IsHtmlSpace(html[j]) && html[j] != '=' && html[j] != '>')
                ++j;
            if (j == start) { // a lone "="
                ++j;
                continue;
            }
            while (j < n && IsHtmlSpace(html[j]))
                ++j;
            if (j < n && html[j] == '=') {
                ++j;
                while (j < n && IsHtmlSpace(html[j]))
                    ++j;
                if (j < n && (html[j] == '"' || html[j] == '\'')) {
                    size_t close = html.find(html[j], j + 1);
                    j = close == std::string_view::npos ? n : close + 1;
                } else {
                    while (j < n && !IsHtmlSpace(html[j]) && html[j] != '>')
                        ++j;
                }
            }
            if (++count == kMaxAttributesPerTag + 1)
                cut = start;
        }
        if (cut != std::string_view::npos) {
            storage.append(html.substr(copied, cut - copied));
            if (closed)
                storage.push_back('>');
            copied = j;
        }
        i = j;
        // Script and style content is raw text to libxml2: no tags in it.
        if (name == "script" || name == "style") {
            size_t at = i;
            for (;;) {
                size_t lt = html.find("</", at);
                if (lt == std::string_view::npos) {
                    i = n;
                    break;
                }
                if (n - lt - 2 >= name.size() &&
                    g_ascii_strncasecmp(html.data() + lt + 2, name.c_str(), name.size()) == 0) {
                    i = lt;
                    break;
                }
                at = lt + 2;
            }
        }
    }
    if (copied == 0)
        return html;
    storage.append(html.substr(copied));
    return storage;
}

// Set on this thread when an allocation of libxml2 failed: the parser
// goes on after some failures as if the input were shorter.
thread_local bool t_xmlOutOfMemory = false;

void* WatchedMalloc(size_t size) {
    void* p = std::malloc(size);
    if (!p)
        t_xmlOutOfMemory = true;
    return p;
}

void* WatchedRealloc(void* old, size_t size) {
    void* p = std::realloc(old, size);
    if (!p)
        t_xmlOutOfMemory = true;
    return p;
}

char* WatchedStrdup(const char* s) {
    char* p = strdup(s);
    if (!p)
        t_xmlOutOfMemory = true;
    return p;
}

} // namespace

void WatchXmlMemory() { xmlMemSetup(std::free, WatchedMalloc, WatchedRealloc, WatchedStrdup); }

XmlDocPtr ParseHtml(std::string_view utf8) {
    if (utf8.empty())
        return nullptr;
    MessageParserOptions(); // makes sure libxml2 is initialised
    std::string capped;
    utf8 = CapAttributes(utf8, capped);
    // (XML_PARSE_HUGE: a text run over 10,000,000 bytes is kept whole.)
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                  HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT | XML_PARSE_HUGE;
    return XmlDocPtr(htmlReadMemory(utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)), nullptr,
                                    "UTF-8", options));
}

bool IsElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

} // namespace detail

namespace {

const char* const kSkipped[] = {"script", "style", "head",     "title",   "template", "object",   "applet",
                                "iframe", "frame", "frameset", "noembed", "select",   "datalist", nullptr};
const char* const kParagraphs[] = {"p",     "h1", "h2", "h3", "h4", "h5",     "h6",       "pre",  "blockquote",
                                   "table", "hr", "dl", "ul", "ol", "figure", "fieldset", nullptr};
const char* const kLines[] = {"div",        "li",      "tr",      "dt",   "dd",    "address", "center", "section",
                              "article",    "header",  "footer",  "nav",  "aside", "main",    "form",   "caption",
                              "figcaption", "details", "summary", "body", "html",  "legend",  nullptr};

bool NameIn(const char* name, const char* const* names) {
    for (; *names; ++names)
        if (std::strcmp(name, *names) == 0)
            return true;
    return false;
}

class TextBuilder {
public:
    explicit TextBuilder(size_t expected) { m_out.reserve(expected); }

    void Enter(const char* name) {
        if (std::strcmp(name, "br") == 0) {
            NewLine();
        } else if (NameIn(name, kParagraphs)) {
            Break(2);
        } else if (NameIn(name, kLines)) {
            Break(1);
        }
        if (std::strcmp(name, "pre") == 0)
            ++m_pre;
        if (std::strcmp(name, "li") == 0)
            Emit("\xE2\x80\xA2 ");
        if ((std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) && m_pendingBreaks == 0 &&
            m_trailingNewLines == 0 && !m_out.empty()) {
            m_pendingSpace = false;
            m_out.push_back('\t');
        }
    }

    void Leave(const char* name) {
        if (std::strcmp(name, "pre") == 0 && m_pre > 0)
            --m_pre;
        if (NameIn(name, kParagraphs))
            Break(2);
        else if (NameIn(name, kLines))
            Break(1);
    }

    // Text as it comes, in pieces of any length (never inside a character).
    void Text(const char* s, size_t n) {
        const char* const end = s + n;
        if (m_pre > 0) {
            const char* p = s;
            while (p < end) {
                const char* run = p;
                while (p < end && *p != '\r' && *p != '\n')
                    ++p;
                Emit(run, static_cast<size_t>(p - run));
                if (p < end) {
                    if (*p == '\n')
                        NewLine();
                    ++p;
                }
            }
            return;
        }
        const char* p = s;
        while (p < end) {
            if (IsBlank(*p)) {
                m_pendingSpace = true;
                ++p;
                continue;
            }
            const char* start = p;
            while (p < end && !IsBlank(*p))
                ++p;
            EmitWord(start, static_cast<size_t>(p - start));
        }
    }

    std::string Finish() {
        while (!m_out.empty() &&
               (m_out.back() == ' ' || m_out.back() == '\t' || m_out.back() == '\r' || m_out.back() == '\n'))
            m_out.pop_back();
        return std::move(m_out);
    }

private:
    static bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

    void Break(int lines) {
        if (!m_out.empty() && lines > m_pendingBreaks)
            m_pendingBreaks = lines;
    }

    void NewLine() {
        if (m_out.empty())
            return;
        FlushBreaks();
        TrimLineEnd();
        m_out += "\r\n";
        ++m_trailingNewLines;
        m_pendingSpace = false;
    }

    void TrimLineEnd() {
        while (!m_out.empty() && (m_out.back() == ' ' || m_out.back() == '\t'))
            m_out.pop_back();
    }

    void FlushBreaks() {
        while (m_pendingBreaks > m_trailingNewLines) {
            TrimLineEnd();
            m_out += "\r\n";
            ++m_trailingNewLines;
        }
        m_pendingBreaks = 0;
    }

    // Appends visible text; a pending blank is written first unless the line is empty.
    void Emit(const char* s, size_t n) {
        if (n == 0)
            return;
        FlushBreaks();
        if (m_pendingSpace && m_trailingNewLines == 0 && !m_out.empty())
            m_out.push_back(' ');
        m_pendingSpace = false;
        m_out.append(s, n);
        m_trailingNewLines = 0;
    }
    void Emit(const char* s) { Emit(s, std::strlen(s)); }

    // A word; a no-break space in it shows as a blank in text.
    void EmitWord(const char* s, size_t n) {
        const char* nbsp = static_cast<const char*>(memmem(s, n, "\xC2\xA0", 2));
        if (!nbsp) {
            Emit(s, n);
            return;
        }
        std::string word(s, n);
        for (size_t at = static_cast<size_t>(nbsp - s); at != std::string::npos; at = word.find("\xC2\xA0", at))
            word.replace(at, 2, " ");
        Emit(word.data(), word.size());
    }

    std::string m_out;
    int m_pendingBreaks = 0;
    int m_trailingNewLines = 0;
    bool m_pendingSpace = false;
    int m_pre = 0;
};

// The parser's events, turned into text as they come: no tree is built,
// so the text of a page costs no more memory than the text itself. The
// text is the one a walk over the parsed tree would give, so the events
// are placed where the tree would put them: the page is the document's
// first element; an element that starts when none is open goes to the end
// of the page when the page is the document's first node, and is no part
// of it otherwise (a DOCTYPE, wherever it stands, or a comment before the
// page, comes first); text outside every element has no place. The
// content of skipped elements is left out. A callback never lets an
// exception through the parser: a failure stops it and is raised again
// when it has returned.
struct TextEvents {
    xmlParserCtxtPtr parser = nullptr;
    TextBuilder builder;
    int depth = 0;            // elements open
    int hiddenDepth = 0;      // elements open whose content is not shown, the outermost of them included
    bool docStarted = false;  // the document has a first node
    bool pageIsFirst = false; // ... and it is the page
    bool hasPage = false;
    bool pageShown = false;
    bool pageOpen = false; // the element open outermost is the page itself
    std::string pageName;
    bool failed = false;

    explicit TextEvents(size_t expected) : builder(expected) {}

    template <class F>
    static void Guarded(void* ctx, F f) {
        TextEvents* self = static_cast<TextEvents*>(ctx);
        if (self->failed)
            return;
        try {
            f(*self);
        } catch (...) {
            self->failed = true;
            xmlStopParser(self->parser);
        }
    }

    void Open(const char* name) {
        ++depth;
        if (depth > 1) {
            if (hiddenDepth > 0 || NameIn(name, kSkipped))
                ++hiddenDepth;
            else
                builder.Enter(name);
            return;
        }
        pageOpen = false;
        bool shown;
        if (!docStarted || (!hasPage && !pageIsFirst)) {
            pageIsFirst = pageIsFirst || !docStarted;
            docStarted = true;
            hasPage = true;
            pageOpen = true;
            pageName = name;
            pageShown = !NameIn(name, kSkipped);
            shown = pageShown;
        } else {
            shown = pageIsFirst && pageShown && !NameIn(name, kSkipped);
        }
        if (shown)
            builder.Enter(name);
        else
            hiddenDepth = 1;
    }

    void Close(const char* name) {
        if (depth == 0)
            return;
        --depth;
        if (hiddenDepth > 0)
            --hiddenDepth;
        else if (depth > 0 || !pageOpen)
            builder.Leave(name); // (the page itself is left when the document ends)
    }

    // A node outside every element: the document's first when it has none.
    void OutsideNode() {
        if (!docStarted) {
            docStarted = true;
            pageIsFirst = false;
        }
    }

    std::string Finish() {
        if (hasPage && pageShown)
            builder.Leave(pageName.c_str());
        return builder.Finish();
    }

    static void Start(void* ctx, const xmlChar* name, const xmlChar**) {
        Guarded(ctx, [name](TextEvents& e) { e.Open(reinterpret_cast<const char*>(name)); });
    }

    static void End(void* ctx, const xmlChar* name) {
        Guarded(ctx, [name](TextEvents& e) { e.Close(reinterpret_cast<const char*>(name)); });
    }

    static void Characters(void* ctx, const xmlChar* text, int length) {
        Guarded(ctx, [text, length](TextEvents& e) {
            if (e.depth > 0 && e.hiddenDepth == 0 && length > 0)
                e.builder.Text(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
        });
    }

    static void Comment(void* ctx, const xmlChar*) {
        Guarded(ctx, [](TextEvents& e) {
            if (e.depth == 0)
                e.OutsideNode();
        });
    }

    static void Instruction(void* ctx, const xmlChar*, const xmlChar*) { Comment(ctx, nullptr); }

    // A DOCTYPE: the first one goes before every other node of the document.
    static void Doctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
        Guarded(ctx, [](TextEvents& e) {
            e.docStarted = true;
            e.pageIsFirst = false;
        });
    }
};

} // namespace

namespace {

// `owned`, when given, holds the page and is let go of as soon as the
// parser has its copy.
std::string PageText(std::string_view htmlUtf8, std::string* owned) {
    if (htmlUtf8.empty())
        return std::string();
    MessageParserOptions(); // makes sure libxml2 is initialised
    std::string capped;
    const std::string_view html = detail::CapAttributes(htmlUtf8, capped);
    if (html.size() > static_cast<size_t>(INT32_MAX))
        throw std::bad_alloc(); // more than the parser can take: no text rather than a cut one

    struct CtxtFree {
        void operator()(xmlParserCtxt* c) const { xmlFreeParserCtxt(c); }
    };
    // The parser copies the page once. It is told that the copy is UTF-8
    // without converting it into a second one (the conversion from UTF-8
    // to UTF-8 only copies); a byte that is not UTF-8 is then read as it
    // stands, as it was when the copy was converted.
    detail::t_xmlOutOfMemory = false;
    std::unique_ptr<xmlParserCtxt, CtxtFree> ctxt(
        xmlCreateMemoryParserCtxt(html.data(), static_cast<int>(html.size())));
    if (!ctxt || !ctxt->input || !ctxt->input->buf)
        throw std::bad_alloc();
    std::string().swap(capped);
    if (owned)
        std::string().swap(*owned);
    xmlCharEncodingHandlerPtr utf8 = xmlFindCharEncodingHandler("UTF-8");
    if (!utf8)
        throw std::bad_alloc();
    ctxt->input->buf->encoder = utf8;
    ctxt->charset = XML_CHAR_ENCODING_UTF8;
    if (ctxt->input->end - ctxt->input->cur >= 3 && std::memcmp(ctxt->input->cur, "\xEF\xBB\xBF", 3) == 0)
        ctxt->input->cur += 3; // a byte-order mark

    TextEvents events(static_cast<size_t>(ctxt->input->end - ctxt->input->cur));
    events.parser = ctxt.get();
    xmlSAXHandler* sax = ctxt->sax;
    std::memset(sax, 0, sizeof(xmlSAXHandlerV1));
    sax->startElement = &TextEvents::Start;
    sax->endElement = &TextEvents::End;
    sax->characters = &TextEvents::Characters;
    sax->cdataBlock = &TextEvents::Characters;
    sax->comment = &TextEvents::Comment;
    sax->processingInstruction = &TextEvents::Instruction;
    sax->internalSubset = &TextEvents::Doctype;
    sax->initialized = 1;
    ctxt->userData = &events;
    htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                                       HTML_PARSE_IGNORE_ENC | XML_PARSE_HUGE);
    ctxt->html = 1;
    htmlParseDocument(ctxt.get());
    // A parser stopped early, or short of memory for its own work or for
    // the text, has not seen the whole page: no text rather than a cut one.
    if (events.failed || ctxt->disableSAX || detail::t_xmlOutOfMemory)
        throw std::bad_alloc();
    return events.Finish();
}

} // namespace

std::string HtmlToText(std::string_view htmlUtf8) { return PageText(htmlUtf8, nullptr); }

std::string HtmlToText(std::string&& htmlUtf8) {
    std::string html = std::move(htmlUtf8);
    return PageText(html, &html);
}

} // namespace cdo
