#include "inspect/MessagePreview.h"

#include "inspect/MessageSummary.h"
#include "inspect/TempFile.h"
#include "mailbox/ContentType.h"
#include "mailbox/MailboxFile.h"
#include "platform/cdo/CdoMessage.h"

#include <exception>
#include <new>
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

// Reads the message file through the message object and fills the view.
// A failure of the message object ends the reading where it happens.
PreviewOutcome ReadIntoView(const std::string& path, MailboxFile& reader, bool isImm, IMessagePreviewView& view) {
    try {
        cdo::Stream stream;
        cdo::IMessage message;
        if (stream.Open(0, -1) != cdo::S_OK)
            return PreviewOutcome::MessageFailed;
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
                const std::wstring name = part.FileName();
                if (!name.empty() && !IsRtfBody(name))
                    view.AddAttachment(name);
            }
        } else {
            // An IMM message's attachments are its references: the label
            // stands for them as it does for MIME attachments.
            if (!reader.m_attachmentRefs.empty())
                view.SetAttachmentsLabel(L"Attachments: ");
            for (const std::wstring& reference : reader.m_attachmentRefs) {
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

} // namespace

PreviewOutcome PreviewMessage(MailboxFile& reader, bool isImm, uint64_t index, const std::string& tempFolder,
                              IMessagePreviewView& view) {
    TempFile file;
    if (!file.Create(tempFolder, ".mht"))
        return PreviewOutcome::NoFile;

    {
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
            reader.CollectImFilePaths(bytes.data(), bytes.size());
    }

    // The references live for this one preview, however it ends.
    struct ClearReferences {
        MailboxFile& reader;
        ~ClearReferences() { reader.m_attachmentRefs.clear(); }
    } clearReferences{reader};
    view.ShowPreviewFile(file.Path());
    return ReadIntoView(file.Path(), reader, isImm, view);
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
