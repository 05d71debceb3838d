// A parser process: a program of ours (orv-parse) that parses messages for
// this process, so that the parsing runs beside it without sharing its
// message library's process-wide locks.
//
// The child is started with posix_spawn (never a fork of this process),
// with a clean environment (only the time zone and the sanitizers' options
// are passed on), standard input from /dev/null, standard output and error
// shared, and exactly two more descriptors: 3, a stream socket to this
// process, and 4, a file it may read (the mailbox), shared as it is open
// here. Every other descriptor stays behind.
//
// Frames in both directions are a 32-bit little-endian length followed by
// that many bytes. What the child writes is as untrusted as the mail it
// parsed: every length is checked by the reader of a frame.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

// Where a task's workers parse the messages they read ahead: in parser
// processes (each driven by a worker thread; on threads alone when the
// program cannot be started) or on the worker threads themselves.
enum class ParseRoute { kProcesses, kThreads };

// Where the parser program is: `explicitPath` when it is given (and
// executable), otherwise "orv-parse" in the folder of the running program.
// Empty when there is none to run.
std::string FindParserProgram(const std::string& explicitPath = std::string());

// Frames between the program and a parser process: a u32 little-endian
// length, then that many bytes. AppendFrame adds one to `out`; SendAll
// writes bytes whole to a socket (false when it closed or failed).
void AppendFrame(std::string& out, const std::string& payload);
bool SendAll(int socket, const char* data, size_t size);

// A readable end that becomes readable when the owner cancels: waiting
// readers give up at once.
class CancelSignal {
public:
    CancelSignal();
    ~CancelSignal();
    CancelSignal(const CancelSignal&) = delete;
    CancelSignal& operator=(const CancelSignal&) = delete;
    void Cancel();
    int Fd() const { return m_fds[0]; }

private:
    int m_fds[2] = {-1, -1};
};

class ParserProcess {
public:
    ParserProcess() = default;
    ~ParserProcess() { Finish(); }
    ParserProcess(const ParserProcess&) = delete;
    ParserProcess& operator=(const ParserProcess&) = delete;

    // Starts `program` with `args` (argv[1] on), giving it `sharedFd` as its
    // descriptor 4. False when it cannot be started.
    bool Start(const std::string& program, const std::vector<std::string>& args, int sharedFd);
    bool Running() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }

    // Writes one frame; false when the child cannot take it (it ended).
    bool SendFrame(const std::string& payload);

    enum class Read { kFrame, kClosed, kTooLong, kTimedOut, kCancelled };
    // Reads the next frame into `payload`: kTooLong when its length is over
    // `maxLength`, kTimedOut when the child wrote nothing for
    // `silenceSeconds`, kCancelled once `cancelFd` became readable.
    Read ReadFrame(std::string& payload, uint32_t maxLength, int silenceSeconds, int cancelFd);

    // Ends the child at once and reaps it.
    void Kill();
    // Lets the child end by itself (its input closes), reaps it; kills it
    // when it has not ended within two seconds.
    void Finish();

    // The parser processes of this process that have not been reaped yet.
    static std::vector<pid_t> LivePids();
    // Parser processes of this process that ended by themselves with a
    // failure (an exit status other than 0, or a signal not sent here):
    // a crash, or a sanitizer's report.
    static uint64_t FailedEnds();

private:
    bool ReadExact(char* to, size_t length, int silenceSeconds, int cancelFd, Read& failure);
    void Reap();

    static constexpr size_t kReadPiece = 64 * 1024;
    pid_t m_pid = -1;
    int m_socket = -1;
    bool m_killed = false;  // ended from here: its status says nothing about it
    std::string m_buffered; // read from the socket, from m_bufferAt on not yet taken
    size_t m_bufferAt = 0;
};

// A pipeline worker's parser process: started when the worker first needs
// it, and started anew after one failed, at most kRestarts times.
class WorkerParserProcess {
public:
    static constexpr int kRestarts = 3;

    WorkerParserProcess(std::string program, std::vector<std::string> args)
        : m_program(std::move(program)), m_args(std::move(args)) {}

    // The process, started (again) here when it does not run and starts
    // are left; it may still not run (the worker then reads for itself).
    ParserProcess& Ready(int sharedFd) {
        if (!m_process.Running() && m_starts <= kRestarts) {
            ++m_starts;
            m_process.Start(m_program, m_args, sharedFd);
        }
        return m_process;
    }

private:
    std::string m_program;
    std::vector<std::string> m_args;
    ParserProcess m_process;
    int m_starts = 0;
};

// A worker's round with its parser process over a run of `count` messages:
// sends `question`, lets `meanwhile()` do the worker's own work while the
// process answers, then reads the answers, one frame a message in the order
// asked, message k's within `maxLength(k)` bytes and `silenceSeconds` of
// silence, and hands each to `take(k, frame)`. Returns how many were taken:
// fewer than `count` (none when the process does not run or cannot be
// sent the question) when the process ended, hung, wrote more than it
// may or what `take` refuses (false); the process is then killed, and the
// worker reads the rest itself. Once `cancelFd` becomes readable the
// process is killed and `cancelled()` is called, which throws.
template <class MaxLength, class Meanwhile, class Take, class Cancelled>
size_t AskParserProcess(ParserProcess& process, const std::string& question, size_t count, int silenceSeconds,
                        int cancelFd, const MaxLength& maxLength, const Meanwhile& meanwhile, const Take& take,
                        const Cancelled& cancelled) {
    if (!process.Running())
        return 0;
    if (!process.SendFrame(question)) {
        process.Kill();
        return 0;
    }
    meanwhile();
    std::string frame;
    size_t taken = 0;
    for (; taken < count; ++taken) {
        const ParserProcess::Read got = process.ReadFrame(frame, maxLength(taken), silenceSeconds, cancelFd);
        if (got == ParserProcess::Read::kCancelled) {
            process.Kill();
            cancelled();
            break;
        }
        if (got != ParserProcess::Read::kFrame || !take(taken, frame)) {
            process.Kill(); // ended, hung, or not one of ours any more
            break;
        }
    }
    return taken;
}
