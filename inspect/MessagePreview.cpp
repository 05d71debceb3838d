#include "inspect/MessagePreview.h"

#include "inspect/MessageSummary.h"
#include "inspect/TempFile.h"
#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <new>
#include <optional>
#include <string_view>
#include <vector>
#include <sys/stat.h>

namespace {

// The part of a message that Outlook-made mail carries as "rtf-body.rtf" is
// the body itself, never shown as an attachment.
bool IsRtfBody(const std::wstring& name) {
    static const wchar_t kRtfBody[] = L"rtf-body.rtf";
    if (name.size() != sizeof kRtfBody / sizeof kRtfBody[0] - 1)
        return false;
    for (size_t i = 0; i < name.size(); ++i) {
        wchar_t c = name[i];
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != kRtfBody[i])
            return false;
    }
    return true;
}

// The file name an IMM reference ends with: leading '-' removed, then the
// text after its last backslash.
std::wstring ReferenceName(const std::wstring& reference) {
    const size_t start = reference.find_first_not_of(L'-');
    if (start == std::wstring::npos)
        return std::wstring();
    const std::wstring trimmed = reference.substr(start);
    const size_t slash = trimmed.rfind(L'\\');
    return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

// Reads the message (the preview file at `path`, or the same bytes in
// memory) through the message object and fills the view. A failure of the
// message object ends the reading where it happens.
PreviewOutcome ReadIntoView(const std::string& path, const std::shared_ptr<const std::string>& bytes,
                            const std::vector<std::wstring>& refs, bool isImm, IMessagePreviewView& view) {
    try {
        cdo::Stream stream;
        cdo::IMessage message;
        if (stream.Open(0, -1) != cdo::S_OK)
            return PreviewOutcome::MessageFailed;
        if (bytes)
            stream.Load(cdo::MessageSource::FromBytes(bytes, bytes->data(), bytes->size()));
        else
            stream.LoadFromFile(path);
        message.OpenObject(stream, L"_Stream");

        const std::wstring subject = message.Subject();
        const std::wstring to = message.To();
        const std::wstring from = message.From();

        cdo::IBodyParts parts;
        if (message.Attachments(parts) != cdo::S_OK)
            return PreviewOutcome::MessageFailed;
        const long count = parts.Count();
        if (!isImm) {
            if (count > 0)
                view.SetAttachmentsLabel(L"Attachments: ");
            for (long k = 1; k <= count; ++k) {
                cdo::IBodyPart part;
                if (parts.Item(k, part) != cdo::S_OK)
                    continue;
                const std::wstring name = part.AttachmentName();
                if (!name.empty() && !IsRtfBody(name))
                    view.AddAttachment(name);
            }
        } else {
            // An IMM message's attachments are its references: the label
            // stands for them as it does for MIME attachments.
            if (!refs.empty())
                view.SetAttachmentsLabel(L"Attachments: ");
            for (const std::wstring& reference : refs) {
                const std::wstring name = ReferenceName(reference);
                if (!IsRtfBody(name))
                    view.AddAttachment(name);
            }
        }

        double date = 0.0;
        std::wstring dateText;
        if (message.ReceivedTime(date) != cdo::S_OK || date == 0.0) {
            if (message.SentOn(date) != cdo::S_OK)
                date = 0.0;
        }
        if (date != 0.0)
            dateText = FormatAutomationDate(date);

        view.SetHeader(from, to, subject, dateText);
        return PreviewOutcome::Done;
    } catch (const cdo::ComError&) {
        return PreviewOutcome::MessageFailed;
    } catch (const std::bad_alloc&) {
        return PreviewOutcome::MessageFailed;
    }
}

// A MBOX message from this size on is written to its preview file in
// pieces, never held whole.
constexpr uint64_t kPiecewisePreviewBytes = uint64_t(16) << 20;

// Copies bytes [from, to) of the mailbox to the file through a small buffer.
bool CopyRange(MailboxFile& reader, uint64_t from, uint64_t to, TempFile& file) {
    std::vector<char> buffer(static_cast<size_t>(std::min<uint64_t>(to - from, 1u << 20)));
    for (uint64_t at = from; at < to;) {
        const uint64_t n = std::min<uint64_t>(buffer.size(), to - at);
        const int64_t got = reader.m_file.ReadAt(at, buffer.data(), n);
        if (got < 0)
            throw MailboxReadError("cannot read the mailbox file");
        std::fill(buffer.begin() + got, buffer.begin() + static_cast<int64_t>(n), '\0'); // a file cut short
        if (!file.Write(buffer.data(), static_cast<size_t>(n)))
            return false;
        at += n;
    }
    return true;
}

// Writes message `index` with its leading line break skipped and its
// Content-Type rewritten as ForceHtmlContentType rewrites it, in pieces.
// The rewrite reads and changes only the message's header block: the first
// bytes of the message, as many as hold all that it reads, go through it,
// and the rest is copied as it stands.
bool WriteMboxMessageInPieces(MailboxFile& reader, uint64_t index, TempFile& file) {
    uint64_t start = reader.m_offsets[index];
    const uint64_t end = reader.m_offsets[index + 1];
    char first[2] = {0, 0};
    const int64_t got = start < end ? reader.m_file.ReadAt(start, first, std::min<uint64_t>(2, end - start)) : 0;
    if (got > 0)
        start += first[0] == '\n' ? 1 : first[0] == '\r' ? (got == 2 && first[1] == '\n' ? 2 : 1) : 0;

    std::string head;
    for (uint64_t want = uint64_t(64) << 10;; want *= 2) {
        const uint64_t n = std::min(want, end - start);
        head.assign(static_cast<size_t>(n), '\0'); // a file cut short reads as zero bytes
        if (n > 0 && reader.m_file.ReadAt(start, &head[0], n) < 0)
            throw MailboxReadError("cannot read the mailbox file");
        if (n == end - start || HoldsWhatTheRewriteReads(head))
            break;
    }
    const uint64_t copied = start + head.size();
    ForceHtmlContentType(head);
    return file.Write(head.data(), head.size()) && CopyRange(reader, copied, end, file);
}

} // namespace

