/*
 * Runs a parser program as a child process and talks to it over a Unix socket pair. Each frame is
 * a four-byte little-endian length followed by the payload. Start spawns the child with the socket
 * at descriptor 3 and an optional shared file at 4. SendFrames writes frames, and ReadFrame reads
 * one, bounded by a silence timeout and an optional cancel descriptor such as CancelSignal's
 * reading end. Kill or Finish ends the child and Reap collects it, recording why it ended; a
 * process-wide set of live pids and a count of unexpected failures are shared by all instances
 * under one mutex.
 */
#include "platform/sys/ParserProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::mutex g_liveLock;
// Children that were started and not yet reaped, for LivePids.
std::set<pid_t> g_live;
// Children that ended by a signal or a non-zero exit that Kill or Finish did not cause.
uint64_t g_failedEnds = 0;

bool Executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

void CloseFd(int& fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// Milliseconds left until `deadline`, for poll.
int MillisecondsLeft(std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

} // namespace

std::string FindParserProgram(const std::string& explicitPath) {
    // A given path is used only when it is executable; there is no fallback to the default
    // location.
    if (!explicitPath.empty())
        return Executable(explicitPath) ? explicitPath : std::string();
    char self[PATH_MAX];
    // readlink adds no terminating zero, so the length it returns builds the string.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return std::string();
    std::string path(self, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    // Looks for the program in the folder of the running executable.
    path = path.substr(0, slash + 1) + "orv-parse";
    return Executable(path) ? path : std::string();
}

CancelSignal::CancelSignal() {
    // On failure both ends are -1, and Cancel and the destructor then close nothing.
    if (pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0)
        m_fds[0] = m_fds[1] = -1;
}

CancelSignal::~CancelSignal() {
    CloseFd(m_fds[0]);
    CloseFd(m_fds[1]);
}

void CancelSignal::Cancel() {
    // Closing the writing end makes the reading end readable for good.
    CloseFd(m_fds[1]);
}

bool ParserProcess::Start(const std::string& program, const std::vector<std::string>& args, int sharedFd) {
    // Any earlier child is killed and reaped first, so one object holds at most one child.
    Kill();
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return false;
    // The child's two descriptors, first moved above 4 so that placing them
    // at 3 and 4 cannot overwrite one with the other.
    int childSocket = fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    int childFile = sharedFd >= 0 ? fcntl(sharedFd, F_DUPFD_CLOEXEC, 10) : -1;
    // The parent keeps pair[0]; the child's end now lives only in the duplicate.
    close(pair[1]);
    if (childSocket < 0 || (sharedFd >= 0 && childFile < 0)) {
        close(pair[0]);
        CloseFd(childSocket);
        CloseFd(childFile);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child gets /dev/null as standard input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, childSocket, 3);
    if (childFile >= 0)
        posix_spawn_file_actions_adddup2(&actions, childFile, 4);
    // The dup2 targets lose close-on-exec. Every descriptor from the first unused number up is
    // closed, so only 0 to 2, 3 and, with a shared file, 4 reach the program.
    posix_spawn_file_actions_addclosefrom_np(&actions, childFile >= 0 ? 5 : 4);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The child starts with no signal blocked and every signal at its default action, whatever the
    // parent set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The child's environment holds only these four variables, and each only when the parent has
    // it set.
    std::vector<std::string> env;
    for (const char* name : {"TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    pid_t pid = -1;
    // argv and envp point into argStrings and env, which stay alive through this call.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copies of the child's descriptors are closed whether or not the spawn
    // succeeded.
    CloseFd(childSocket);
    CloseFd(childFile);
    if (rc != 0) {
        close(pair[0]);
        return false;
    }
    m_pid = pid;
    m_socket = pair[0];
    std::lock_guard<std::mutex> lock(g_liveLock);
    g_live.insert(pid);
    return true;
}

// A 300-byte payload gets the prefix 2C 01 00 00, lowest byte first.
void AppendFrame(std::string& out, const std::string& payload) {
    const uint32_t length = static_cast<uint32_t>(payload.size());
    for (int b = 0; b < 4; ++b)
        out.push_back(static_cast<char>((length >> (8 * b)) & 0xFF));
    out += payload;
}

bool SendAll(int socket, const char* data, size_t size) {
    size_t sent = 0;
    while (sent < size) {
        // MSG_NOSIGNAL turns a write to a child that has closed its end into an error return
        // instead of SIGPIPE.
        const ssize_t n = send(socket, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        // A send of zero bytes also counts as failure, so the loop cannot spin.
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool ParserProcess::SendFrame(const std::string& payload) { return SendFrames({payload}); }

bool ParserProcess::SendFrames(const std::vector<std::string>& payloads) {
    if (m_socket < 0)
        return false;
    std::string frames;
    for (const std::string& payload : payloads) {
        // Every payload is checked before anything is sent, so one length the header cannot hold
        // sends none of the batch.
        if (payload.size() > UINT32_MAX)
            return false;
        AppendFrame(frames, payload);
    }
    return SendAll(m_socket, frames.data(), frames.size());
}

bool ParserProcess::ReadExact(char* to, size_t length, int silenceSeconds, int cancelFd, Read& failure) {
    // What the child wrote is taken in as large pieces as it comes, and the
    // frames are cut from those: a run of small answers costs few reads.
    size_t got = std::min(length, m_buffered.size() - m_bufferAt);
    // Bytes left from an earlier read are served first. When they fall short, the buffer is used
    // up, so refilling it below loses nothing.
    std::memcpy(to, m_buffered.data() + m_bufferAt, got);
    m_bufferAt += got;
    // The deadline bounds silence, not the whole read: it is renewed after each receipt below.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(silenceSeconds);
    while (got < length) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {cancelFd, POLLIN, 0}};
        const int ready = poll(fds, cancelFd >= 0 ? 2 : 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0) {
            failure = Read::kClosed;
            return false;
        }
        // Cancellation is checked before the timeout and wins over data that is ready at the same
        // time.
        if (cancelFd >= 0 && fds[1].revents) {
            failure = Read::kCancelled;
            return false;
        }
        if (ready == 0) {
            failure = Read::kTimedOut;
            return false;
        }
        // Large frames go straight to their place; small ones through the
        // buffer.
        const size_t want = length - got;
        // Reads of at least kReadPiece go straight into the destination and bypass the buffer.
        if (want >= kReadPiece) {
            const ssize_t n = recv(m_socket, to + got, want, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0) {
                failure = Read::kClosed;
                return false;
            }
            got += static_cast<size_t>(n);
        } else {
            m_buffered.resize(kReadPiece);
            const ssize_t n = recv(m_socket, &m_buffered[0], kReadPiece, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                m_buffered.clear();
                m_bufferAt = 0;
                continue;
            }
            if (n <= 0) {
                m_buffered.clear();
                m_bufferAt = 0;
                failure = Read::kClosed;
                return false;
            }
            m_buffered.resize(static_cast<size_t>(n));
            const size_t take = std::min(want, m_buffered.size());
            std::memcpy(to + got, m_buffered.data(), take);
            // Suppose 4 bytes are wanted and a refill receives 100. The call takes 4 and leaves
            // m_bufferAt at 4, so 96 bytes wait for the next call.
            m_bufferAt = take;
            got += take;
        }
        deadline = std::chrono::steady_clock::now() + std::chrono::seconds(silenceSeconds);
    }
    return true;
}

ParserProcess::Read ParserProcess::ReadFrame(std::string& payload, uint32_t maxLength, int silenceSeconds,
                                             int cancelFd) {
    payload.clear();
    if (m_socket < 0)
        return Read::kClosed;
    unsigned char head[4];
    Read failure = Read::kClosed;
    if (!ReadExact(reinterpret_cast<char*>(head), 4, silenceSeconds, cancelFd, failure))
        return failure;
    const uint32_t length =
        uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 | uint32_t(head[3]) << 24;
    // The length is checked before any memory is reserved, so a bad header cannot make it allocate
    // up to 4 GiB.
    if (length > maxLength)
        return Read::kTooLong;
    payload.resize(length);
    // A zero-length frame is complete after its header.
    if (length > 0 && !ReadExact(&payload[0], length, silenceSeconds, cancelFd, failure)) {
        payload.clear();
        return failure;
    }
    return Read::kFrame;
}

void ParserProcess::Kill() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Marks the end as caused here, so Reap neither counts it as a failure nor gives a reason.
        m_killed = true;
    }
    Reap();
}

void ParserProcess::Finish() {
    if (m_pid > 0 && m_socket >= 0) {
        // Closing only the sending side lets the child see the end of its input while its
        // remaining output can still be read.
        shutdown(m_socket, SHUT_WR);
        // The child ends at the end of its input: its end of the socket
        // closes when it has gone.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        // Whatever the child still writes is read and thrown away. The two seconds count from the
        // shutdown and are not renewed.
        char sink[4096];
        bool ended = false;
        while (!ended) {
            pollfd fd = {m_socket, POLLIN, 0};
            const int ready = poll(&fd, 1, MillisecondsLeft(deadline));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            const ssize_t n = recv(m_socket, sink, sizeof sink, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ended = n == 0;
                break;
            }
        }
        // If the stream did not end in time, or a read failed, the child is killed.
        if (!ended) {
            kill(m_pid, SIGKILL);
            m_killed = true;
        }
    }
    Reap();
}

void ParserProcess::Reap() {
    CloseFd(m_socket);
    m_buffered.clear();
    m_bufferAt = 0;
    m_endedWhy.clear();
    if (m_pid <= 0)
        return;
    int status = 0;
    pid_t done;
    // Blocks until the child has ended, repeating a wait that a signal interrupted.
    do
        done = waitpid(m_pid, &status, 0);
    while (done < 0 && errno == EINTR);
    {
        std::lock_guard<std::mutex> lock(g_liveLock);
        g_live.erase(m_pid);
        // When waitpid failed, status stays 0 and done differs from m_pid, so nothing is counted.
        const bool failed = WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0);
        if (done == m_pid && failed && !m_killed)
            ++g_failedEnds;
    }
    if (done == m_pid && !m_killed) {
        // Only an out-of-memory exit or a signal leaves a reason; other non-zero exit codes leave
        // m_endedWhy empty.
        if (WIFEXITED(status) && WEXITSTATUS(status) == kParserOutOfMemoryExit) {
            m_endedWhy = kReaderOutOfMemory;
        } else if (WIFSIGNALED(status)) {
            const int signal = WTERMSIG(status);
            const char* name = strsignal(signal);
            m_endedWhy = "its reader was ended by signal " + std::to_string(signal) +
                         (name ? std::string(" (") + name + ")" : std::string());
        }
    }
    // The object is ready for another Start.
    m_pid = -1;
    m_killed = false;
}

uint64_t ParserProcess::FailedEnds() {
    std::lock_guard<std::mutex> lock(g_liveLock);
    return g_failedEnds;
}

std::vector<pid_t> ParserProcess::LivePids() {
    std::lock_guard<std::mutex> lock(g_liveLock);
    // A copy taken under the lock, in ascending pid order because it comes from the set.
    return std::vector<pid_t>(g_live.begin(), g_live.end());
}
