/*
 * Turns the summaries of a mailbox file's messages into grid rows and drives an IFolderListingView
 * through one listing on the calling thread. ListFolderMessages takes summaries in order from a
 * ListingReadAhead. It hands over a row the read-ahead already prepared when that row's number
 * matches, or else builds one with MakeListingRow, then updates progress and the running caption.
 * AppendNumber writes both the row numbers and the caption counts.
 */
#include "inspect/FolderListing.h"

#include "inspect/ListingReadAhead.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/ByteText.h"

#include <optional>

namespace {

// Appends n in decimal ("%lld"), without going through the C library's
// formatting (this runs for every row, for the number and the caption).
void AppendNumber(std::wstring& out, long long n) {
    wchar_t digits[24];
    wchar_t* const end = digits + 24;
    wchar_t* p = end;
    // The magnitude is taken in unsigned arithmetic so the most negative long long still converts.
    // Digits are written backward from the end of the 24-slot buffer, which holds 20 digits and a
    // sign; for -305, p ends on "-305".
    unsigned long long u = n < 0 ? 0ull - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    do {
        *--p = static_cast<wchar_t>(L'0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        *--p = L'-';
    out.append(p, end);
}

std::wstring Number(long long n) {
    std::wstring out;
    AppendNumber(out, n);
    return out;
}

std::wstring StopLine(uint64_t index, const wchar_t* what) {
    // The index is zero-based and the log names the message one-based, so index 4 reads "message
    // 5".
    return L"The listing has stopped: message " + Number(static_cast<long long>(index) + 1) + what;
}

} // namespace

ListingRow MakeListingRow(long long number, const MessageSummary& summary, uint64_t index) {
    ListingRow row;
    row.cells[0] = Number(number);
    row.images[0] = LISTING_IMAGE_NUMBER;
    row.cells[1] = L"Email";
    row.images[1] = LISTING_IMAGE_EMAIL;
    // Only exactly 1 marks the row; any other value leaves cell 2 empty with LISTING_IMAGE_NONE.
    if (summary.m_bHasAttachments == 1) {
        row.cells[2] = L"Yes";
        row.images[2] = LISTING_IMAGE_ATTACHMENT;
    }
    row.cells[3] = summary.m_strTo;
    row.cells[4] = summary.m_strFrom;
    row.cells[5] = summary.m_strSubject;
    row.cells[6] = summary.m_strDate;
    row.data = index;
    return row;
}

std::string ExtractFileExtension(std::string path) {
    // "/mail/box.mbox" gives "mbox"; "/mail/box." and a path with no '/' give empty.
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    const std::string name = path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return std::string();
    return name.substr(dot + 1);
}

uint64_t ListFolderMessages(const FolderListingJob& job, IFolderListingView& view) {
    const std::wstring ext = Utf8ToWide(ExtractFileExtension(job.mailboxPath));
    view.SetCaption(ext);
    view.AppendLog(L"Please wait while " + ext + L" folder is scanning....");
    view.AppendLog(L"Displaying email items.");

    view.ShowProgress(true);
    // Without a reader the count is 0, so no read-ahead is made and the loop never runs; ahead is
    // therefore set whenever the loop uses it.
    const uint64_t count = job.reader ? job.reader->MessageCount() : 0;
    view.SetProgressRange(count);

    uint64_t added = 0;
    {
        std::optional<ListingReadAhead> ahead;
        if (count > 0)
            ahead.emplace(*job.reader, job.isImm, job.workers, job.route, job.parserProgram, view.RowPreparer());
        const std::wstring countText = Number(static_cast<long long>(count));
        std::wstring caption;

        for (uint64_t i = 0; i < count; ++i) {
            view.SetProgressPos(i);
            if (job.stop.StopRequested())
                break;
            std::optional<ReadAhead> message = ahead->Next();
            if (!message)
                break;

            if (message->failure == ReadAhead::kTooLarge) {
                view.AppendLog(StopLine(i, L" is too large to be held in memory."));
                break;
            }
            if (message->failure == ReadAhead::kUnreadable) {
                view.AppendLog(StopLine(i, L" could not be read from the mailbox file."));
                break;
            }

            // A row made ahead is numbered for the grid the listing emptied.
            const long long number = static_cast<long long>(view.GetRowCount()) + 1;
            size_t at = 0;
            const std::shared_ptr<PreparedRows>& prepared = ahead->Prepared(at);
            // Prepared rows carry the number index + 1, so they are used only while the grid's
            // count agrees; if the grid held rows before, each row is built here with the grid's
            // own number.
            if (prepared && number == static_cast<long long>(i) + 1)
                view.AddPreparedRow(prepared, at);
            else
                view.AddRow(MakeListingRow(number, message->summary, i));
            ++added;
            // The caption is rebuilt in one buffer kept across messages, e.g. "mbox [3 / 10]": the
            // rows now in the grid over the full count.
            caption.assign(ext);
            caption += L" [";
            AppendNumber(caption, view.GetRowCount());
            caption += L" / ";
            caption += countText;
            caption += L']';
            view.SetCaption(caption);
        }
        // Leaving the scope stops the workers: what they read ahead is dropped.
    }

    // Read after the read-ahead's scope has ended, so its workers are stopped before the grid is
    // repainted and row 0 is previewed.
    const long rows = view.GetRowCount();
    if (rows > 0) {
        view.AppendLog(L"Click on emails items to see preview.");
        view.SetCaption(ext + L" [" + Number(rows) + L"]");
    }
    view.RepaintGrid();
    if (rows > 0)
        view.PreviewRow(0);
    view.SetProgressPos(count);
    view.ShowProgress(false);
    // These are the rows this call added; the grid's count differs if the grid held rows before.
    return added;
}
