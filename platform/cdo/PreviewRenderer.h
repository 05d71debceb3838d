// Turns a message file into one self-contained HTML page for the preview
// pane: its HTML body with cid: images inlined as data: URIs, or its text
// body escaped, under a Content Security Policy that allows no script and
// no remote load.
#pragma once

#include <string>

namespace cdo {

// Returns false (and leaves `html` empty) when the file cannot be read.
bool RenderMessageFileToHtml(const std::string& messagePath, std::string& html);

} // namespace cdo
