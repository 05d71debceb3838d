/*
 * Maps a whole file read-only, gives back pages already passed, and turns a SIGBUS from a read of
 * the mapping into a false return from RunGuarded. One process-wide SIGBUS handler is installed on
 * first use. Each RunGuarded call publishes a thread-local Guard holding the mapping's range and a
 * jump buffer, and the handler jumps back into it only when the faulting address lies in that
 * range. Guards nest through the saved outer pointer, which is restored on every way out of
 * RunGuarded.
 */
#include "mailbox/MappedFile.h"

#include <csetjmp>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Guard {
    sigjmp_buf env;
    const char* begin;
    const char* end;
    const char* volatile failed; // written by the handler, read after its jump
};

// One per thread, so a fault on one thread is only ever matched against that thread's own guard.
thread_local Guard* t_guard = nullptr;
// The handler that was installed before this one; faults outside every guard are handed to it.
struct sigaction g_previous;

void OnBusError(int sig, siginfo_t* info, void* uc) {
    Guard* guard = t_guard;
    const char* addr = static_cast<const char*>(info->si_addr);
    if (guard && addr >= guard->begin && addr < guard->end) {
        // Cleared before the jump so that a later fault is not matched to this guard; RunGuarded
        // then restores the outer guard.
        t_guard = nullptr;
        guard->failed = addr;
        siglongjmp(guard->env, 1);
    }
    // Not ours: hand it on, or let the default action end the process when
    // the faulting read runs again.
    if ((g_previous.sa_flags & SA_SIGINFO) && g_previous.sa_sigaction) {
        g_previous.sa_sigaction(sig, info, uc);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN && g_previous.sa_handler) {
        g_previous.sa_handler(sig);
    } else {
        signal(SIGBUS, SIG_DFL);
    }
}

void InstallBusHandler() {
    static std::once_flag once;
    // call_once installs the handler once per process, however many threads call RunGuarded, and
    // g_previous is written only here.
    std::call_once(once, [] {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_sigaction = OnBusError;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGBUS, &sa, &g_previous);
    });
}

} // namespace

MappedFile::~MappedFile() { Unmap(); }

bool MappedFile::Map(int fd, uint64_t length) {
    Unmap();
    // A zero-length mmap fails, and a length above SIZE_MAX cannot be passed to mmap; both are
    // refused first.
    if (fd < 0 || length == 0 || length > static_cast<uint64_t>(SIZE_MAX))
        return false;
    void* p = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return false;
    ::madvise(p, static_cast<size_t>(length), MADV_SEQUENTIAL);
    m_data = static_cast<const char*>(p);
    m_size = length;
    m_released = 0;
    // UINT64_MAX means no read below the released mark has been noted since the last release.
    m_lowestRead = UINT64_MAX;
    return true;
}

void MappedFile::Unmap() {
    if (m_data) {
        ::munmap(const_cast<char*>(m_data), static_cast<size_t>(m_size));
        m_data = nullptr;
        m_size = 0;
        m_released = 0;
        m_lowestRead = UINT64_MAX;
    }
}

void MappedFile::ReleaseBelow(uint64_t offset) {
    static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
    if (!m_data)
        return;
    if (offset > m_size)
        offset = m_size;
    // Rounds down to a page boundary so only whole pages are given back; with 4096-byte pages,
    // offset 10000 becomes 8192.
    offset -= offset % page;
    uint64_t from = m_released;
    // Pages touched again below the released mark are given back too. With m_released 8192 and a
    // read noted at 5000, release starts at 4096.
    if (m_lowestRead < from)
        from = m_lowestRead - m_lowestRead % page;
    m_lowestRead = UINT64_MAX;
    if (offset <= from)
        return;
    ::madvise(const_cast<char*>(m_data) + from, static_cast<size_t>(offset - from), MADV_DONTNEED);
    // m_released only grows, even when a later call is given a lower offset.
    if (offset > m_released)
        m_released = offset;
}

bool MappedFile::RunGuarded(void (*fn)(void*), void* context, uint64_t* failedAt) const {
    InstallBusHandler();
    Guard guard;
    guard.begin = m_data;
    guard.end = m_data + m_size;
    guard.failed = m_data;
    Guard* const outer = t_guard;
    // With savemask set, the jump out of the handler restores the signal mask, so SIGBUS is not
    // left blocked for later faults.
    if (sigsetjmp(guard.env, 1) != 0) {
        t_guard = outer;
        if (failedAt)
            *failedAt = static_cast<uint64_t>(guard.failed - m_data);
        return false;
    }
    t_guard = &guard;
    try {
        fn(context);
    } catch (...) {
        // Restores the outer guard before rethrowing, so that no fault is matched against this
        // Guard once its stack frame is gone.
        t_guard = outer;
        throw;
    }
    t_guard = outer;
    return true;
}
