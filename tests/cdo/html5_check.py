#!/usr/bin/env python3
"""Reads preview pages the way a browser does (html5lib, an HTML5 parser)
and reports what in the parsed tree could run or load anything.

Usage: html5_check.py PAGE...  For each page it prints "== PAGE", one
"bad: ..." line per finding and one "text: ..." line with the page's
visible text (blanks folded)."""

import re
import sys

import html5lib

HTML = "{http://www.w3.org/1999/xhtml}"

# Elements that run, embed or load something, are inert, or are raw text.
BAD_ELEMENTS = {
    "script", "iframe", "frame", "frameset", "object", "embed", "applet", "base", "link", "param",
    "source", "track", "noscript", "template", "noembed", "noframes", "xmp", "plaintext", "portal",
    "video", "audio", "svg", "math", "image", "isindex", "keygen", "bgsound",
}

# Our own two meta elements, first in the head.
OWN_META = [
    {"http-equiv": "Content-Security-Policy",
     "content": "default-src 'none'; img-src data:; style-src 'unsafe-inline'; form-action 'none'; "
                "base-uri 'none'"},
    {"charset": "utf-8"},
]

URL_ATTRIBUTES = {"src", "href", "background", "poster", "srcset", "action", "formaction", "data",
                  "codebase", "cite", "longdesc", "usemap", "dynsrc", "lowsrc", "ping", "manifest",
                  "xlink:href", "archive", "classid", "profile", "icon"}


def compact(url):
    """A URL as a browser reads it."""
    url = url.strip("\x00\t\n\x0c\r ")
    return re.sub(r"[\t\n\r]", "", url).lower()


def decode_css(css):
    """CSS text with comments removed and escapes decoded, in lower case."""
    css = re.sub(r"/\*.*?(\*/|$)", "", css, flags=re.S)

    def unescape(m):
        if m.group(1):
            cp = int(m.group(1), 16)
            return chr(cp) if 0 < cp <= 0x10FFFF and not 0xD800 <= cp <= 0xDFFF else "\ufffd"
        return m.group(2)

    css = re.sub(r"\\(?:([0-9a-fA-F]{1,6})[ \t\n\r\f]?|([^\n0-9a-fA-F]))", unescape, css)
    return css.lower()


CSS_LOADERS = re.compile(
    r"@import|@font-face|@namespace|expression\s*\(|behavior|binding|image-set\s*\(|"
    r"(?<![-\w])image\s*\(|cross-fade\s*\(|element\s*\(|src\s*\(|progid|javascript:|"
    r"[\"'][^\"']*//")  # a string naming a place (old filters load from strings)


def css_findings(css):
    text = decode_css(css)
    found = []
    for m in re.finditer(r"url\s*\(\s*['\"]?([^'\")\s]*)", text):
        if not m.group(1).startswith("data:image/"):
            found.append("url(" + m.group(1) + ")")
    # "//" inside our own data: URIs is base64, not a host.
    stripped = re.sub(r"url\(\s*['\"]?data:image/[^'\")]*['\"]?\s*\)", "", text)
    for m in CSS_LOADERS.finditer(stripped):
        found.append(m.group(0))
    return found


def check(page):
    doc = html5lib.parse(page, treebuilder="etree", namespaceHTMLElements=True)
    bad = []
    text = []
    head = doc.find(HTML + "head")
    metas = [e for e in head if e.tag == HTML + "meta"] if head is not None else []
    own = [dict(e.attrib) for e in metas[:2]]
    if own != OWN_META:
        bad.append("head does not begin with the page's own policy and charset: %r" % own)
    own_meta = set(id(e) for e in metas[:2] if dict(e.attrib) in OWN_META)

    def walk(node, in_head, hidden):
        tag = node.tag
        if not isinstance(tag, str):  # comment
            bad.append("comment in the parsed page: %r" % node.text)
            return
        if not tag.startswith(HTML):
            bad.append("foreign element " + tag)
            name = tag.split("}")[-1]
        else:
            name = tag[len(HTML):]
        if name in BAD_ELEMENTS:
            bad.append("element " + name)
        if name == "meta" and id(node) not in own_meta:
            bad.append("meta element %r" % dict(node.attrib))
        for attr, value in node.attrib.items():
            attr_name = attr.split("}")[-1] if attr.startswith("{") else attr
            lower = attr_name.lower()
            if lower.startswith("on"):
                bad.append("event handler %s=%r on %s" % (attr_name, value, name))
            elif lower == "style":
                for f in css_findings(value):
                    bad.append("style of %s loads: %s" % (name, f))
            elif lower in URL_ATTRIBUTES or attr.startswith("{"):
                url = compact(value)
                if lower == "href" and name in ("a", "area") and \
                        re.match(r"(https?:|mailto:|#)", url):
                    continue
                if lower in ("src", "background") and url.startswith("data:image/"):
                    continue
                bad.append("%s=%r on %s" % (attr_name, value, name))
            elif "javascript:" in compact(value):
                bad.append("%s=%r on %s" % (attr_name, value, name))
        if name == "style":
            for f in css_findings(node.text or ""):
                bad.append("style sheet loads: " + f)
        hide = hidden or in_head or name in ("style", "title", "textarea", "select", "option")
        if node.text and not hide:
            text.append(node.text)
        for child in node:
            walk(child, in_head or name == "head", hide)
            if child.tail and not hide:
                text.append(child.tail)

    walk(doc, False, False)
    return bad, " ".join(" ".join(text).split())


def main():
    for path in sys.argv[1:]:
        with open(path, encoding="utf-8") as f:
            page = f.read()
        bad, text = check(page)
        print("== " + path)
        for b in bad:
            print("bad: " + b.replace("\n", " "))
        print("text: " + text)


if __name__ == "__main__":
    main()
