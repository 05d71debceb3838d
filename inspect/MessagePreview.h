// The preview of one message: its bytes written to a temporary .mht file for
// the preview pane's browser, then its Subject, From, To, date and
// attachment list read through the message object.
//
// Like the listing, the builder knows nothing of windows: it fills an
// IMessagePreviewView, which the main frame implements over its preview
// window. It never touches the running flag.
#pragma once

#include <cstdint>
#include <string>

class MailboxFile;

// What the builder puts into the preview window, in this order: the file
// for the browser, then (when the message could be read) the attachments
// label and the attachment names one by one, then the header.
class IMessagePreviewView {
public:
    virtual ~IMessagePreviewView() = default;
    virtual void ShowPreviewFile(const std::string& path) = 0;
    virtual void SetAttachmentsLabel(const std::wstring& label) = 0;
    virtual void AddAttachment(const std::wstring& name) = 0;
    // The header lines and the date; the window is repainted afterwards.
    virtual void SetHeader(const std::wstring& from, const std::wstring& to, const std::wstring& subject,
                           const std::wstring& date) = 0;
};

// How far a preview got.
enum class PreviewOutcome {
    NoFile,        // no preview file could be created: the browser keeps the blank page
    ReadFailed,    // the message could not be read from the mailbox, or not written (file removed)
    MessageFailed, // the file is shown, but the message object could not read it to the end
    Done,          // the header and the attachment list are filled
};

// Builds the preview of message `index` of `reader` (IMM or MBOX) in
// `tempFolder`. For an IMM message the attachment references are collected
// for the attachment list (and the label, as MIME attachments give it for
// MBOX); they live for this one preview.
PreviewOutcome PreviewMessage(MailboxFile& reader, bool isImm, uint64_t index, const std::string& tempFolder,
                              IMessagePreviewView& view);

// Writes a new blank page into `tempFolder` (the folder is made when
// missing): the UTF-16LE text "<html><head><title></title></head><body>
// </body></html>" after a byte-order mark, 110 bytes. Returns its path,
// also when the page could not be written; empty when no name could be
// made at all.
std::string WriteBlankPage(const std::string& tempFolder);
