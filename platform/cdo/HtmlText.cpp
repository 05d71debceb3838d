// Text made from a HTML body, for a text body generated on request.
#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MessageModel.h"

#include <cstring>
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

} // namespace

XmlDocPtr ParseHtml(std::string_view utf8) {
    if (utf8.empty())
        return nullptr;
    MessageParserOptions(); // makes sure libxml2 is initialised
    std::string capped;
    utf8 = CapAttributes(utf8, capped);
    int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET |
                  HTML_PARSE_IGNORE_ENC | HTML_PARSE_COMPACT;
    return XmlDocPtr(htmlReadMemory(utf8.data(), static_cast<int>(std::min<size_t>(utf8.size(), INT32_MAX)),
                                    nullptr, "UTF-8", options));
}

bool IsElement(const xmlNode* node, const char* name) {
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

} // namespace detail

namespace {

bool NameIn(const xmlNode* node, const char* const* names) {
    if (!node || node->type != XML_ELEMENT_NODE || !node->name)
        return false;
    for (; *names; ++names)
        if (std::strcmp(reinterpret_cast<const char*>(node->name), *names) == 0)
            return true;
    return false;
}

const char* const kSkipped[] = {"script", "style", "head", "title", "template", "object", "applet",
                                "iframe", "frame", "frameset", "noembed", "select", "datalist", nullptr};
const char* const kParagraphs[] = {"p", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "blockquote",
                                   "table", "hr", "dl", "ul", "ol", "figure", "fieldset", nullptr};
const char* const kLines[] = {"div", "li", "tr", "dt", "dd", "address", "center", "section", "article",
                              "header", "footer", "nav", "aside", "main", "form", "caption",
                              "figcaption", "details", "summary", "body", "html", "legend", nullptr};

class TextBuilder {
public:
    void Enter(xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                Text(reinterpret_cast<const char*>(node->content));
            return;
        }
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (detail::IsElement(node, "br")) {
            NewLine();
        } else if (NameIn(node, kParagraphs)) {
            Break(2);
        } else if (NameIn(node, kLines)) {
            Break(1);
        }
        if (detail::IsElement(node, "pre"))
            ++m_pre;
        if (detail::IsElement(node, "li"))
            Emit("\xE2\x80\xA2 ");
        if ((detail::IsElement(node, "td") || detail::IsElement(node, "th")) && m_pendingBreaks == 0 &&
            m_trailingNewLines == 0 && !m_out.empty()) {
            m_pendingSpace = false;
            m_out.push_back('\t');
        }
    }

    void Leave(xmlNode* node) {
        if (node->type != XML_ELEMENT_NODE)
            return;
        if (detail::IsElement(node, "pre") && m_pre > 0)
            --m_pre;
        if (NameIn(node, kParagraphs))
            Break(2);
        else if (NameIn(node, kLines))
            Break(1);
    }

    std::string Finish() {
        while (!m_out.empty() && (m_out.back() == ' ' || m_out.back() == '\t' || m_out.back() == '\r' ||
                                  m_out.back() == '\n'))
            m_out.pop_back();
        return m_out;
    }

private:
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

    void Text(const char* s) {
        if (m_pre > 0) {
            for (const char* p = s; *p; ++p) {
                if (*p == '\r')
                    continue;
                if (*p == '\n')
                    NewLine();
                else
                    Emit(p, 1);
            }
            return;
        }
        const char* p = s;
        while (*p) {
            if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n' || *p == '\f') {
                m_pendingSpace = true;
                ++p;
                continue;
            }
            const char* start = p;
            while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n' && *p != '\f')
                ++p;
            std::string word(start, p);
            // A no-break space shows as a blank in text.
            for (size_t at = word.find("\xC2\xA0"); at != std::string::npos; at = word.find("\xC2\xA0", at))
                word.replace(at, 2, " ");
            Emit(word.data(), word.size());
        }
    }

    std::string m_out;
    int m_pendingBreaks = 0;
    int m_trailingNewLines = 0;
    bool m_pendingSpace = false;
    int m_pre = 0;
};

} // namespace

std::string HtmlToText(std::string_view htmlUtf8) {
    detail::XmlDocPtr doc = detail::ParseHtml(htmlUtf8);
    xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!root)
        return std::string();
    TextBuilder builder;
    detail::WalkTree(
        root,
        [&](xmlNode* node) {
            if (NameIn(node, kSkipped))
                return false;
            builder.Enter(node);
            return true;
        },
        [&](xmlNode* node) {
            if (!NameIn(node, kSkipped))
                builder.Leave(node);
        });
    return builder.Finish();
}

} // namespace cdo
