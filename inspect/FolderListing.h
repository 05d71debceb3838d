// Listing a folder: one grid row per message of a mailbox file, read from
// the message's bytes in the mailbox through the message summary. Nothing
// is written to the temporary folder.
//
// The loop knows nothing of windows: it drives an IFolderListingView, which
// the main frame implements over its caption bar, log list, progress bar and
// grid, and tests implement to watch it. It asks the job's stop token before
// each message and ends early once it is set.
#pragma once

#include "platform/sys/StopToken.h"
#include "platform/sys/ParserProcess.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class MailboxFile;

// The grid's cell images that listed rows use.
enum ListingImage {
    LISTING_IMAGE_NONE = -1,
    LISTING_IMAGE_EMAIL = 38,      // "Item Type"
    LISTING_IMAGE_NUMBER = 54,     // "S.No."
    LISTING_IMAGE_ATTACHMENT = 56, // "Attachment" when it says "Yes"
};

constexpr int kListingColumns = 7; // S.No., Item Type, Attachment, To, From, Subject, Date/Time

// One grid row as the listing builds it.
struct ListingRow {
    std::array<std::wstring, kListingColumns> cells;
    std::array<int, kListingColumns> images{LISTING_IMAGE_NONE, LISTING_IMAGE_NONE, LISTING_IMAGE_NONE,
                                            LISTING_IMAGE_NONE, LISTING_IMAGE_NONE, LISTING_IMAGE_NONE,
                                            LISTING_IMAGE_NONE};
    uint64_t data = 0; // the message index
};

struct MessageSummary;

// The row of message `index` whose number (cell 0) is `number`.
ListingRow MakeListingRow(long long number, const MessageSummary& summary, uint64_t index);

// Rows made ahead of the listing's thread, in a view's own form.
class PreparedRows {
public:
    virtual ~PreparedRows() = default;
};

// Makes rows in a view's own form where the messages are read ahead, so
// that the work of a row is done there, in parallel, and the listing's
// thread only hands the rows over in order.
class IListingRowPreparer {
public:
    virtual ~IListingRowPreparer() = default;
    // Any thread, several at once: the view's form of `count` rows. Null
    // when they could not be made (the rows then come to AddRow).
    virtual std::shared_ptr<PreparedRows> Prepare(const ListingRow* rows, size_t count) const = 0;
};

// What the listing changes in the window, called in the listing's order
// from the listing's thread.
class IFolderListingView {
public:
    virtual ~IFolderListingView() = default;
    virtual void SetCaption(const std::wstring& caption) = 0;
    virtual void AppendLog(const std::wstring& line) = 0;
    virtual void ShowProgress(bool show) = 0;
    // Range 0..maximum (the full message count); the position goes to 0.
    virtual void SetProgressRange(uint64_t maximum) = 0;
    virtual void SetProgressPos(uint64_t position) = 0;
    // Rows the grid holds (the listing's rows: the grid was emptied before).
    virtual long GetRowCount() = 0;
    virtual void AddRow(const ListingRow& row) = 0;
    // A view that makes its rows ahead (null: every row comes to AddRow).
    virtual const IListingRowPreparer* RowPreparer() const { return nullptr; }
    // Adds row `at` of `rows`, which RowPreparer() made from the very row
    // AddRow would be given now. Called only when RowPreparer() is set.
    virtual void AddPreparedRow(const std::shared_ptr<PreparedRows>& rows, size_t at) {
        (void)rows;
        (void)at;
    }
    virtual void RepaintGrid() = 0;
    // Builds the preview of the row with that id, on the calling thread.
    virtual void PreviewRow(long rowId) = 0;
};

struct FolderListingJob {
    MailboxFile* reader = nullptr; // the listed file's reader, indexed
    bool isImm = false;
    std::string mailboxPath; // the listed file's path
    // Threads that read messages ahead of the rows: 0 for the machine's
    // cores, 1 for none (the listing's thread reads each message itself).
    // The listing is the same whatever the number.
    unsigned workers = 0;
    // Asked before each message (the window hands it the Stop command's);
    // an empty token never stops the listing.
    StopToken stop;
    // With workers: whether they parse in parser processes, and the parser
    // program (empty: the one beside the running program; without one the
    // workers parse on their threads).
    ParseRoute route = ParseRoute::kProcesses;
    std::string parserProgram{};
};

// Lists every message of the job's file: caption and opening log lines,
// progress, one row per message, the closing log line and caption, the
// preview of row 0, and the progress bar hidden again. Messages are
// extracted and read ahead by the job's workers (ListingReadAhead.h);
// everything the listing shows (progress, rows, captions, log lines)
// happens on the calling thread, message after message. Stops early once
// the job's stop token is set; a message that cannot be read from the mailbox, or held in
// memory, ends the listing the same way, with a log line that says so. The running flag is left to the caller.
// Returns the number of rows added.
uint64_t ListFolderMessages(const FolderListingJob& job, IFolderListingView& view);

// The text after the last '.' of the path's file name (the part after its
// last '/'); empty when the path has no '/', the name has no '.', or the
// '.' ends the name.
std::string ExtractFileExtension(std::string path);
