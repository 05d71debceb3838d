// The preview page of any message file: rendered without a crash, a leak
// or a hang, and always under its Content Security Policy.
#include "FuzzSupport.h"
#include "platform/cdo/PreviewRenderer.h"

#include <cstring>

using orvfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string html;
    Check(cdo::RenderMessageFileToHtml(orvfuzz::ScratchFile(data, size, ".mht"), html), "the message file is not read");
    static const char kStart[] = "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Security-Policy\" "
                                 "content=\"default-src 'none';";
    Check(html.compare(0, std::strlen(kStart), kStart) == 0, "the page does not start with its policy");
    return 0;
}
