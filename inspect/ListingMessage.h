// What the listing reads of one message ahead of its row: its summary, read
// from the message's bytes as they stand in the mailbox. The same reading
// runs on the listing's thread, on its worker threads and in the parser
// processes.
#pragma once

#include "inspect/MessageSummary.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class MailboxFile;
class ReadOnlyFile;

struct ReadAhead {
    enum Failure { kNone, kUnreadable, kTooLarge };
    Failure failure = kNone;
    MessageSummary summary;
};

// Bytes in hand for a message of `length` bytes read ahead: an IMM message
// is held whole, with as much again for what the parser builds of it; of a
// MBOX message only its header lines are read into memory.
uint64_t ReadAheadCost(uint64_t length, bool isImm);

// Reads messages of one mailbox file: a MBOX message from its range of the
// file, an IMM message from its bytes (its attachment references, in a list
// of this reader's own, mark it; its empty fields are filled from its raw
// header lines). One reader per thread.
class ListingMessageReader {
public:
    ListingMessageReader(ReadOnlyFile& file, bool isImm);
    ~ListingMessageReader();
    // A message this process has no memory for is kTooLarge (a parser
    // process reports it so).
    ReadAhead Read(uint64_t start, uint64_t length);
    // Read, but a message this process has no memory for gets the row its
    // header lines give (ReadRawHeader): one message never ends a listing.
    ReadAhead ReadRow(uint64_t start, uint64_t length);
    // The row's fields that the message's own header lines give (From, To,
    // Subject), read from its first kRawHeaderBytes without the message
    // library: for a message no reader could read.
    ReadAhead ReadRawHeader(uint64_t start, uint64_t length);
    static constexpr uint64_t kRawHeaderBytes = 64 * 1024;
    // Says that the IMM messages in [start, start + length) are read next:
    // their bytes are read in one go and each Read within them takes its
    // message from there. Does nothing for MBOX or a span beyond kMaxSpan.
    void ReadSpanAhead(uint64_t start, uint64_t length);
    static constexpr uint64_t kMaxSpan = 4 * 1024 * 1024;

private:
    ReadAhead ReadImm(const std::shared_ptr<std::string>& owner, std::string_view bytes);

    ReadOnlyFile& m_file; // read only, by positioned reads
    bool m_isImm;
    std::shared_ptr<MailboxFile> m_refs;  // finds attachment references (a reader of no file)
    std::vector<std::wstring> m_refList;  // this reader's attachment references of the message it reads
    std::shared_ptr<std::string> m_bytes; // the IMM message read last
    std::shared_ptr<std::string> m_span;  // the bytes read ahead: m_spanLength of them, from m_spanStart on
    uint64_t m_spanStart = 0;
    uint64_t m_spanLength = 0;
};
