#include "shell/InstanceMutex.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

std::string CInstanceMutex::LockFilePath(const std::string& name) {
    if (const char* env = std::getenv("ORVANTEQ_LOCK_FILE"); env && *env)
        return env;
    std::string base = name;
    if (base.rfind("Global\\", 0) == 0)
        base.erase(0, 7);
    std::string safe;
    for (char c : base) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-')
            safe.push_back(c);
    }
    if (safe.empty())
        safe = "OrvanteqFerrowin";
    // A fixed place every user shares, so that the guard is machine-wide.
    return "/tmp/" + safe + ".lock";
}

CInstanceMutex::CInstanceMutex(const std::string& name) {
    const std::string path = LockFilePath(name);
    // Read access is all flock needs; others must be able to open the file
    // too, so it is created readable for everyone. Links are never followed.
    int fd = open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && (errno == EACCES || errno == EEXIST)) {
        // Another user's file in a sticky folder cannot be opened with
        // O_CREAT where protected_regular is on; opening it plainly can.
        fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        m_dwLastError = static_cast<uint32_t>(errno);
        return;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        m_dwLastError = (errno == EWOULDBLOCK) ? kAlreadyExists : static_cast<uint32_t>(errno);
        close(fd);
        return;
    }
    m_hMutex = fd;
}

CInstanceMutex::~CInstanceMutex() {
    if (m_hMutex >= 0) {
        close(m_hMutex); // releases the lock; the file stays for the next start
        m_hMutex = -1;
    }
}
