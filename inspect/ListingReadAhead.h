// The listing's messages read ahead of their rows, handed out in message
// order: by the listing's thread itself (one worker), by worker threads, or
// by parser processes (platform/sys/ParserProcess.h) that worker threads
// drive, a run of messages at a time. Whatever the route, Next() gives what
// the listing's thread would have read itself.
//
// A parser process that ends, stops answering or answers what does not read
// as an answer is killed and reaped, and the messages it had not answered
// go to a new one, a message a question (a few times in a row without an
// answer; then that worker reads everything itself). A message that a
// process ran out of memory on, or was ended by a signal on, twice is never
// read in this process: its row is what its header lines say (From, To,
// Subject, as an IMM row fills them). One that a process failed on in
// another way is read in this process. Work in hand is bounded
// in bytes and count as on threads. The destructor ends every process at
// once, whatever it was doing.
#pragma once

#include "inspect/ListingMessage.h"
#include "platform/sys/ParserProcess.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IListingRowPreparer;
class MailboxFile;
class PreparedRows;

class ListingReadAhead {
public:
    // `workers`: 0 for the machine's cores, 1 for none. `program`: the
    // parser program's path, empty for the one beside the running program.
    // `preparer`: where messages are read in runs (parser processes), the
    // runs' rows are made by it on the worker that read them, numbered from
    // 1 at message 0 (see Prepared()).
    ListingReadAhead(MailboxFile& reader, bool isImm, unsigned workers, ParseRoute route,
                     const std::string& program = std::string(), const IListingRowPreparer* preparer = nullptr);
    ~ListingReadAhead();
    ListingReadAhead(const ListingReadAhead&) = delete;
    ListingReadAhead& operator=(const ListingReadAhead&) = delete;

    // The next message's reading, in order; nullopt after the last one.
    std::optional<ReadAhead> Next();
    // The row made ahead for the message Next() gave last, as row `at` of
    // the rows returned: the row of message i numbered i + 1. Null when
    // there is none (no preparer, or the message could not be read).
    const std::shared_ptr<PreparedRows>& Prepared(size_t& at) const;

    // Whether parser processes read the messages.
    bool InProcesses() const { return m_batches != nullptr; }
    // Messages that processes had taken and were read in this process
    // instead (a process ended or failed, or gave a message back).
    uint64_t ReadHere() const { return m_shared->readHere.load(); }
    // Messages no process could read, whose rows are their header lines.
    uint64_t ReadFromHeaderLines() const { return m_shared->readRaw.load(); }

private:
    struct Shared {
        std::atomic<uint64_t> readHere{0};
        std::atomic<uint64_t> readRaw{0};
        std::atomic<bool> cancelled{false}; // no process is started any more
        CancelSignal cancel;
    };
    class OnThreads;
    class InBatches;
    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<OnThreads> m_threads;
    std::unique_ptr<InBatches> m_batches;
};
