// The single-instance guard: a lock file held with flock for the life of
// the process. The lock is machine-wide (one file for every user) and goes
// away with the process, however it ends.
#pragma once

#include <cstdint>
#include <string>

class CInstanceMutex {
public:
    // The value m_dwLastError holds when another process holds the lock.
    static constexpr uint32_t kAlreadyExists = 183;

    // Takes the lock file for `name` (see LockFilePath). The lock is only
    // tested, never waited for.
    explicit CInstanceMutex(const std::string& name);
    ~CInstanceMutex();
    CInstanceMutex(const CInstanceMutex&) = delete;
    CInstanceMutex& operator=(const CInstanceMutex&) = delete;

    // True when another process held the lock when this object was made.
    // A lock file that cannot be opened at all does not count: the program
    // then runs as a first instance.
    bool AlreadyExists() const { return m_dwLastError == kAlreadyExists; }

    // The lock file of a name such as "Global\{ORVANTEQPELVARIN_RUNNING1}":
    // /tmp/ORVANTEQPELVARIN_RUNNING1.lock. The environment variable
    // ORVANTEQ_LOCK_FILE, when set, gives another path instead; tests use it
    // so that they can run side by side and beside a running program.
    static std::string LockFilePath(const std::string& name);

    uint32_t m_dwLastError = 0; // errno of a failed open, kAlreadyExists, or 0
    int m_hMutex = -1;          // the open lock file, -1 when none is held
};
