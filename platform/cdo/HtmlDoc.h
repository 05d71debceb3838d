// libxml2 helpers shared by the text generator and the preview renderer.
// Internal to platform/cdo.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>

#include <memory>
#include <string_view>

namespace cdo::detail {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Has libxml2 allocate through functions that note a failed allocation,
// for the text generator's check; called once, before libxml2 is first used.
void WatchXmlMemory();

// Parses UTF-8 HTML leniently (no network, no error output, the
// document's own charset declarations ignored). Null for empty input.
XmlDocPtr ParseHtml(std::string_view utf8);

// True when the node is an element with this (lower-case) name.
bool IsElement(const xmlNode* node, const char* name);

// Visits the tree below `root` in document order without recursion, so
// that deeply nested markup cannot exhaust the stack. `enter` returns
// whether to descend into the node's children; `leave` runs after them
// (also for nodes whose children were skipped).
template <class Enter, class Leave>
void WalkTree(xmlNode* root, Enter enter, Leave leave) {
    xmlNode* node = root;
    while (node) {
        if (enter(node) && node->children) {
            node = node->children;
            continue;
        }
        while (node) {
            xmlNode* next = node->next;
            xmlNode* parent = node->parent;
            leave(node);
            if (node == root) {
                node = nullptr;
                break;
            }
            if (next) {
                node = next;
                break;
            }
            node = parent;
        }
    }
}

} // namespace cdo::detail
