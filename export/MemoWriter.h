// The memo writer: turns one message file into one memo document of the
// output database and files it in the folder of its mailbox.
//
// The save job (export/NotesSave.h) calls WriteMemoDocument for each
// message with the job's output database and body choice, the folder's IMM
// flag and attachments folder, and the message's own references; the log
// line comes back through `appendLog`.
#pragma once

#include "platform/sys/ByteText.h" // ToUtf16Le, used with the HTML body pieces

#include "platform/cdo/CdoMessage.h"
#include "platform/notes/LNNotes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// An IMM attachment made ready by a save worker: the file a reference
// names, after the writer's checks, and its bytes when they were read.
struct ImmFileAhead {
    std::string path;    // "": the reference gives nothing to attach
    bool loaded = false; // `content` holds the file's bytes
    std::string content;
};

// The files the references name, resolved and checked as the writer does;
// the bytes of each are read while the message's files stay within
// `maxBytes` in all (the writer reads any other one from its path).
std::vector<ImmFileAhead> ReadImmAttachments(const std::string& attachmentsFolder,
                                             const std::vector<std::wstring>& refs, uint64_t maxBytes);

// A message read ahead of its document (by one of the save's workers): the
// message bound to the bytes that its message file receives, and the values
// the memo writer will read of it for the body choice, read once. The
// writer takes it in place of loading the message file; what it reads is
// the same.
class DecodedMessage {
public:
    // Parses `bytes` and reads the header texts, and the bodies the writer
    // reads for `htmlBody`. The message keeps the bytes (its parts are
    // read from them when asked for).
    DecodedMessage(std::shared_ptr<const std::string> bytes, bool htmlBody);

    // The plain form of a decoded message: everything the writer reads of
    // it for its body choice, with no message object behind it (what a
    // parser process sends back).
    struct PartAhead {
        std::string name;  // "": the writer passes over this part
        std::string error; // not empty: the part cannot be decoded
        std::string content;
    };
    struct Plain {
        std::wstring subject, to, from, cc, bcc;
        cdo::HRESULT receivedResult = cdo::S_OK, sentResult = cdo::S_OK;
        double received = 0.0, sent = 0.0;
        bool hasHtml = false;
        std::string html;
        int textAuto = -1; // the AutoGenerateTextBody setting `text` was read with; -1: not read
        std::string text;
        std::vector<PartAhead> parts;
    };
    // A message made from its plain form: it reads only what the form holds.
    explicit DecodedMessage(Plain plain);
    // Whether the writer reads nothing of this message beyond its plain
    // form: the parts were decoded ahead.
    bool HasPlainForm() const { return m_hasParts; }
    // The plain form, handed over (HasPlainForm() must hold).
    Plain TakePlain();
    // Whether a plain form holds what the writer reads for `htmlBody`.
    static bool PlainServes(const Plain& plain, bool htmlBody);

    std::wstring Subject() const { return m_subject; }
    std::wstring To() const { return m_to; }
    std::wstring From() const { return m_from; }
    std::wstring CC() const { return m_cc; }
    std::wstring BCC() const { return m_bcc; }
    // The dates, read when the message was decoded.
    cdo::HRESULT ReceivedTime(double& date) const {
        date = m_received;
        return m_receivedResult;
    }
    cdo::HRESULT SentOn(double& date) const {
        date = m_sent;
        return m_sentResult;
    }
    cdo::HRESULT put_AutoGenerateTextBody(int on);
    // The bodies as the message object gives them, in UTF-8; what was read
    // ahead is handed over (a second call reads the message again).
    std::string TextBodyUtf8();
    std::string HTMLBodyUtf8();
    // Of a message made from its plain form: S_OK and no collection (its
    // parts are those decoded ahead).
    cdo::HRESULT Attachments(cdo::IBodyParts& parts) const {
        return m_plain ? cdo::S_OK : m_message.Attachments(parts);
    }
    cdo::HRESULT InlineParts(cdo::IBodyParts& parts) const {
        return m_plain ? cdo::S_OK : m_message.InlineParts(parts);
    }

    // The parts the writer attaches (its attachments, then the inline
    // parts its HTML body shows), named and decoded here as the writer
    // would; left to the writer when anything about them cannot be read.
    // Returns the bytes they hold.
    uint64_t DecodePartsAhead();
    std::vector<PartAhead>* PartsAhead() { return m_hasParts ? &m_parts : nullptr; }
    // Of an IMM message, whose writer attaches none of its parts but still
    // reads its attachment list: the list read here, so that the writer
    // reads nothing of the message beyond its plain form (with no parts).
    // False when the list cannot be read: the writer meets that itself.
    bool ReadAttachmentListAhead();