PreviewOutcome PreviewMessage(MailboxFile& reader, bool isImm, uint64_t index, const std::string& tempFolder,
                              IMessagePreviewView& view) {
    TempFile file;
    if (!file.Create(tempFolder, ".mht"))
        return PreviewOutcome::NoFile;
    std::vector<std::wstring> refs; // an IMM message's references, for this one preview

    if (!isImm && index < reader.MessageCount() &&
        reader.m_offsets[index + 1] - reader.m_offsets[index] >= kPiecewisePreviewBytes) {
        bool written = false;
        try {
            written = WriteMboxMessageInPieces(reader, index, file) && file.Close();
        } catch (const std::exception&) {
        }
        if (!written) {
            file.Remove();
            return PreviewOutcome::ReadFailed;
        }
    } else {
        std::string bytes;
        try {
            bytes = reader.ExtractMessage(index, true);
            if (!isImm)
                ForceHtmlContentType(bytes);
        } catch (const MailboxReadError&) {
            file.Remove();
            return PreviewOutcome::ReadFailed;
        } catch (const std::bad_alloc&) {
            file.Remove();
            return PreviewOutcome::ReadFailed;
        }
        if (!file.Write(bytes.data(), bytes.size()) || !file.Close()) {
            file.Remove();
            return PreviewOutcome::ReadFailed;
        }
        if (isImm)
            reader.CollectImFilePaths(bytes.data(), bytes.size(), refs);
    }

    view.ShowPreviewFile(file.Path());
    return ReadIntoView(file.Path(), nullptr, refs, isImm, view);
}

// What the message object gave of a preview read ahead, to be shown later.
struct PreparedPreview::Reading : IMessagePreviewView {
    void ShowPreviewFile(const std::string&) override {}
    void SetAttachmentsLabel(const std::wstring& text) override { label = text; }
    void AddAttachment(const std::wstring& name) override { names.push_back(name); }
    void SetHeader(const std::wstring& f, const std::wstring& t, const std::wstring& s,
                   const std::wstring& d) override {
        header = {f, t, s, d};
    }

