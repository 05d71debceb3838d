/*
 * Wraps one POSIX descriptor of a regular file, opened for reading or adopted, and closes it when
 * the object goes away. Open opens non-blocking so that a FIFO cannot stall the call, checks the
 * type on the descriptor itself, then clears the flag. Sequential and positional reads share one
 * loop: it retries on EINTR, asks for at most 1 GiB per call, and comes back short only at end of
 * file. A move leaves the source at -1, so only one object ever closes a descriptor.
 */
#include "mailbox/ReadOnlyFile.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

ReadOnlyFile::~ReadOnlyFile() { Close(); }

// The source is left at -1, so its destructor closes nothing.
ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    // Without the self check, Close() would drop the descriptor that is about to be taken over.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

bool ReadOnlyFile::Open(const std::string& path) {
    Close();
    // O_NONBLOCK keeps a named pipe from blocking the open; it is refused below.
    int fd;
    // Retried when a signal interrupts the open; any other error fails at once.
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct stat st {};
    // The type is checked on the opened descriptor rather than on the path, so the file checked is
    // the one that was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // Puts reads back to blocking mode; if F_GETFL fails, the flag stays as it was.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags != -1)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    return true;
}

bool ReadOnlyFile::Adopt(int fd) {
    Close();
    struct stat st {};
    // Close() has already run, so a refused descriptor leaves this object with none.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    m_fd = fd;
    return true;
}

void ReadOnlyFile::Close() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool ReadOnlyFile::Length(uint64_t& length) const {
    struct stat st {};
    // A negative size is refused before the cast to an unsigned length.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size < 0)
        return false;
    length = static_cast<uint64_t>(st.st_size);
    return true;
}

bool ReadOnlyFile::Seek(uint64_t position) {
    // Positions above INT64_MAX cannot be carried by a signed off_t and are refused.
    if (m_fd < 0 || position > static_cast<uint64_t>(INT64_MAX))
        return false;
    return ::lseek(m_fd, static_cast<off_t>(position), SEEK_SET) != static_cast<off_t>(-1);
}

namespace {

// Up to `count` bytes, at the file's position (position < 0, moving it on)
// or at `position` (leaving it alone); short only at the end of the file.
int64_t ReadLoop(int fd, void* buffer, uint64_t count, int64_t position) {
    if (fd < 0)
        return -1;
    char* out = static_cast<char*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        // Each system call asks for at most 1 GiB: a 3 GiB request takes three calls.
        const uint64_t want = count - done < (1u << 30) ? count - done : (1u << 30);
        // The pread offset moves on by `done`, so after a partial read the next call continues
        // where the last one stopped.
        const ssize_t got = position < 0 ? ::read(fd, out + done, static_cast<size_t>(want))
                                         : ::pread(fd, out + done, static_cast<size_t>(want),
                                                   static_cast<off_t>(static_cast<uint64_t>(position) + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // A return of 0 means end of file, and the short count read so far is returned.
        if (got == 0)
            break;
        done += static_cast<uint64_t>(got);
    }
    return static_cast<int64_t>(done);
}

} // namespace

int64_t ReadOnlyFile::Read(void* buffer, uint64_t count) { return ReadLoop(m_fd, buffer, count, -1); }

int64_t ReadOnlyFile::ReadAt(uint64_t position, void* buffer, uint64_t count) {
    // A position above INT64_MAX would turn negative, which ReadLoop takes as a sequential read,
    // so it is refused here.
    if (position > static_cast<uint64_t>(INT64_MAX))
        return -1;
    return ReadLoop(m_fd, buffer, count, static_cast<int64_t>(position));
}
