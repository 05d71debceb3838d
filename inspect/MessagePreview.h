// The preview of one message: its bytes written to a temporary .mht file for
// the preview pane's browser, then its Subject, From, To, date and
// attachment list read through the message object.
//
// Like the listing, the builder knows nothing of windows: it fills an
// IMessagePreviewView, which the main frame implements over its preview
// window. It never touches the running flag.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The preview of one message read ahead, before it is to be shown: the
// bytes its file will hold and what the message object reads of them, kept
// in memory. Reading it ahead writes no file and shows nothing. A message
// too large to be held (see PreparePreview) is not read ahead.
class PreparedPreview {
public:
    PreparedPreview();
    PreparedPreview(PreparedPreview&&) noexcept;
    PreparedPreview& operator=(PreparedPreview&&) noexcept;
    ~PreparedPreview();

    // Whether it was read ahead (else PreviewMessage builds it when shown).
    bool Ready() const { return m_ready; }
    // The message it previews: the reader and the index it was read from.
    const MailboxFile* Reader() const { return m_reader; }
    uint64_t Index() const { return m_index; }
    bool IsImm() const { return m_isImm; }
    // The names the attachment list will show, in order.
    const std::vector<std::wstring>& AttachmentNames() const;

private:
    friend PreparedPreview PreparePreview(MailboxFile&, bool, uint64_t);
    friend PreviewOutcome ShowPreparedPreview(const PreparedPreview&, const std::string&, IMessagePreviewView&);
    struct Reading;

    bool m_ready = false;
    bool m_isImm = false;
    const MailboxFile* m_reader = nullptr;
    uint64_t m_index = 0;
    bool m_readFailed = false;                  // the message could not be read from the mailbox
    std::shared_ptr<const std::string> m_bytes; // what the preview file is to hold
    std::unique_ptr<Reading> m_reading;
};

// Reads the preview of message `index` ahead (any thread; the reader is only
// read). A message of 16 MiB or more is left to PreviewMessage.
PreparedPreview PreparePreview(MailboxFile& reader, bool isImm, uint64_t index);

// Writes the file of a preview read ahead into `tempFolder` and fills the
// view exactly as PreviewMessage would have for that message then, with
// the same outcome. NoFile, with nothing shown, for a preview not Ready().
PreviewOutcome ShowPreparedPreview(const PreparedPreview& prepared, const std::string& tempFolder,
                                   IMessagePreviewView& view);

// Writes a new blank page into `tempFolder` (the folder is made when
// missing): the UTF-16LE text "<html><head><title></title></head><body>
// </body></html>" after a byte-order mark, 110 bytes. Returns its path,
// also when the page could not be written; empty when no name could be
// made at all.
std::string WriteBlankPage(const std::string& tempFolder);