    // The IMM attachment files of the message, made ready beside it (one
    // per reference, in order); null when they were not.
    void SetImmFiles(std::vector<ImmFileAhead> files) {
        m_immFiles = std::move(files);
        m_hasImmFiles = true;
    }
    std::vector<ImmFileAhead>* ImmFiles() { return m_hasImmFiles ? &m_immFiles : nullptr; }

private:
    cdo::IMessage m_message;
    bool m_plain = false; // made from a plain form: m_message is bound to nothing
    int m_autoText = 0;
    std::wstring m_subject, m_to, m_from, m_cc, m_bcc;
    cdo::HRESULT m_receivedResult = cdo::S_OK, m_sentResult = cdo::S_OK;
    double m_received = 0.0, m_sent = 0.0;
    bool m_hasHtml = false;
    std::string m_html;  // UTF-8: a fourth of a wide text's size
    int m_textAuto = -1; // the AutoGenerateTextBody setting m_text was read with; -1: not read
    std::string m_text;
    bool m_hasParts = false;
    std::vector<PartAhead> m_parts;
    bool m_hasImmFiles = false;
    std::vector<ImmFileAhead> m_immFiles;
};

// What became of one message.
enum class MemoResult {
    kSaved,       // the database took its document and the document's filing
    kNotSaved,    // no document (the message could not be read or converted, or the database refused it)
    kNotFiled,    // the document was taken but not filed (no folder, or the filing was refused)
    kStoreFailed, // the database refused it because its file failed: it takes no further document
};

// Writes the message in `messageFile` (the temporary "temp1.eml") as a memo
// document into `database`, files it in `folder` and deletes the message
// file. Shows nothing and raises nothing: a message that cannot be read,
// held in memory or written is skipped (no document, the file stays) with
// a log line that names it: "Message <number>/<count> of <folder> could not
// be saved (<why>); the save goes on without it." A document or filing the
// database refuses gets a line of its own: "Message <number>/<count> of
// <folder> (<subject>) could not be saved (the database refused it:
// <reason>)" (or "filed in its folder"), ending "; the save goes on without
// it." or, once the database's file failed, "; the database takes no more
// documents.". A document written into no folder (`folder` null) gets none:
// the save says so once for the folder.
//
// - folderName, messageNumber (1-based), messageCount: for the log line
//   "<folder>\<subject>[<from>][<number>/<count>]  is saving....".
// - isImm: attach the files that `attachmentRefs` name in
//   `attachmentsFolder` (a file the database refuses is left out with a
//   log line naming it and the message); otherwise the message's own attachments and the
//   inline parts its HTML body shows, each saved first into a fresh folder
//   of the message in the private temporary folder (SystemTempPath());
//   its files go once the document is saved, or its save failed (the
//   emptied folder serves the next message; RemoveSpareAttachmentFolder
//   removes it). A part that cannot be saved or stored is left
//   out with a log line naming it and the message; the document is saved.
// - htmlBody: the HTML body as raw pieces (else the text body as text).
//
// - decoded: the message as a save worker read it from its bytes, taken in
//   place of the file (which is then neither read nor deleted); null to
//   load the file.
MemoResult WriteMemoDocument(LNDatabase& database, LNViewFolder folder, const std::string& messageFile,
                             const std::wstring& folderName, int64_t messageNumber, uint64_t messageCount, bool isImm,
                             const std::string& attachmentsFolder, const std::vector<std::wstring>& attachmentRefs,
                             bool htmlBody, const std::function<void(const std::wstring&)>& appendLog,
                             DecodedMessage* decoded = nullptr);

// ---- the rules the writer applies, one by one ----------------------------

// The log line of one message.
std::wstring MemoLogLine(const std::wstring& folderName, const std::wstring& subject, const std::wstring& from,
                         int64_t messageNumber, uint64_t messageCount);

// An attachment's file name from a message reduced to a safe file name:
// the message object's rule, by which it names its attachments.
using cdo::kMaxAttachmentNameBytes;
using cdo::SafeAttachmentFileName;

// The file name of an inline part that has none: its Content-ID (letters,
// digits, '.', '-', '_', '@' and '+' kept, anything else made '_') with the
// extension of its media type ("image/png" gives ".png"; a type without a
// known extension its subtype, when that is a plain word), reduced like
// SafeAttachmentFileName; "inline" stands for an ID with nothing usable.
// "<image001.png@01D5>" of image/png gives "image001.png@01D5.png".
std::string InlinePartFileName(const std::wstring& contentId, const std::wstring& mediaType);

// The file an IMM reference names: leading '-' removed, '\' read as a
// folder separator, resolved inside `attachmentsFolder` (links followed).
// "" when it names the folder itself or a place outside it, or when
// nothing is there.
std::string ResolveImmAttachment(const std::string& attachmentsFolder, const std::wstring& reference);

// The file that an IMM reference attaches: ResolveImmAttachment's file when
// it opens for reading as a regular file, else "" (the reference is
// skipped).
std::string ImmAttachmentFile(const std::string& attachmentsFolder, const std::wstring& reference);

// The attachment files of a message are saved in a folder of its own in the
// private temporary folder: this stem and six random characters.
constexpr const char* kAttachmentFolderStem = "attachments-";

// Once a message's work ends its attachment files are gone, and its folder,
// emptied, waits for the next message's files. This removes that folder;
// the save calls it at each mailbox folder's end.
void RemoveSpareAttachmentFolder();

// An automation date (days since 30 December 1899, the time of day as the
// fraction) split into calendar fields, rounded to the second; false
// outside the years 100 to 9999.
bool OleDateToDatetime(double date, LNDatetime* out);
