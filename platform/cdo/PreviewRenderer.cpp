#include "platform/cdo/PreviewRenderer.h"

#include "platform/cdo/CssClean.h"
#include "platform/cdo/HtmlDoc.h"
#include "platform/cdo/MessageModel.h"

#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace cdo {
namespace {

// One inlined image (decoded), and all inlined images of a page (as data: URIs).
constexpr size_t kMaxImageBytes = size_t(5) << 20;
constexpr size_t kMaxInlinedBytes = size_t(28) << 20;

const char kPageStart[] = "<!DOCTYPE html>\n<html><head>"
                          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; img-src data:; "
                          "style-src 'unsafe-inline'; form-action 'none'; base-uri 'none'\">"
                          "<meta charset=\"utf-8\">";

// The page shows no more than this much of a message's body.
constexpr size_t kMaxPreviewBodyBytes = size_t(10) << 20;
const char kCutNotice[] =
    "<p><b>This message is too long to be shown whole: the preview shows its first 10 MB, not the rest. "
    "The saved document keeps all of it.</b></p><hr>";

const char kTextStart[] = "<body><pre style=\"white-space: pre-wrap; overflow-wrap: anywhere; margin: 0; "
                          "font-family: monospace;\">";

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

// What the cleaner does with an element of the message's HTML. Only the
// elements and attributes named here are ever written out, under their
// names from these tables, so the page holds nothing the cleaner did not
// judge.
enum class Kind {
    Unwrap,   // the tag goes, its content stays (the default)
    Keep,     // written with its allowed attributes
    Void,     // written without an end tag; what the parser put inside follows it
    Drop,     // goes with its content: a browser never shows that content
    Foreign,  // svg, math: goes with its content, except what a browser moves out of it
    AsPre,    // xmp, listing, plaintext: written as pre
    TextArea, // written with its text only
    Style,    // written with its style sheet cleaned
};

const std::map<std::string, Kind>& ElementKinds() {
    static const std::map<std::string, Kind> kinds = [] {
        std::map<std::string, Kind> m;
        for (const char* name :
             {"a",          "abbr",       "acronym", "address", "article", "aside",  "b",    "bdi",      "bdo",
              "big",        "blockquote", "button",  "caption", "center",  "cite",   "code", "colgroup", "dd",
              "del",        "details",    "dfn",     "dir",     "div",     "dl",     "dt",   "em",       "fieldset",
              "figcaption", "figure",     "font",    "footer",  "form",    "h1",     "h2",   "h3",       "h4",
              "h5",         "h6",         "header",  "hgroup",  "i",       "ins",    "kbd",  "label",    "legend",
              "li",         "main",       "map",     "mark",    "menu",    "nav",    "nobr", "ol",       "optgroup",
              "option",     "p",          "pre",     "q",       "rp",      "rt",     "ruby", "s",        "samp",
              "section",    "select",     "small",   "span",    "strike",  "strong", "sub",  "summary",  "sup",
              "table",      "tbody",      "td",      "tfoot",   "th",      "thead",  "time", "tr",       "tt",
              "u",          "ul",         "var"})
            m[name] = Kind::Keep;
        for (const char* name : {"area", "br", "col", "hr", "img", "input", "wbr"})
            m[name] = Kind::Void;
        // Raw text or inert in a browser, so their content is never shown.
        for (const char* name : {"script", "template", "iframe", "noembed", "noframes", "title"})
            m[name] = Kind::Drop;
        m["svg"] = Kind::Foreign;
        m["math"] = Kind::Foreign;
        for (const char* name : {"xmp", "listing", "plaintext"})
            m[name] = Kind::AsPre;
        m["textarea"] = Kind::TextArea;
        m["style"] = Kind::Style;
        return m;
    }();
    return kinds;
}

// Attributes that cannot load or run anything, whatever their value.
const char* const kPlainAttributes[] = {
    "abbr",        "align",       "alink",    "alt",       "axis",     "bgcolor", "border",   "bordercolor",
    "cellpadding", "cellspacing", "char",     "charoff",   "checked",  "class",   "clear",    "color",
    "cols",        "colspan",     "compact",  "coords",    "datetime", "dir",     "disabled", "face",
    "for",         "frame",       "headers",  "height",    "hreflang", "hspace",  "id",       "ismap",
    "label",       "lang",        "link",     "maxlength", "multiple", "name",    "nowrap",   "open",
    "placeholder", "readonly",    "reversed", "role",      "rows",     "rowspan", "rules",    "scope",
    "selected",    "shape",       "size",     "span",      "start",    "summary", "text",     "title",
    "type",        "usemap",      "valign",   "value",     "vlink",    "vspace",  "width",    "wrap",
    nullptr};

const char* const kBodyAttributes[] = {"alink", "bgcolor", "class", "dir",   "id",
                                       "lang",  "link",    "text",  "vlink", nullptr};

// Elements before which a browser ends svg or math content: everything
// from such an element on is ordinary HTML again.
const char* const kBreakOut[] = {"b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
                                 "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
                                 "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
                                 "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
                                 "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  nullptr};

// Places inside svg and math where HTML elements stay inside.
const char* const kIntegrationPoints[] = {"foreignobject", "desc",           "title", "mi", "mo", "mn", "ms",
                                          "mtext",         "annotation-xml", nullptr};

std::string LowerName(const xmlChar* name) {
    std::string s = name ? reinterpret_cast<const char*>(name) : "";
    for (char& c : s)
        c = g_ascii_tolower(c);
    return s;
}

bool HasAttribute(xmlNode* node, const char* name) {
    for (xmlAttr* a = node->properties; a; a = a->next)
        if (LowerName(a->name) == name)
            return true;
    return false;
}

std::string TextContent(xmlNode* node) {
    xmlChar* raw = xmlNodeGetContent(node);
    std::string text = raw ? reinterpret_cast<const char*>(raw) : "";
    xmlFree(raw);
    return text;
}

// Writes the message's HTML again from libxml2's tree, keeping only what
// the tables above allow. The output is built so that an HTML5 parser
// reads it back as the tree that was checked: every text and attribute
// value is escaped, attribute values are always quoted, no comment, svg,
// math, script or other raw-text element is ever written, and the only
// elements with text content a browser reads raw (style, textarea) hold
// text that cannot end them.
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
        xmlNode* headNode = nullptr;
        xmlNode* bodyNode = nullptr;
        for (xmlNode* child = root->children; child; child = child->next) {
            if (!headNode && detail::IsElement(child, "head"))
                headNode = child;
            if (!bodyNode && detail::IsElement(child, "body"))
                bodyNode = child;
        }
        if (headNode) {
            bool titled = false;
            for (xmlNode* child = headNode->children; child; child = child->next) {
                if (detail::IsElement(child, "style")) {
                    head += "<style>" + CleanSheet(TextContent(child)) + "</style>";
                } else if (detail::IsElement(child, "title") && !titled) {
                    head += "<title>" + EscapeText(TextContent(child)) + "</title>";
                    titled = true;
                }
            }
        }
        m_out = &body;
        body += "<body";
        if (bodyNode)
            AppendAttributes(bodyNode, "body");
        body += ">";
        if (detail::IsElement(root, "html")) {
            for (xmlNode* child = root->children; child; child = child->next)
                if (child != headNode)
                    Walk(child);
        } else {
            Walk(root);
        }
        body += "</body>";
        m_out = nullptr;
    }

private:
    enum class Leave { Nothing, EndTag, EndIntegrationPoint, EndForeign };
    struct Open {
        Leave leave;
        const char* name;
    };

