// The save into a Notes-style database: the save thread's run, the walk over
// the checked folders of the tree and the conversion of one folder's
// messages, one memo document each.
//
// The main frame's save methods are thin calls of these with the frame's
// state. The window is reached only through ISaveWindow and the tree and the
// frame's current file only through ISaveFolderTree, so every step runs, and
// is tested, without a display.
#pragma once

#include "platform/notes/LNNotes.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class DecodedMessage;
class MailboxFile;

// What the save shows. The main frame implements it with synchronous calls
// (each returns once the window has done it); tests implement it to watch.
class ISaveWindow {
public:
    virtual ~ISaveWindow() = default;
    virtual void AppendLog(const std::wstring& line) = 0;
    virtual void ShowProgressBar(bool show) = 0;
    // The progress bar's range is 0 .. maximum.
    virtual void SetProgressRange(uint64_t maximum) = 0;
    virtual void SetProgressPos(uint64_t position) = 0;
    // The box "Database not created": product caption, OK, no icon. Returns
    // once it is closed.
    virtual void ShowDatabaseNotCreated() = 0;
    // The box "Saving process completed.": information icon, OK. Returns once
    // it is closed.
    virtual void ShowSaveCompleted() = 0;
};

// The folder tree and the frame's current file, as the walk uses them.
// Items are the tree's own handles; nullptr is no item.
class ISaveFolderTree {
public:
    using Item = void*;
    virtual ~ISaveFolderTree() = default;
    // The next checked item after `item` in tree order; nullptr when none.
    virtual Item NextCheckedItem(Item item) = 0;
    // The folder name of a folder item ("" for any other item); the item's
    // mailbox file becomes the current file.
    virtual std::wstring FolderNameOfItem(Item item) = 0;
    // Writes every message of the current file into `folder`.
    virtual void ConvertFolderMessages(LNViewFolder folder, const std::wstring& folderName) = 0;
};

// ---- names ----------------------------------------------------------------

// The folder a new database is created in:
// "PelvarinConversion_<day>-<month>-<year>-<hour>-<minute>-<second>", each
// in decimal without leading zeros (5 March 2024, 09:07:02 gives
// "PelvarinConversion_5-3-2024-9-7-2").
std::string DatedConversionFolderName(const std::tm& localTime);

// A folder item's text without its message count: the text before its last
// '(' ("Inbox(2010).mbox(120)" gives "Inbox(2010).mbox"); the whole text
// when it holds none.
std::wstring FolderNameOfItemText(const std::wstring& itemText);

// The name of the temporary message file, in SystemTempPath().
constexpr const char* kTempMessageFileName = "temp1.eml";

// Why the output database could not be had, as one log line in the user's
// terms: "The database <path> could not be created: <reason>." (or "could
// not be opened" for an existing database), the reason taken from `status`.
std::wstring DatabaseFailureLine(const std::string& databasePath, bool creating, LNSTATUS status,
                                 const std::string& templatePath);

// ---- the save thread -------------------------------------------------------

// The frame's state that the save thread reads and writes.
struct SaveThreadState {
    LNNotesSession* session = nullptr;    // the frame's session: creates or gets the database
    LNDatabase* database = nullptr;       // the frame's output database
    int* folderNumber = nullptr;          // the fallback counter of folder names
    unsigned char* existingNsf = nullptr; // 1: get an existing database; set back to 0 at the end
    std::string templatePath;             // "sample.nsf" beside the executable
    std::time_t startTime = 0;            // the moment the thread started (dated folder)
};

// Everything the save thread does once it runs, between its local session's
// InitThread and TermThread (`termThread` is called at each of its two ends,
// at the point the thread lets go of the store):
// - the database path: with TheApp().m_bSaveToExistingNsf 0, the dated
//   folder under TheApp().m_strOutputPath (created if missing) becomes
//   m_strOutputPath (ending with '/') and the path is "Output.nsf" in it;
//   with 1, m_strOutputPath is the database;
// - "Creating NSF Database." and a design-only copy of the template, or
//   "Opening existing NSF Database." and the existing database;
// - when that fails: the reason (DatabaseFailureLine), the box "Database
//   not created", termThread, the choice
//   and the running flag cleared, "Database not created.", result 0;
// - otherwise Open, the title "MyDatabase", the progress bar shown at 0, the
//   counter 0, `walk` with an empty folder object (an exception that leaves
//   it is logged as "The saving process ended with an error: ..."), Close
//   (a failed write of saved documents is logged), termThread, the
//   choice cleared, the progress bar hidden, the running flag cleared,
//   "Saving process completed, destination folder path is: <path>" and the
//   box "Saving process completed.", result 1.
unsigned RunSaveThread(const SaveThreadState& state, ISaveWindow& window, const std::function<void(LNViewFolder)>& walk,
                       const std::function<void()>& termThread);

