#include "platform/cdo/PreviewRenderer.h"

#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MessageModel.h"

#include <cstring>
#include <map>
#include <vector>

namespace cdo {
namespace {

// One inlined image (decoded), and all inlined images of a page (as data: URIs).
constexpr size_t kMaxImageBytes = size_t(5) << 20;
constexpr size_t kMaxInlinedBytes = size_t(28) << 20;

const char kPageStart[] =
    "<!DOCTYPE html>\n<html><head>"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
    "style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'\">"
    "<meta charset=\"utf-8\">";

const char kTextStart[] =
    "<body><pre style=\"white-space: pre-wrap; overflow-wrap: anywhere; margin: 0; "
    "font-family: monospace;\">";

// Elements that are dropped with everything inside them.
const char* const kDropped[] = {"script", "iframe", "frame", "frameset", "object", "embed", "applet",
                                "base", "link", "meta", "param", "template", "portal", "set",
                                "animate", nullptr};

// Attributes that load or name something outside the page and are never kept.
const char* const kDroppedAttributes[] = {"srcset", "ping", "action", "formaction", "codebase",
                                          "data", "archive", "classid", "longdesc", "cite",
                                          "manifest", "profile", "icon", "datasrc", nullptr};

bool In(const char* name, const char* const* names) {
    for (; *names; ++names)
        if (std::strcmp(name, *names) == 0)
            return true;
    return false;
}

bool StartsWithNoCase(std::string_view s, const char* prefix) {
    size_t n = std::strlen(prefix);
    return s.size() >= n && g_ascii_strncasecmp(s.data(), prefix, n) == 0;
}

bool EndsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A URL as a browser reads it: leading and trailing blanks and control
// characters and every tab or line break inside do not count.
std::string CompactUrl(std::string_view value) {
    std::string out;
    for (unsigned char c : value)
        if (c > 0x20 || (c == ' ' && !out.empty()))
            out.push_back(static_cast<char>(c));
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool IsSafeLink(const std::string& url) {
    return (!url.empty() && url[0] == '#') || StartsWithNoCase(url, "http:") || StartsWithNoCase(url, "https:") ||
           StartsWithNoCase(url, "mailto:");
}

// Only the characters of a base64 or percent-encoded data: URI, so that
// a kept URI cannot end the quoted string or the style element around it.
bool IsPlainDataUri(const std::string& url) {
    for (char c : url)
        if (!g_ascii_isalnum(c) && !std::strchr("+/=;:,.-_%", c))
            return false;
    return true;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\0': break;
        case '\r':
            if (i + 1 >= text.size() || text[i + 1] != '\n')
                out.push_back('\n');
            break;
        default: out.push_back(c);
        }
    }
    return out;
}

std::string ImageType(GMimeObject* part) {
    GMimeContentType* ct = g_mime_object_get_content_type(part);
    const char* type = ct ? g_mime_content_type_get_media_type(ct) : nullptr;
    const char* subtype = ct ? g_mime_content_type_get_media_subtype(ct) : nullptr;
    std::string result;
    if (type && subtype && g_ascii_strcasecmp(type, "image") == 0) {
        result = std::string("image/") + subtype;
    } else {
        // Images sent as application/octet-stream: go by the file name.
        std::string name = PartFileName(part);
        size_t dot = name.rfind('.');
        std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
        for (char& c : ext)
            c = g_ascii_tolower(c);
        if (ext == "png" || ext == "gif" || ext == "bmp" || ext == "webp")
            result = "image/" + ext;
        else if (ext == "jpg" || ext == "jpeg")
            result = "image/jpeg";
    }
    for (char& c : result) {
        c = g_ascii_tolower(c);
        if (!g_ascii_isalnum(c) && c != '/' && c != '.' && c != '+' && c != '-')
            return std::string();
    }
    return result;
}

class Sanitizer {
public:
    explicit Sanitizer(ParsedMessage& msg) : m_msg(msg) {}

