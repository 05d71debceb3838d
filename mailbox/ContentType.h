// Makes a raw message show as HTML in the preview and the export when none
// of its Content-Type lines names text/html or text/plain: the first such
// header line (after a CR LF) is replaced by
//   Content-Type: text/html; charset="ISO-8859-1"
// A first Content-Type line that names a multipart/ or message/ type or
// carries a boundary parameter is never replaced (the parts would be lost),
// and a message without any Content-Type line after a CR LF (all bare-LF
// messages among them) is left unchanged.
#pragma once

#include <cstdint>
#include <string>

// Rewrites `message` in place when needed; returns its length afterwards.
uint64_t ForceHtmlContentType(std::string& message);
