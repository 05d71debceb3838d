#include "inspect/TempFile.h"

#include "platform/sys/NewFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr unsigned kNumbers = 0x10000; // four hexadecimal digits, as temporary names have

// The next number to try; starts at a value taken from the clock, so that
// two runs seldom walk over the same names.
unsigned NextNumber() {
    static std::atomic<unsigned> next{static_cast<unsigned>(
        std::chrono::steady_clock::now().time_since_epoch().count() ^ static_cast<unsigned>(getpid()))};
    unsigned n = next.fetch_add(1) % kNumbers;
    return n == 0 ? 1 : n;
}

} // namespace

TempFile::~TempFile() { Close(); }

bool TempFile::Create(const std::string& folder, const std::string& extension) {
    Close();
    m_path.clear();
    m_created = false;
    if (folder.empty())
        return false;
    const std::string dir = folder.back() == '/' ? folder : folder + "/";

    // A name already taken sends us on to the next number; a folder that
    // is missing, not writable or full gives no name at all.
    for (unsigned tries = 0; tries < kNumbers; ++tries) {
        char name[16];
        std::snprintf(name, sizeof name, "Tmp%X", NextNumber());
        m_path = dir + name + extension;
        m_fd = CreateNewFile(m_path);
        if (m_fd >= 0) {
            m_created = true;
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    m_path.clear();
    return false;
}

bool TempFile::Write(const char* bytes, size_t length) { return m_fd >= 0 && WriteAll(m_fd, bytes, length); }

bool TempFile::Close() {
    if (m_fd < 0)
        return true;
    const int rc = close(m_fd);
    m_fd = -1;
    return rc == 0;
}

void TempFile::Remove() {
    Close();
    if (m_created)
        unlink(m_path.c_str());
    m_created = false;
}
