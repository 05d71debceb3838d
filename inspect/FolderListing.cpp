#include "inspect/FolderListing.h"

#include "inspect/ListingReadAhead.h"
#include "mailbox/MailboxFile.h"
#include "platform/sys/ByteText.h"

#include <optional>

namespace {

std::wstring Number(long long n) { return std::to_wstring(n); }

ListingRow MakeRow(long long number, const MessageSummary& summary, uint64_t index) {
    ListingRow row;
    row.cells[0] = Number(number);
    row.images[0] = LISTING_IMAGE_NUMBER;
    row.cells[1] = L"Email";
    row.images[1] = LISTING_IMAGE_EMAIL;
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

std::wstring StopLine(uint64_t index, const wchar_t* what) {
    return L"The listing has stopped: message " + Number(static_cast<long long>(index) + 1) + what;
}

} // namespace

std::string ExtractFileExtension(std::string path) {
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
    const uint64_t count = job.reader ? job.reader->MessageCount() : 0;
    view.SetProgressRange(count);

    uint64_t added = 0;
    {
        std::optional<ListingReadAhead> ahead;
        if (count > 0)
            ahead.emplace(*job.reader, job.isImm, job.workers, job.route, job.parserProgram);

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

            view.AddRow(MakeRow(static_cast<long long>(view.GetRowCount()) + 1, message->summary, i));
            ++added;
            view.SetCaption(ext + L" [" + Number(view.GetRowCount()) + L" / " + Number(static_cast<long long>(count)) +
                            L"]");
        }
        // Leaving the scope stops the workers: what they read ahead is dropped.
    }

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
    return added;
}