// ---- the walk --------------------------------------------------------------

// Gets the folder `name` of `database` or, when it has none, creates it; when
// that fails too, creates "Folder #<n>" with n the incremented
// `folderNumber`. Returns the status of the last call made; when that is a
// failure, `folder` is left empty (it never keeps another file's folder).
LNSTATUS GetOrCreateNotesFolder(LNDatabase& database, const std::wstring& name, int& folderNumber,
                                LNViewFolder* folder);

// Walks the checked items from `start` (itself included) in tree order while
// the running flag is set: each folder item gets "Processing folder: <name>",
// its Notes folder (GetOrCreateNotesFolder) and its messages converted.
// When no folder could be had, a log line says so and the messages are
// still written, in no folder.
void ConvertCheckedFolders(ISaveFolderTree& tree, ISaveFolderTree::Item start, LNViewFolder folder,
                           LNDatabase& database, int& folderNumber, ISaveWindow& window);

// Writes one message file as a memo document into `folder` (the frame's
// WriteNotesDocument). `decoded` is the message as a worker read it from the
// bytes the file holds, or null when the writer is to load the file.
using MemoDocumentWriter =
    std::function<int(LNViewFolder folder, const std::string& messageFile, const std::wstring& folderName,
                      int64_t messageNumber, uint64_t messageCount, DecodedMessage* decoded)>;

// How a folder's messages are read ahead of their documents.
struct SaveReadAhead {
    // Threads that extract and decode messages ahead: 0 for the machine's
    // cores, 1 for none (the save thread does it, message after message).
    unsigned workers = 0;
    // Decode each message for the writer (DecodedMessage, for the body
    // choice htmlBody); otherwise the writer loads the message file.
    bool decode = true;
    bool htmlBody = false;
};

// Converts every message of `mailbox` into `folder`: progress 0 .. n; for
// each message while the running flag is set, the position i + 1, the
// message (leading line break skipped; MBOX messages through
// ForceHtmlContentType) decoded, or, when the writer is to load it itself
// (decoding off, a message over 32 MB, one that failed to decode), written
// to a fresh "temp1.eml" in SystemTempPath(); for IMM its attachment
// references collected (and, with a decoded message, its attachment files
// read), `write`, the references emptied. Extraction, the rewrite, the
// references, the decoding and the attachment files are done ahead by
// `ahead.workers`; everything else, on the calling thread in message
// order, whatever their number. A message that cannot be read from the
// mailbox, or whose temporary file cannot be created or written, is
// skipped with a log line saying so. At the end "temp1.eml" and the
// attachment folder are gone (RemoveSpareAttachmentFolder), the folder is
// saved and closed and the position is n.
// For IMM, an attachments folder that is missing is logged when the folder
// starts ("The attachments folder <path> of <folder> was not found; its
// messages are saved without their attachments."), and references that
// attach nothing at its end ("<n> of the <m> attachments named by the
// messages of <folder> could not be attached; their documents are saved
// without them.").
void ConvertMailboxMessages(MailboxFile& mailbox, bool isImm, LNViewFolder folder, const std::wstring& folderName,
                            ISaveWindow& window, const MemoDocumentWriter& write,
                            const SaveReadAhead& ahead = SaveReadAhead());

// Removes what saves of an earlier run left in the private temporary folder
// `tempFolder`: "temp1.eml" and the attachment folders of messages
// (kAttachmentFolderStem and six letters or digits), with all in them.
// Nothing else there is touched, and no link is followed: one of those
// names goes as a link.
void RemoveSaveLeftovers(const std::string& tempFolder);

// Creates the file at `path` afresh with mode 0600 and writes `size` bytes:
// whatever stood at the path (a file, a link) is removed first and the new
// file is never reached through a link. "" on success, else the reason.
std::string WriteFreshFile(const std::string& path, const char* data, size_t size);
