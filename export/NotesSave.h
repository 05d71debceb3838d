// The save into a Notes-style database: the save job's run, the walk over
// its folders and the conversion of one folder's messages, one memo
// document each.
//
// The window thread builds a SaveJob (the checked folders with their
// readers, the choices of the save dialog, a stop token, a sink) and the
// save thread runs it; nothing here reaches the window or the application
// object but through the job, so every step runs, and is tested, without a
// display.
#pragma once

#include "mailbox/MailboxEntry.h"
#include "platform/notes/LNNotes.h"
#include "platform/sys/ParserProcess.h"
#include "platform/sys/StopToken.h"

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

class DecodedMessage;
class MailboxFile;
enum class MemoResult;
struct SaveOutcome;

// What the save shows and tells, called from the save's thread in the
// save's order. The main frame implements it with synchronous calls (each
// returns once the window has done it, so a log line is in the log before
// the writer goes on); tests implement it to watch.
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
    // The box "Saving process completed.": information icon, OK. Returns
    // once it is closed.
    virtual void ShowSaveCompleted() = 0;
    // The box of a save that ended with an error (SaveFailedBoxText):
    // information icon, OK. Returns once it is closed.
    virtual void ShowSaveFailed(const std::wstring& text) = 0;
    // The save's work is over (before its last log line and box): the
    // window takes over what it leaves and clears the running flag. Returns
    // once that is done.
    virtual void SaveEnded(const SaveOutcome& outcome) = 0;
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

// What became of the messages of a save, counted as it goes.
struct SaveTally {
    uint64_t notSaved = 0;            // messages left out: not read, not converted, refused (each named in the log)
    uint64_t notFiled = 0;            // documents written into no folder
    LNSTATUS storeFailed = LNNOERROR; // the failure of the database's file that ended the save
    bool cutShort = false;            // an error ended the walk
    bool Failed() const { return notSaved || notFiled || storeFailed != LNNOERROR || cutShort; }
};

// The end of a save in which not every message was written: "Saving
// process ended with an error: <written> of <messages> messages written,
// <why>; destination folder path is: <path>", the reason the store's own
// (`status`, from its file or Close), or else the error that cut the save
// short, the count of messages the log names as not saved, or of documents
// not filed.
std::wstring SaveFailedLine(uint64_t written, uint64_t messages, const SaveTally& tally, LNSTATUS status,
                            const std::string& outputPath);
// Its box: the same count and reason, and the database's path.
std::wstring SaveFailedBoxText(uint64_t written, uint64_t messages, const SaveTally& tally, LNSTATUS status,
                               const std::string& databasePath);

// ---- the save job ----------------------------------------------------------

// How a folder's messages are read ahead of their documents.
struct SaveReadAhead {
    // Threads that extract and decode messages ahead: 0 for the machine's
    // cores, 1 for none (the save thread does it, message after message).
    unsigned workers = 0;
    // Decode each message for the writer (DecodedMessage, for the body
    // choice htmlBody); otherwise the writer loads the message file.
    bool decode = true;
    bool htmlBody = false;
    // Where the workers decode messages: in parser processes (every
    // message, whatever its size; their answers taken as the workers' own,
    // an IMM message's references and attachment files found by the
    // worker; a message a process does not answer is decoded on the worker,
    // but one that processes ran out of memory on, or were ended by a
    // signal on, twice is skipped with its reason) or on the worker threads.
    ParseRoute route = ParseRoute::kProcesses;
    std::string parserProgram; // empty: the one beside the running program
};

// One checked folder of the folder tree.
struct SaveFolder {
    // Its mailbox file: the indexed reader (the save only reads it; none:
    // the folder is named and gets its Notes folder, nothing more), the
    // path, IMM or MBOX and, for IMM, whether the attachments folder was
    // found when it was opened.
    MailboxEntry entry;
    std::wstring name; // the folder's name: the item's text without its count (FolderNameOfItemText)
};

// Everything a save needs, gathered by the window thread before the save
// thread starts; nothing in it changes while the save runs but the
// database and what the sink is told.
struct SaveJob {
    std::vector<SaveFolder> folders; // the checked folder items, in tree order
    // The save dialog's choices: into an existing database (`outputPath` is
    // that database) or a new one (`outputPath` is the destination folder,
    // the dated folder is made in it); HTML or text bodies.
    bool existingDatabase = false;
    std::string outputPath;
    bool htmlBody = false;
    std::string templatePath;          // "sample.nsf" beside the executable
    std::time_t startTime = 0;         // the moment the save started (the dated folder's name)
    LNNotesSession* session = nullptr; // creates or gets the database
    LNDatabase* database = nullptr;    // the output database; the walk writes into it
    SaveReadAhead ahead;               // its body choice is taken from htmlBody
    StopToken stop;                    // asked before each folder and each message
    ISaveWindow* sink = nullptr;       // progress, log lines, the boxes, the end
};