    std::optional<std::wstring> label;
    std::vector<std::wstring> names;
    std::optional<std::array<std::wstring, 4>> header; // from, to, subject, date
    PreviewOutcome outcome = PreviewOutcome::MessageFailed;
};

PreparedPreview::PreparedPreview() = default;
PreparedPreview::PreparedPreview(PreparedPreview&&) noexcept = default;
PreparedPreview& PreparedPreview::operator=(PreparedPreview&&) noexcept = default;
PreparedPreview::~PreparedPreview() = default;

const std::vector<std::wstring>& PreparedPreview::AttachmentNames() const {
    static const std::vector<std::wstring> none;
    return m_reading ? m_reading->names : none;
}

PreparedPreview PreparePreview(MailboxFile& reader, bool isImm, uint64_t index) {
    PreparedPreview prepared;
    if (index < reader.MessageCount() &&
        reader.m_offsets[index + 1] - reader.m_offsets[index] >= kPiecewisePreviewBytes)
        return prepared; // not held ahead: built when it is shown
    prepared.m_ready = true;
    prepared.m_isImm = isImm;
    prepared.m_reader = &reader;
    prepared.m_index = index;
    std::shared_ptr<std::string> bytes;
    try {
        bytes = std::make_shared<std::string>(reader.ExtractMessage(index, true));
        if (!isImm)
            ForceHtmlContentType(*bytes);
    } catch (const MailboxReadError&) {
        prepared.m_readFailed = true;
        return prepared;
    } catch (const std::bad_alloc&) {
        prepared.m_readFailed = true;
        return prepared;
    }
    prepared.m_bytes = bytes;
    std::vector<std::wstring> refs;
    if (isImm)
        reader.CollectImFilePaths(bytes->data(), bytes->size(), refs);
    prepared.m_reading = std::make_unique<PreparedPreview::Reading>();
    prepared.m_reading->outcome = ReadIntoView(std::string(), prepared.m_bytes, refs, isImm, *prepared.m_reading);
    return prepared;
}

PreviewOutcome ShowPreparedPreview(const PreparedPreview& prepared, const std::string& tempFolder,
                                   IMessagePreviewView& view) {
    if (!prepared.m_ready)
        return PreviewOutcome::NoFile;
    if (!prepared.m_reading && !prepared.m_readFailed)
        return PreviewOutcome::NoFile;
    TempFile file;
    if (!file.Create(tempFolder, ".mht"))
        return PreviewOutcome::NoFile;
    if (prepared.m_readFailed || !file.Write(prepared.m_bytes->data(), prepared.m_bytes->size()) || !file.Close()) {
        file.Remove();
        return PreviewOutcome::ReadFailed;
    }
    view.ShowPreviewFile(file.Path());
    const PreparedPreview::Reading& r = *prepared.m_reading;
    if (r.label)
        view.SetAttachmentsLabel(*r.label);
    for (const std::wstring& name : r.names)
        view.AddAttachment(name);
    if (r.header)
        view.SetHeader((*r.header)[0], (*r.header)[1], (*r.header)[2], (*r.header)[3]);
    return r.outcome;
}

std::string WriteBlankPage(const std::string& tempFolder) {
    static const char kText[] = "<html><head><title></title></head><body></body></html>";
    if (tempFolder.empty())
        return std::string(); // never a file at the top of the file system
    std::string folder = tempFolder;
    mkdir(folder.c_str(), 0700); // normally there already
    if (folder.back() != '/')
        folder.push_back('/');

    TempFile page;
    if (!page.Create(folder, ".html"))
        return page.Path();
    std::string bytes("\xFF\xFE", 2);
    for (const char* c = kText; *c; ++c) {
        bytes.push_back(*c);
        bytes.push_back('\0');
    }
    page.Write(bytes.data(), bytes.size());
    page.Close();
    return page.Path();
}