    // The head additions (sanitised style and title elements) and the
    // sanitised body of a HTML document.
    void Render(std::string_view htmlUtf8, std::string& head, std::string& body) {
        detail::XmlDocPtr doc = detail::ParseHtml(htmlUtf8);
        xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
        if (!root) {
            body = "<body></body>";
            return;
        }
        std::vector<xmlNode*> doomed;
        detail::WalkTree(
            root,
            [&](xmlNode* node) {
                if (node->type == XML_COMMENT_NODE || node->type == XML_PI_NODE) {
                    doomed.push_back(node);
                    return false;
                }
                if (node->type != XML_ELEMENT_NODE)
                    return true;
                if (In(reinterpret_cast<const char*>(node->name), kDropped)) {
                    doomed.push_back(node);
                    return false;
                }
                CleanAttributes(node);
                if (detail::IsElement(node, "style"))
                    CleanStyleElement(node);
                return true;
            },
            [](xmlNode*) {});
        for (xmlNode* node : doomed) {
            xmlUnlinkNode(node);
            xmlFreeNode(node);
        }

        xmlNode* headNode = nullptr;
        xmlNode* bodyNode = nullptr;
        for (xmlNode* child = root->children; child; child = child->next) {
            if (!headNode && detail::IsElement(child, "head"))
                headNode = child;
            if (!bodyNode && detail::IsElement(child, "body"))
                bodyNode = child;
        }
        if (headNode)
            for (xmlNode* child = headNode->children; child; child = child->next)
                if (detail::IsElement(child, "style") || detail::IsElement(child, "title"))
                    head += Dump(doc.get(), child);
        body = bodyNode ? Dump(doc.get(), bodyNode) : std::string("<body></body>");
    }

private:
    static std::string Dump(xmlDoc* doc, xmlNode* node) {
        xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
        if (!out)
            return std::string();
        htmlNodeDumpFormatOutput(out, doc, node, "UTF-8", 0);
        xmlOutputBufferFlush(out);
        std::string text(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)), xmlOutputBufferGetSize(out));
        xmlOutputBufferClose(out);
        return text;
    }

    void CleanAttributes(xmlNode* node) {
        bool isLink = detail::IsElement(node, "a") || detail::IsElement(node, "area");
        xmlAttr* attr = node->properties;
        while (attr) {
            xmlAttr* next = attr->next;
            std::string name = attr->name ? reinterpret_cast<const char*>(attr->name) : "";
            for (char& c : name)
                c = g_ascii_tolower(c);
            xmlChar* raw = xmlNodeListGetString(node->doc, attr->children, 1);
            std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
            xmlFree(raw);

            bool remove = false;
            std::string replacement;
            bool replace = false;
            if (name.compare(0, 2, "on") == 0 || In(name.c_str(), kDroppedAttributes)) {
                remove = true;
            } else if (name == "style") {
                replacement = CleanCss(value);
                replace = replacement != value;
            } else if (EndsWith(name, "href")) {
                remove = !(isLink && IsSafeLink(CompactUrl(value)));
            } else if (EndsWith(name, "src") || name == "background" || name == "poster") {
                std::string url = CompactUrl(value);
                if (StartsWithNoCase(url, "data:image/")) {
                    // kept: it is the message's own image
                } else if (StartsWithNoCase(url, "cid:")) {
                    replacement = ImageForCid(url.substr(4));
                    remove = replacement.empty();
                    replace = !remove;
                } else {
                    remove = true;
                }
            }
            if (remove)
                xmlRemoveProp(attr);
            else if (replace)
                xmlSetProp(node, attr->name, reinterpret_cast<const xmlChar*>(replacement.c_str()));
            attr = next;
        }
    }

    void CleanStyleElement(xmlNode* node) {
        xmlChar* raw = xmlNodeGetContent(node);
        std::string css = raw ? reinterpret_cast<const char*>(raw) : "";
        xmlFree(raw);
        std::string clean = CleanCss(css);
        if (clean != css) {
            xmlNodeSetContent(node, nullptr);
            xmlNodeAddContentLen(node, reinterpret_cast<const xmlChar*>(clean.data()), static_cast<int>(clean.size()));
        }
    }

    // Keeps url() only for the message's own images; @import goes.
    std::string CleanCss(std::string_view css) {
        std::string out;
        size_t i = 0;
        while (i < css.size()) {
            if (StartsWithNoCase(css.substr(i), "@import")) {
                out += "@x-import";
                i += 7;
                continue;
            }
            if (!StartsWithNoCase(css.substr(i), "url(")) {
                out.push_back(css[i++]);
                continue;
            }
            size_t j = i + 4;
            while (j < css.size() && (css[j] == ' ' || css[j] == '\t' || css[j] == '\r' || css[j] == '\n'))
                ++j;
            char quote = (j < css.size() && (css[j] == '"' || css[j] == '\'')) ? css[j] : 0;
            if (quote)
                ++j;
            size_t start = j;
            while (j < css.size() && (quote ? css[j] != quote : css[j] != ')'))
                ++j;
            std::string url = CompactUrl(css.substr(start, j - start));
            if (quote && j < css.size())
                ++j;
            while (j < css.size() && css[j] != ')')
                ++j;
            if (j < css.size())
                ++j;
            std::string kept;
            if (StartsWithNoCase(url, "data:image/") && IsPlainDataUri(url))
                kept = url;
            else if (StartsWithNoCase(url, "cid:"))
                kept = ImageForCid(url.substr(4));
            out += "url(\"" + kept + "\")";
            i = j;
        }
        return out;
    }

    // A data: URI for the image with this Content-ID, or "" when there is
    // none or it would pass the size limits.
    std::string ImageForCid(const std::string& cidRef) {
        std::string cid;
        for (size_t i = 0; i < cidRef.size(); ++i) {
            if (cidRef[i] == '%' && i + 2 < cidRef.size() && g_ascii_isxdigit(cidRef[i + 1]) &&
                g_ascii_isxdigit(cidRef[i + 2])) {
                cid.push_back(static_cast<char>(g_ascii_xdigit_value(cidRef[i + 1]) * 16 +
                                                g_ascii_xdigit_value(cidRef[i + 2])));
                i += 2;
            } else {
                cid.push_back(cidRef[i]);
            }
        }
        auto cached = m_images.find(cid);
        if (cached == m_images.end()) {
            std::string uri;
            GMimeObject* part = m_msg.FindByContentId(cid);
            if (part && GMIME_IS_PART(part)) {
                std::string type = ImageType(part);
                if (!type.empty()) {
                    std::string bytes = PartContent(part);
                    if (bytes.size() <= kMaxImageBytes) {
                        gchar* b64 = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
                        uri = "data:" + type + ";base64," + b64;
                        g_free(b64);
                    }
                }
            }
            cached = m_images.emplace(cid, std::move(uri)).first;
        }
        // Every use counts, so that one image shown many times cannot blow the page up.
        const std::string& uri = cached->second;
        if (uri.empty() || m_inlined + uri.size() > kMaxInlinedBytes)
            return std::string();
        m_inlined += uri.size();
        return uri;
    }

    ParsedMessage& m_msg;
    std::map<std::string, std::string> m_images;
    size_t m_inlined = 0;
};

} // namespace

bool RenderMessageFileToHtml(const std::string& messagePath, std::string& html) {
    html.clear();
    std::shared_ptr<ParsedMessage> msg;
    try {
        Stream stream;
        stream.Open();
        stream.LoadFromFile(messagePath);
        msg = ParseMessageBytes(stream.Bytes());
    } catch (const ComError&) {
        return false;
    }
    std::string head, body;
    if (msg->HtmlPart()) {
        Sanitizer(*msg).Render(msg->HtmlUtf8(), head, body);
    } else if (msg->TextPart()) {
        body = kTextStart + EscapeText(msg->TextUtf8()) + "</pre></body>";
    } else {
        body = "<body></body>";
    }
    html.reserve(sizeof kPageStart + head.size() + body.size() + 32);
    html += kPageStart;
    html += head;
    html += "</head>";
    html += body;
    html += "</html>\n";
    return true;
}

} // namespace cdo
