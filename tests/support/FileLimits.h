// What a test's files may take: a file size limit that fails writes as a
// full disk would, and permission bits that hold for root too.
#pragma once

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// While it lives, every write past `bytes` of a file fails (EFBIG, the
// signal ignored), as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = nullptr;
};

// While it lives, this thread and the threads it starts are held to the
// permission bits of files and folders as any user is: root's override of
// them is taken out of the effective capabilities and given back at the
// end. For a user other than root it changes nothing. Works() says whether
// a read-only folder really refuses a new file now (a test that needs it
// skips otherwise, saying why).
class NoPermissionOverride {
public:
    NoPermissionOverride() {
        m_ok = syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_ok)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        m_ok = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~NoPermissionOverride() {
        if (m_ok)
            syscall(SYS_capset, &m_header, m_saved);
    }

    // A read-only folder refuses a new file while this lives.
    bool Works(const std::string& scratchDir) const {
        const std::string dir = scratchDir + "/ro-probe";
        ::mkdir(dir.c_str(), 0555);
        ::chmod(dir.c_str(), 0555);
        const std::string file = dir + "/f";
        const int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
        const bool refused = fd < 0 && errno == EACCES;
        if (fd >= 0) {
            ::close(fd);
            ::unlink(file.c_str());
        }
        ::chmod(dir.c_str(), 0755);
        ::rmdir(dir.c_str());
        return refused;
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_ok = false;
};
