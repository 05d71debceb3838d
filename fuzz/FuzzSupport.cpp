/*
 * Keeps one scratch file per extension for the fuzz programs: its path is built on first use from
 * TMPDIR (or /tmp), the process id and the extension, each call rewrites its whole content, and
 * every file is unlinked at exit.
 */
#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace orvfuzz {
namespace {

// The map is allocated and never destroyed, so RemoveFiles can still read it when the exit
// handlers run.
std::map<std::string, std::string>& Files() {
    static auto* files = new std::map<std::string, std::string>;
    return *files;
}

void RemoveFiles() {
    for (const auto& f : Files())
        unlink(f.second.c_str());
}

} // namespace

const std::string& ScratchFile(const uint8_t* data, size_t size, const char* extension) {
    std::string& path = Files()[extension];
    if (path.empty()) {
        const char* base = std::getenv("TMPDIR");
        path = std::string(base && *base ? base : "/tmp") + "/orvfuzz-" + std::to_string(getpid()) + extension;
        // Registered once, when the first extension gets its path.
        if (Files().size() == 1)
            std::atexit(RemoveFiles);
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    Check(fd >= 0, "cannot write the scratch file");
    // Loops because a write may store fewer bytes than asked.
    for (size_t done = 0; done < size;) {
        const ssize_t n = write(fd, data + done, size - done);
        Check(n > 0, "cannot write the scratch file");
        done += static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

void Check(bool ok, const char* what) {
    if (ok)
        return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

} // namespace orvfuzz
