// A small message whose HTML body shows three images through cid:
// references, two of them under one shared Content-ID and without file
// names, optionally followed by one ordinary attachment. The listing, the
// preview and the save tests all read it.
#pragma once

#include <string>

namespace orvtest {

// The decoded contents: logo.png "PNG-logo", the two parts of
// <dot@example.org> (image/gif) "GIF-dot-1" and "GIF-dot-2", the
// attachment doc.pdf "%PDF-1.4 small".
inline std::string InlineImagesMessage(bool withAttachment) {
    std::string m = "From: Ann <ann@example.org>\n"
                    "To: bob@example.org\n"
                    "Subject: Inline images\n"
                    "MIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"mixed\"\n"
                    "\n"
                    "--mixed\n"
                    "Content-Type: multipart/related; boundary=\"rel\"; type=\"text/html\"\n"
                    "\n"
                    "--rel\n"
                    "Content-Type: text/html; charset=utf-8\n"
                    "\n"
                    "<html><body><p>Logo <img src=\"cid:logo@example.org\"> and dot "
                    "<img src=\"cid:dot@example.org\"></p></body></html>\n"
                    "--rel\n"
                    "Content-Type: image/png; name=\"logo.png\"\n"
                    "Content-ID: <logo@example.org>\n"
                    "Content-Transfer-Encoding: base64\n"
                    "\n"
                    "UE5HLWxvZ28=\n"
                    "--rel\n"
                    "Content-Type: image/gif\n"
                    "Content-ID: <dot@example.org>\n"
                    "Content-Transfer-Encoding: base64\n"
                    "\n"
                    "R0lGLWRvdC0x\n"
                    "--rel\n"
                    "Content-Type: image/gif\n"
                    "Content-ID: <dot@example.org>\n"
                    "Content-Transfer-Encoding: base64\n"
                    "\n"
                    "R0lGLWRvdC0y\n"
                    "--rel--\n"
                    "\n";
    if (withAttachment)
        m += "--mixed\n"
             "Content-Type: application/pdf; name=\"doc.pdf\"\n"
             "Content-Disposition: attachment; filename=\"doc.pdf\"\n"
             "\n"
             "%PDF-1.4 small\n";
    return m + "--mixed--\n";
}

} // namespace orvtest
