// Cleaning of the style sheets and style attributes of a message's HTML
// for the preview. Internal to platform/cdo.
//
// The CSS is tokenised the way a browser tokenises it (comments removed,
// escapes decoded), judged on those tokens, and written out again from
// them, so that what is kept is exactly what was judged. Everything that
// can make the page load something goes: every url() and image function
// other than the message's own images, @import, @font-face and every other
// at-rule but @media, expression(), behavior, -moz-binding and any function
// not known to be harmless. The output never holds "<" followed by "/", so
// it cannot end the style element around it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cdo::detail {

// Gives the data: URI to show for an image URL of the message ("cid:..."
// or "data:image/..."), or "" when the URL must not be shown.
using CssImageResolver = std::function<std::string(const std::string& url)>;

// The content of a style element.
std::string CleanStyleSheet(std::string_view css, const CssImageResolver& images);

// The value of a style attribute (a list of declarations).
std::string CleanStyleDeclarations(std::string_view css, const CssImageResolver& images);

} // namespace cdo::detail
