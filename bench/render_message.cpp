// render_message FILE OUT.html
//
// Writes the preview page of one message file (the preview's .mht file) to
// OUT.html, as the preview window would show it, and prints
// "bytes=N seconds=S" (the page's size and the time the rendering took).
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/PreviewRenderer.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_message FILE OUT.html\n");
        return 2;
    }
    cdo::InitializeMessageLibrary();
    const auto start = std::chrono::steady_clock::now();
    std::string html;
    if (!cdo::RenderMessageFileToHtml(argv[1], html)) {
        std::fprintf(stderr, "render_message: cannot read %s\n", argv[1]);
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out || std::fwrite(html.data(), 1, html.size(), out) != html.size() || std::fclose(out) != 0) {
        std::fprintf(stderr, "render_message: cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("bytes=%zu seconds=%.6f\n", html.size(), seconds);
    return 0;
}
