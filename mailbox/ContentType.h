// Makes a raw message show as HTML in the preview and the export when its
// header declares a text type other than text/html and text/plain, or a
// Content-Type that names no type at all: its first Content-Type field
// (one that follows a CR LF) is replaced by
//   Content-Type: text/html; charset="ISO-8859-1"
// Only the message's own header block is read and changed, its fields read
// as the message parser reads them (folded, with blanks or tabs, after the
// lines MessageHeaderStart skips). The message is left unchanged when a
// Content-Type field of that block names text/html or text/plain, when the
// first one names a type that is not text (a picture or a document sent
// alone stays a file), a multipart/ or message/ type or carries a boundary
// (the parts would be lost), when the message is named a file (a name or
// filename parameter), and when it has no Content-Type field after a CR LF
// (all bare-LF messages among them).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Rewrites `message` in place when needed; returns its length afterwards.
uint64_t ForceHtmlContentType(std::string& message);

// True when `head`, the first bytes of a longer message, holds all that the
// rewrite reads of the message: the rewrite of `head` then makes the same
// change as the rewrite of the whole message.
bool HoldsWhatTheRewriteReads(std::string_view head);
