#include "inspect/FolderListing.h"

#include "inspect/MessageSummary.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"
#include "platform/cdo/ThreadConverters.h"
#include "platform/sys/ByteText.h"
#include "platform/sys/OrderedPipeline.h"

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <vector>

namespace {

std::wstring Number(long long n) { return std::to_wstring(n); }

// Fills the empty fields of an IMM message's summary from its own header
// lines.
void FillFromRawHeaders(MessageSummary& summary, const std::string& bytes) {
    if (summary.m_strFrom.empty())
        summary.m_strFrom = MailboxFile::RawHeaderFrom(bytes.data(), bytes.size());
    if (summary.m_strSubject.empty())
        summary.m_strSubject = MailboxFile::RawHeaderSubject(bytes.data(), bytes.size());
    if (summary.m_strTo.empty())
        summary.m_strTo = MailboxFile::RawHeaderTo(bytes.data(), bytes.size());
}

// The bytes up to and including the empty line that ends the message's
// header block (line breaks before the block are passed over); the whole
// message when no empty line ends it.
size_t HeaderBlockLength(const std::string& bytes) {
    size_t at = bytes.find_first_not_of("\r\n");
    if (at == std::string::npos)
        return bytes.size();
    while (at < bytes.size()) {
        const size_t lf = bytes.find('\n', at);
        if (lf == std::string::npos)
            return bytes.size();
        const size_t next = lf + 1;
        if (next < bytes.size() && bytes[next] == '\n')
            return next + 1;
        if (next + 1 < bytes.size() && bytes[next] == '\r' && bytes[next + 1] == '\n')
            return next + 2;
        at = next;
    }
    return bytes.size();
}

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

// What a worker makes of one message ahead of its row.
struct ReadAhead {
    enum Failure { kNone, kUnreadable, kTooLarge };
    Failure failure = kNone;
    MessageSummary summary;
};

// Bytes in hand for a message read ahead: an IMM message is held whole,
// with as much again for what the parser builds of it; of a MBOX message
// only its header lines are read into memory.
uint64_t ReadAheadCost(const MailboxFile& reader, bool isImm, uint64_t index) {
    const uint64_t length = reader.m_offsets[index + 1] - reader.m_offsets[index];
    return (isImm ? 2 * length : std::min<uint64_t>(length, 64 * 1024)) + 4096;
}

// The work of one listing thread or worker: the message's summary, read
// from the message's bytes as they stand in the mailbox (a MBOX message
// from its range of the mailbox file, an IMM message from its extracted
// bytes); for IMM its attachment references (in a list of the worker's
// own) and the empty fields filled from its raw header lines.
class MessageReader {
public:
    MessageReader(MailboxFile& reader, bool isImm) : m_reader(reader), m_isImm(isImm) {}

    ReadAhead operator()(uint64_t index) {
        ReadAhead out;
        if (!m_isImm) {
            const uint64_t start = m_reader.m_offsets[index];
            const uint64_t length = m_reader.m_offsets[index + 1] - start;
            // A mailbox that can no longer be read at all ends the listing;
            // a range cut short by a file that got shorter is read as far
            // as it goes.
            char first;
            if (m_reader.m_file.ReadAt(start, &first, length > 0 ? 1 : 0) < 0) {
                out.failure = ReadAhead::kUnreadable;
                return out;
            }
            try {
                ReadMessageSummaryFrom(cdo::MessageSource::FromFile(m_reader.m_file.Fd(), start, length), false, m_refs,
                                       out.summary);
            } catch (const std::bad_alloc&) {
                out.failure = ReadAhead::kTooLarge;
            } catch (const std::exception&) {
                out.summary = MessageSummary();
            }
            return out;
        }
        std::shared_ptr<std::string> bytes;
        try {
            bytes = std::make_shared<std::string>(m_reader.ExtractMessage(index, false));
        } catch (const MailboxReadError&) {
            out.failure = ReadAhead::kUnreadable;
            return out;
        } catch (const std::bad_alloc&) {
            out.failure = ReadAhead::kTooLarge;
            return out;
        }
        m_reader.CollectImFilePaths(bytes->data(), bytes->size(), m_refs);
        // An IMM message's row needs its header alone (its attachment mark
        // comes from its references): the body's parts are not parsed.
        ReadMessageSummaryFrom(cdo::MessageSource::FromBytes(bytes, bytes->data(), HeaderBlockLength(*bytes)), true,
                               m_refs, out.summary);
        FillFromRawHeaders(out.summary, *bytes);
        m_refs.clear();
        return out;
    }

private:
    MailboxFile& m_reader; // read only: its index and positioned reads
    bool m_isImm;
    std::vector<std::wstring> m_refs; // this worker's attachment references of the message it reads
};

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
        MailboxFile* reader = job.reader;
        const bool isImm = job.isImm;
        OrderedPipeline<ReadAhead> ahead(
            0, count, PipelineLimits{job.workers ? job.workers : PipelineWorkerCount()},
            [reader, isImm]() -> std::function<ReadAhead(uint64_t)> {
                cdo::OpenCommonConverters();
                return MessageReader(*reader, isImm);
            },
            [reader, isImm](uint64_t index) { return ReadAheadCost(*reader, isImm, index); });

        for (uint64_t i = 0; i < count; ++i) {
            view.SetProgressPos(i);
            if (job.stop.StopRequested())
                break;
            std::optional<ReadAhead> message = ahead.Next();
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
