// The reader of one mailbox file: the open file, the message index (the
// offset at which each message begins, closed by the file length) and the
// state that IMM files use (attachment references, attachments folder).
//
// Message i is the byte range [m_offsets[i], m_offsets[i + 1]). The index is
// built once, right after Open, by SplitAtFromLines (MBOX) or
// SplitAtMimeVersion (IMM); entries never decrease.
#pragma once

#include "mailbox/ReadOnlyFile.h"
#include "platform/sys/StopToken.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

class MappedFile;

// A seek or read of the mailbox file failed while a message was extracted.
class MailboxReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The message at `start`, `length` bytes of `file`, as
// MailboxFile::ExtractMessage gives it. Raises MailboxReadError.
std::string ExtractMessageRange(ReadOnlyFile& file, uint64_t start, uint64_t length, bool skipLeadingBreak);

// Where the index reports how far it has come: first the range, 0 ..
// 1000, then positions in it as the split moves through the file. The
// shell shows them on its progress bar; called on the splitting thread.
class IIndexProgress {
public:
    virtual ~IIndexProgress() = default;
    virtual void SetIndexRange(uint64_t maximum) = 0;
    virtual void SetIndexPos(uint64_t position) = 0;
};

// Why the last index of a file ended before the file's end for a reason
// other than a stop: the file got shorter or was removed under it, a read
// failed, or memory ran out. `reason` is empty when nothing cut it short.
struct IndexCut {
    uint64_t reached = 0; // the first byte that could not be read (or indexed)
    std::string reason;   // in the user's words: "it got shorter while it was read (...)"
};

class MailboxFile {
public:
    MailboxFile();
    ~MailboxFile();
    MailboxFile(const MailboxFile&) = delete;
    MailboxFile& operator=(const MailboxFile&) = delete;

    // Opens the existing file read-only. 1 when open, 0 otherwise (nothing
    // is reported).
    int Open(const std::string& path);

    // MBOX index: offset 0, every line feed that is followed by "From ", and
    // the file length. In a file whose first line ends with a lone carriage
    // return (old Macintosh line ends), a carriage return followed by
    // "From " is a boundary too. Reports progress to m_pProgress; asks m_stop
    // and stops early once it is set (the file length still closes
    // the index). 1 when it ran to its end, 0 when an error ended it. When
    // the file gets shorter under the split, it ends there like a stop (the
    // length it had closes the index) and answers 0. Whatever ends it early
    // but a stop is told in m_cut.
    int SplitAtFromLines();

    // IMM index: offset 0, then for every line feed followed by
    // "MIME-Version: 1.0" but the first, that line feed when a "Subject:",
    // "To:" or "From:" line follows within the next lines, otherwise the
    // start of the message's header block; then the file length. The probes
    // read the mapped file; `path` is not opened again. In a large file the
    // candidates and the bytes around them are found ahead by worker threads
    // (mailbox/ImmCandidates.h); the index is the same. A file that gets
    // shorter under the split ends it early and answers 0; as for the MBOX
    // index, m_cut tells where and why.
    int SplitAtMimeVersion(const std::string& path);

    // The two decisions of the IMM index for the candidate line feed at
    // `offset`. Inside a split they read the split's mapping; called on their
    // own they map the file at `path`. ProbeHeadersAfter: 1 when one of the
    // ten lines from `offset` on begins with "Subject:", "To:" or "From:".
    // FindHeaderBlockStart: where that message begins, walking back over at
    // most ten CR LF line ends, never below the index entry at or before
    // `offset` (raises MailboxReadError when the file cannot be read).
    int ProbeHeadersAfter(uint64_t offset, const std::string& path);
    uint64_t FindHeaderBlockStart(uint64_t offset, const std::string& path);

    // Appends the text after every "[%ImFilePath%]" marker in the buffer (up
    // to CR, LF, the next marker or the end) to `refs`, while m_stop is not
    // set; 1 when a marker was found. A marker needs at least one byte after
    // it. Changes nothing of the reader: any thread may call it.
    int CollectImFilePaths(const char* buf, uint64_t len, std::vector<std::wstring>& refs) const;

    // The value of the first "From:", "To:" or "Subject:" line of the buffer
    // that has one (raw bytes, one character per byte).
    static std::wstring RawHeaderFrom(const char* buf, uint64_t len);
    static std::wstring RawHeaderTo(const char* buf, uint64_t len);
    static std::wstring RawHeaderSubject(const char* buf, uint64_t len);

    // The bytes of message `index`; with `skipLeadingBreak` a leading LF, CR
    // LF or lone CR is left out. A file that got
    // shorter since it was indexed gives zero bytes for the missing part.
    // Raises MailboxReadError when the message does not exist or the file
    // cannot be positioned or read.
    std::string ExtractMessage(uint64_t index, bool skipLeadingBreak);

    // Number of messages: entries minus one, 0 with fewer than two entries.
    uint64_t MessageCount() const { return m_offsets.size() < 2 ? 0 : m_offsets.size() - 1; }

    ReadOnlyFile m_file;
    std::vector<uint64_t> m_offsets;
    std::string m_strAttachmentsFolder; // UTF-8, ends with '/'
    // Set by whoever runs the reader's task: the split, its probes and the
    // reference scan end early once m_stop is set (an empty token never
    // stops them); the split's progress goes to m_pProgress (none: not told).
    StopToken m_stop;
    IIndexProgress* m_pProgress = nullptr;
    // Set by each split: empty, or where and why it was cut short.
    IndexCut m_cut;

private:
    class Split;
    friend class Split;

    // State of the IMM split in progress (nullptr outside it).
    Split* m_split = nullptr;
};
