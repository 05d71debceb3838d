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

    // Writes one frame, or several in one go; false when the child cannot
    // take them (it ended).
    bool SendFrame(const std::string& payload);
    bool SendFrames(const std::vector<std::string>& payloads);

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

    // Why the child reaped last ended by itself, when that was for lack of
    // memory or by a signal ("its reader ran out of memory", "its reader
    // was ended by signal 9 (Killed)"); empty otherwise, and when it was
    // ended from here.
    std::string EndedWhy() const { return m_endedWhy; }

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
    std::string m_endedWhy;
};

// The exit status of a parser process whose memory ran out where the
// message library cannot go on (it ends the process rather than return).
constexpr int kParserOutOfMemoryExit = 86;
// What a worker's log says of a message whose reader ran out of memory.
constexpr const char* kReaderOutOfMemory = "its reader ran out of memory";

// A pipeline worker's parser process: started when the worker first needs
// it, and started anew after one failed, as long as no more than kRestarts
// processes in a row have failed without answering a message.
class WorkerParserProcess {
public:
    static constexpr int kRestarts = 3;

    WorkerParserProcess(std::string program, std::vector<std::string> args)
        : m_program(std::move(program)), m_args(std::move(args)) {}

    // The process, started (again) here when it does not run and starts
    // are left; it may still not run (the worker then reads for itself).
    ParserProcess& Ready(int sharedFd) {
        if (!m_process.Running() && m_unanswered <= kRestarts) {
            ++m_unanswered;
            m_process.Start(m_program, m_args, sharedFd);
        }
        return m_process;
    }
    // A process answered a message: the program runs.
    void Answered() { m_unanswered = 0; }

private:
    std::string m_program;
    std::vector<std::string> m_args;
    ParserProcess m_process;
    int m_unanswered = 0; // processes started in a row of which none answered
};

// What a worker makes of a parser process's answer for one message.
enum class ParserAnswer {
    kTaken,
    kRefused,     // not an answer of ours: the process is not trusted any more
    kOutOfMemory, // the process could not read the message for its memory
};

// A worker's round with its parser processes over a run of `count`
// messages: asks `question(first, end)` for the messages [first, end), lets
// `meanwhile()` do the worker's own work while the process answers, then
// reads the answers, one frame a message in the order asked, message k's
// within `maxLength(k)` bytes and `silenceSeconds` of silence, and hands
// each to `take(k, frame)`.
//
// A process that fails (ends, hangs, writes what `take` refuses) is ended
// and the rest of the run is asked of a fresh one, one question a message,
// so that the message a process fails on is known. A message whose process
// ran out of memory, or was ended by a signal, is asked once more of a
// fresh process; when that fails too, `skip(k, why)` is called with the
// reason ("its reader ran out of memory", or the signal), and the message
// is never read here: the allocator of this process would end it too. A
// message a process failed on in another way is handed to `readHere(k)`,
// and so is every message of the run once no process can be had, but one
// that a process ran out of memory on (skipped). Once `cancelFd` becomes
// readable the process is killed and `cancelled()` is called, which throws.
template <class Question, class MaxLength, class Meanwhile, class Take, class ReadHere, class Skip, class Cancelled>
void AskParserProcesses(WorkerParserProcess& parser, int sharedFd, size_t count, int silenceSeconds, int cancelFd,
                        const Question& question, const MaxLength& maxLength, const Meanwhile& meanwhile,
                        const Take& take, const ReadHere& readHere, const Skip& skip, const Cancelled& cancelled) {
    size_t next = 0;
    bool oneByOne = false; // after a failure: one question a message
    bool didMeanwhile = false;
    size_t failedOnce = count; // the message a process failed on once, for `why`
    std::string failedWhy;
    std::string frame;
    while (next < count) {
        ParserProcess& process = parser.Ready(sharedFd);
        std::vector<std::string> questions;
        if (oneByOne)
            for (size_t k = next; k < count; ++k)
                questions.push_back(question(k, k + 1));
        else
            questions.push_back(question(next, count));
        const bool asked = process.Running() && process.SendFrames(questions);
        if (process.Running() && !asked)
            process.Kill();
        if (!didMeanwhile) {
            meanwhile();
            didMeanwhile = true;
        }
        if (!asked) {
            for (; next < count; ++next)
                if (next == failedOnce)
                    skip(next, failedWhy);
                else
                    readHere(next);
            return;
        }
        bool pinned = oneByOne || next + 1 == count; // a failure is the message's own
        std::string why;                             // and a reason to skip it rather than read it here
        for (; next < count; ++next) {
            const ParserProcess::Read got = process.ReadFrame(frame, maxLength(next), silenceSeconds, cancelFd);
            if (got == ParserProcess::Read::kCancelled) {
                process.Kill();
                cancelled();
                return;
            }
            if (got == ParserProcess::Read::kFrame) {
                const ParserAnswer answer = take(next, frame);
                if (answer == ParserAnswer::kTaken) {
                    parser.Answered();
                    continue;
                }
                pinned = true;
                if (answer == ParserAnswer::kOutOfMemory)
                    why = kReaderOutOfMemory;
                process.Kill();
            } else if (got == ParserProcess::Read::kClosed) {
                process.Finish(); // it has ended: how it ended tells why
                if (pinned)
                    why = process.EndedWhy();
            } else {
                process.Kill(); // hung, or not one of ours any more
            }
            break;
        }
        if (next == count)
            return;
        if (pinned && why.empty()) {
            readHere(next++);
        } else if (pinned && failedOnce == next) {
            skip(next++, why);
        } else if (pinned) {
            failedOnce = next;
            failedWhy = why;
        }
        oneByOne = true;
    }
}
