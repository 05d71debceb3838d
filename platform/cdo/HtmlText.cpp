// Text made from a HTML body, for a text body generated on request.
#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MessageModel.h"

#include <cstring>
#include <string>

namespace cdo {
namespace detail {

XmlDocPtr ParseHtml(std::string_view utf8) {
    if (utf8.empty())
        return nullptr;
    MessageParserOptions(); // makes sure libxml2 is initialised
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
