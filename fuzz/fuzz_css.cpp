// The style cleaner on any text, as a style sheet and as a style attribute:
// no crash or hang, and the output never holds "</", which would end the
// style element around it. The message's one image is "cid:img".
#include "FuzzSupport.h"
#include "platform/cdo/CssClean.h"

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view css(reinterpret_cast<const char*>(data), size);
    const cdo::detail::CssImageResolver images = [](const std::string& url) {
        return url == "cid:img" ? std::string("data:image/png;base64,iVBORw0KGgo=") : std::string();
    };
    Check(cdo::detail::CleanStyleSheet(css, images).find("</") == std::string::npos, "a style sheet keeps \"</\"");
    Check(cdo::detail::CleanStyleDeclarations(css, images).find("</") == std::string::npos,
          "a style attribute keeps \"</\"");
    return 0;
}