// What a save leaves behind, handed to ISaveWindow::SaveEnded.
struct SaveOutcome {
    unsigned result = 0;    // 1: the database was had (the walk ran); 0: it was not
    std::string outputPath; // new database: the dated folder (ending with '/'); else the database
    // The folder the walk came to last (index into the job's folders; its
    // file is the one converted last), -1 when it came to none.
    int lastFolder = -1;
    int folderNumber = 0; // the fallback counter of folder names after the walk
};

// The save thread's work, between its local session's InitThread and
// TermThread (`termThread` is called at each of its two ends, at the point
// the thread lets go of the store):
// - the database path: for a new database the dated folder under
//   job.outputPath (created if missing; the outcome's output path, ending
//   with '/') and "Output.nsf" in it; for an existing one job.outputPath;
// - "Creating NSF Database." and a design-only copy of the template, or
//   "Opening existing NSF Database." and the existing database;
// - when that fails: the reason (DatabaseFailureLine), the box "Database
//   not created", termThread, SaveEnded, "Database not created.", result 0;
// - otherwise Open, the title "MyDatabase", the progress bar shown at 0, the
//   walk (ConvertCheckedFolders; an exception that leaves it is logged as
//   "The saving process ended with an error: ..."), Close, termThread, the
//   progress bar hidden, SaveEnded, then "Saving process completed,
//   destination folder path is: <path>" and the box "Saving process
//   completed." when every message the walk came to was written and filed
//   (a Stop leaves the rest out, as the user asked), else SaveFailedLine and
//   the box SaveFailedBoxText; result 1.
unsigned RunSaveJob(const SaveJob& job, const std::function<void()>& termThread);

// ---- the walk --------------------------------------------------------------

// Gets the folder `name` of `database` or, when it has none, creates it; when
// that fails too, creates "Folder #<n>" with n the incremented
// `folderNumber`. Returns the status of the last call made; when that is a
// failure, `folder` is left empty (it never keeps another file's folder).
LNSTATUS GetOrCreateNotesFolder(LNDatabase& database, const std::wstring& name, int& folderNumber,
                                LNViewFolder* folder);

// Walks the job's folders in order while its stop token is not set: each
// folder with a name gets "Processing folder: <name>", its Notes folder in
// *job.database (GetOrCreateNotesFolder) and its messages converted
// (ConvertMailboxMessages with the memo writer). When no Notes folder could
// be had, a log line says so and the messages are still written, in no
// folder. The outcome's last folder and fallback counter follow the walk as
// it goes (the counter starts at 0), also when an error ends it. `tally`
// (when given) counts what became of the messages; a failure of the
// database's file ends the walk.
void ConvertCheckedFolders(const SaveJob& job, LNViewFolder folder, SaveOutcome& outcome, SaveTally* tally = nullptr);

// Writes one message file as a memo document into `folder`. `refs` are an
// IMM message's attachment references (empty for MBOX); `decoded` is the
// message as a worker read it from the bytes the file holds, or null when
// the writer is to load the file.
using MemoDocumentWriter = std::function<MemoResult(
    LNViewFolder folder, const std::string& messageFile, const std::wstring& folderName, int64_t messageNumber,
    uint64_t messageCount, const std::vector<std::wstring>& refs, DecodedMessage* decoded)>;

// Converts every message of `mailbox` into `folder`: progress 0 .. n; for
// each message while `stop` is not set, the position i + 1, the
// message (leading line break skipped; MBOX messages through
// ForceHtmlContentType) decoded, or, when the writer is to load it itself
// (decoding off, a message over 32 MB, one that failed to decode), written
// to a fresh "temp1.eml" in SystemTempPath(); for IMM its attachment
// references collected (and, with a decoded message, its attachment files
// read), `write` with them. Extraction, the rewrite, the
// references, the decoding and the attachment files are done ahead by
// `ahead.workers`; everything else, on the calling thread in message
// order, whatever their number. A message that cannot be read from the
// mailbox, or whose temporary file cannot be created or written, is
// skipped with a log line saying so; so is one that no parser process could
// read ("Message <n>/<count> of <folder> skipped: it could not be read:
// its reader ran out of memory.", or the signal that ended it). `tally`
// (when given) counts the messages left out and the documents not filed; a
// failure of the database's file (MemoResult::kStoreFailed) is noted there
// and ends the folder at once. At the end "temp1.eml" and the
// attachment folder are gone (RemoveSpareAttachmentFolder), the folder is
// saved and closed and the position is n.
// For IMM, an attachments folder that is missing is logged when the folder
// starts ("The attachments folder <path> of <folder> was not found; its
// messages are saved without their attachments."), and references that
// attach nothing at its end ("<n> of the <m> attachments named by the
// messages of <folder> could not be attached; their documents are saved
// without them.").
void ConvertMailboxMessages(MailboxFile& mailbox, bool isImm, LNViewFolder folder, const std::wstring& folderName,
                            ISaveWindow& window, const StopToken& stop, const MemoDocumentWriter& write,
                            const SaveReadAhead& ahead = SaveReadAhead(), SaveTally* tally = nullptr);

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