    void Walk(xmlNode* top) {
        detail::WalkTree(
            top, [&](xmlNode* node) { return Enter(node); },
            [&](xmlNode*) {
                Open open = m_open.back();
                m_open.pop_back();
                switch (open.leave) {
                case Leave::EndTag: *m_out += std::string("</") + open.name + ">"; break;
                case Leave::EndIntegrationPoint: --m_integrationDepth; break;
                case Leave::EndForeign: m_foreign = false; break;
                case Leave::Nothing: break;
                }
            });
    }

    bool Enter(xmlNode* node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (!m_foreign && node->content)
                *m_out += EscapeText(reinterpret_cast<const char*>(node->content));
            m_open.push_back({Leave::Nothing, nullptr});
            return false;
        }
        if (node->type != XML_ELEMENT_NODE) { // comments, processing instructions
            m_open.push_back({Leave::Nothing, nullptr});
            return false;
        }
        std::string name = LowerName(node->name);
        if (m_foreign) {
            // Inside svg or math nothing shows until an element that a
            // browser moves out of it; from there on it is HTML again.
            bool breaksOut = In(name.c_str(), kBreakOut) ||
                             (name == "font" && (HasAttribute(node, "color") || HasAttribute(node, "face") ||
                                                 HasAttribute(node, "size")));
            if (m_integrationDepth > 0 || !breaksOut) {
                bool integration = In(name.c_str(), kIntegrationPoints);
                m_integrationDepth += integration ? 1 : 0;
                m_open.push_back({integration ? Leave::EndIntegrationPoint : Leave::Nothing, nullptr});
                return true;
            }
            m_foreign = false;
        }
        const auto& kinds = ElementKinds();
        auto found = kinds.find(name);
        Kind kind = found == kinds.end() ? Kind::Unwrap : found->second;
        const char* canonical = found == kinds.end() ? nullptr : found->first.c_str();
        switch (kind) {
        case Kind::Unwrap: m_open.push_back({Leave::Nothing, nullptr}); return true;
        case Kind::Drop: m_open.push_back({Leave::Nothing, nullptr}); return false;
        case Kind::Foreign:
            m_foreign = true;
            m_integrationDepth = 0;
            m_open.push_back({Leave::EndForeign, nullptr});
            return true;
        case Kind::Style:
            *m_out += "<style>" + CleanSheet(TextContent(node)) + "</style>";
            m_open.push_back({Leave::Nothing, nullptr});
            return false;
        case Kind::TextArea:
            *m_out += "<textarea";
            AppendAttributes(node, canonical);
            *m_out += ">" + EscapeText(TextContent(node)) + "</textarea>";
            m_open.push_back({Leave::Nothing, nullptr});
            return false;
        case Kind::AsPre: canonical = "pre"; break;
        case Kind::Keep:
        case Kind::Void: break;
        }
        *m_out += "<";
        *m_out += canonical;
        AppendAttributes(node, canonical);
        *m_out += ">";
        // A browser drops a line feed right after <pre> (libxml2 keeps it
        // in the text, so a pre's own one is still there); xmp and
        // plaintext keep theirs, so one is added for the browser to drop.
        if (kind == Kind::AsPre && name != "listing")
            *m_out += "\n";
        m_open.push_back({kind == Kind::Void ? Leave::Nothing : Leave::EndTag, canonical});
        return true;
    }

    void AppendAttributes(xmlNode* node, const char* element) {
        bool isBody = std::strcmp(element, "body") == 0;
        bool isLink = std::strcmp(element, "a") == 0 || std::strcmp(element, "area") == 0;
        bool takesSrc = std::strcmp(element, "img") == 0 || std::strcmp(element, "input") == 0;
        bool takesBackground = isBody || std::strcmp(element, "table") == 0 || std::strcmp(element, "td") == 0 ||
                               std::strcmp(element, "th") == 0 || std::strcmp(element, "tr") == 0;
        std::set<std::string> seen;
        for (xmlAttr* attr = node->properties; attr; attr = attr->next) {
            if (attr->ns)
                continue; // xml:lang, xlink:href and their kind
            std::string name = LowerName(attr->name);
            bool plainName = !name.empty();
            for (char c : name)
                plainName = plainName && (g_ascii_isalnum(c) || c == '-');
            if (!plainName || seen.count(name))
                continue;
            xmlChar* raw = xmlNodeListGetString(node->doc, attr->children, 1);
            std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
            xmlFree(raw);

            if (name == "style") {
                value = CleanDeclarations(value);
                if (value.empty())
                    continue;
            } else if (name == "href") {
                value = CompactUrl(value);
                if (!isLink || !IsSafeLink(value))
                    continue;
            } else if (name == "src" || name == "background") {
                if (!(name == "src" ? takesSrc : takesBackground))
                    continue;
                value = ImageUrl(value);
                if (value.empty())
                    continue;
            } else if (name == "usemap") {
                if (value.empty() || value[0] != '#')
                    continue; // only a map of this page
            } else if (isBody ? !In(name.c_str(), kBodyAttributes)
                              : !(In(name.c_str(), kPlainAttributes) || name.compare(0, 5, "aria-") == 0)) {
                continue;
            }
            seen.insert(name);
            *m_out += " " + name + "=\"" + EscapeText(value) + "\"";
        }
    }

    // The message's own image for a src, background or CSS url(): a data:
    // image URI kept as it is, or a cid: reference made into one; "" for
    // anything else.
    std::string ImageUrl(const std::string& raw) {
        std::string url = CompactUrl(raw);
        if (StartsWithNoCase(url, "data:image/"))
            return url;
        if (StartsWithNoCase(url, "cid:"))
            return ImageForCid(url.substr(4));
        return std::string();
    }

    std::string CleanSheet(const std::string& css) {
        return detail::CleanStyleSheet(css, [this](const std::string& url) { return ImageUrl(url); });
    }
    std::string CleanDeclarations(const std::string& css) {
        return detail::CleanStyleDeclarations(css, [this](const std::string& url) { return ImageUrl(url); });
    }

    // A data: URI for the image with this Content-ID, or "" when there is
    // none or it would pass the size limits.
    std::string ImageForCid(const std::string& cidRef) {
        std::string cid;
        for (size_t i = 0; i < cidRef.size(); ++i) {
            if (cidRef[i] == '%' && i + 2 < cidRef.size() && g_ascii_isxdigit(cidRef[i + 1]) &&
                g_ascii_isxdigit(cidRef[i + 2])) {
                cid.push_back(
                    static_cast<char>(g_ascii_xdigit_value(cidRef[i + 1]) * 16 + g_ascii_xdigit_value(cidRef[i + 2])));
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
    std::string* m_out = nullptr;
    std::vector<Open> m_open;
    bool m_foreign = false;
    int m_integrationDepth = 0;
};

} // namespace

bool RenderMessageFileToHtml(const std::string& messagePath, std::string& html) {
    html.clear();
    std::shared_ptr<ParsedMessage> msg;
    try {
        Stream stream;
        stream.Open();
        stream.LoadFromFile(messagePath);
        msg = ParseMessage(stream.Source());
    } catch (const ComError&) {
        return false;
    }
    std::string head, body;
    bool cut = false;
    if (msg->HtmlPart()) {
        Sanitizer(*msg).Render(PartTextUtf8Prefix(msg->HtmlPart(), kMaxPreviewBodyBytes, cut), head, body);
    } else if (msg->TextPart()) {
        body =
            kTextStart + EscapeText(PartTextUtf8Prefix(msg->TextPart(), kMaxPreviewBodyBytes, cut)) + "</pre></body>";
    } else {
        body = "<body></body>";
    }
    if (cut) {
        // Said at the top of the page, where it is seen first.
        const size_t open = body.compare(0, 5, "<body") == 0 ? body.find('>') : std::string::npos;
        body.insert(open == std::string::npos ? 0 : open + 1, kCutNotice);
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
