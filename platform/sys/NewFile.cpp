/*
 * Creates files only as new ones, and repeats each system call that a signal interrupts.
 * WriteNewFile runs create, write and close in order and removes what it made on any failure;
 * ReplaceWithNewFile first removes whatever stands at the path.
 */
#include "platform/sys/NewFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

int CreateNewFile(const std::string& path) {
    if (path.empty()) {
        // An empty path is refused with the errno that open gives for a missing name.
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            // A write of zero bytes would loop for ever, so it fails with EIO and callers still
            // find errno set.
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string WriteNewFile(const std::string& path, const char* data, size_t size) {
    const int fd = CreateNewFile(path);
    if (fd < 0)
        return std::string("cannot be created: ") + std::strerror(errno);
    int err = WriteAll(fd, data, size) ? 0 : errno;
    // A close error is reported only when the writes succeeded, so the first error is the one
    // kept.
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0)
        return std::string();
    ::unlink(path.c_str()); // our own file: a part of it helps no one
    return std::string("cannot be written: ") + std::strerror(err);
}

std::string ReplaceWithNewFile(const std::string& path, const char* data, size_t size) {
    // A missing file is not an error: there is nothing to remove.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return std::string("cannot be replaced: ") + std::strerror(errno);
    return WriteNewFile(path, data, size);
}
