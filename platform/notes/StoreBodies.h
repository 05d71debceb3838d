// Inside the document store: the shared bodies behind the handles and the
// file-level operations (checking, creating, holding a database file).
#pragma once

#include "platform/notes/LNNotes.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <memory>
#include <random>
#include <string>
#include <vector>

struct sqlite3;

namespace lnstore {

// The class column of the notes table.
const char* ClassName(LNNOTETYPE type);
LNNOTETYPE ClassFromName(const std::string& name);

// SQLite reads a name that begins with "file:" as a URI; a path is always
// handed over in a form that cannot be one.
std::string SqlitePath(const std::string& path);

// Current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string NowText();

// Checks from its header that `path` is one of our database files, of a
// schema we know; SQLite does not open the file for this.
LNSTATUS CheckStoreFile(const std::string& path);

// Application id, schema version and tables, read through `db`.
LNSTATUS CheckContent(SQLite::Database& db);

// Whether this process may write `path` (`mode` for access): checked with
// its own rights, as the writes themselves will be.
bool MayWrite(const std::string& path, int mode);

// Why a statement on `db` (the database at `path`) failed, when the file is
// the cause: the disk is full (or the file as large as the process may make
// one), the file is read-only or was removed, or it cannot be read or
// written. 0 for a failure of the statement itself (a constraint, a value
// too big).
LNSTATUS FileFailure(sqlite3* db, const std::string& path);

// Opens `path` for writing and takes the exclusive lock; checks again
// under the lock. The connection keeps the lock until it is closed.
LNSTATUS OpenForWriting(const std::string& path, std::unique_ptr<SQLite::Database>* out);

// Creates a new database file at `path` (never over an existing file):
// schema, then `fill` on the new connection inside one transaction. `wal`
// leaves the file in WAL mode (databases), else in rollback mode (templates).
LNSTATUS CreateStoreFile(const std::string& path, const std::function<void(SQLite::Database&)>& fill, bool wal);

// Inserts a note with its items; returns the new id.
int64_t InsertNote(SQLite::Database& db, LNNOTETYPE type, const std::string& unid, const std::string& title,
                   const std::string& now);

std::string NewUniversalId(std::mt19937_64& rng);

} // namespace lnstore

// The outcome of a document saved by the writer thread.
struct LNPendingSave {
    std::atomic<int64_t> id{0}; // the note id once written
    std::atomic<bool> failed{false};
};

// One write for the writer thread: a new document, or a filing. It holds no
// handle of the database, so the database never ends on that thread.
struct LNWriteJob {
    // A new document (when `save` is set).
    std::shared_ptr<LNPendingSave> save;
    LNNOTETYPE type = LNNOTETYPE_DOCUMENT;
    std::string unid, created;
    std::vector<LNItem> items;
    std::vector<LNAttachment> attachments;
    // A filing of a document in a folder (when `folderId` is set): the
    // document's id, or its save still waiting in the queue.
    int64_t folderId = 0;
    int64_t noteId = 0;
    std::shared_ptr<LNPendingSave> filed;

    uint64_t Bytes() const;
};

struct LNDatabaseBody {
    std::string path;
    std::unique_ptr<SQLite::Database> db; // null while not held
    dev_t fileDevice = 0;                 // the file that was held, to see it removed or replaced
    ino_t fileInode = 0;
    bool opened = false; // LNDatabase::Open was called

    // The batch of saved notes not committed yet.
    bool inBatch = false;
    LNINT batchDocuments = 0;
    uint64_t batchBytes = 0;
    std::chrono::steady_clock::time_point batchStart;
    LNINT limitDocuments = 500;
    uint64_t limitBytes = 64ull << 20;
    double limitSeconds = 2.0;

    std::mt19937_64 rng{std::random_device{}()};

    std::unique_ptr<SQLite::Statement> insertNote, insertItem, insertAttachment, insertEntry;
    std::unique_ptr<SQLite::Statement> insertItemInPieces, insertAttachmentInPieces;

    // New documents and filings are written, in order, by a writer thread,
    // so the save thread goes on with the next message meanwhile. Every
    // other use of the connection waits until the queue is empty (Flush).
    std::thread worker;
    std::mutex mu;
    std::condition_variable wake, drained;
    std::deque<LNWriteJob> jobs;
    uint64_t queuedBytes = 0;
    bool working = false, stopping = false, sleeping = false;
    int waiters = 0;               // threads waiting for the queue to drain or shrink
    LNSTATUS deferred = LNNOERROR; // the first failure of a queued write
    // The failure of the file that ended writing: no write is tried after it.
    std::atomic<LNSTATUS> fileFailed{LNNOERROR};
    std::atomic<int64_t> committedDocuments{0};
    static constexpr size_t kMaxJobs = LN_WRITER_QUEUE;
    static constexpr size_t kWakeBatch = 16;
    static constexpr uint64_t kMaxQueuedBytes = 32ull << 20;

    ~LNDatabaseBody();

    bool Ready() const { return db && opened; }
    // Ready, once every queued write is done: for every direct use.
    bool Settle() {
        Flush();
        return Ready();
    }
    void Enqueue(LNWriteJob job); // waits while the queue is full; may throw
    void Flush();
    void Work();
    LNSTATUS Run(LNWriteJob& job);
    LNSTATUS InsertDocument(LNWriteJob& job);
    // The rows of a note's items and attachments; the bytes written.
    uint64_t WriteItems(int64_t noteId, const std::vector<LNItem>& items);
    uint64_t WriteAttachments(int64_t noteId, const std::vector<LNAttachment>& attachments);
    LNSTATUS Hold();    // check, open and lock the file
    LNSTATUS Release(); // writes what is queued, commits and lets go
    // Starts a batch when none runs (throws on failure); a new batch first
    // checks that the file is still the one held and may still be written.
    void BeginWrite();
    void CommitIfDue(); // throws when the commit fails
    LNSTATUS Commit();
    // Whether the held file is still at its path and writable.
    LNSTATUS CheckFile() const;
    // After a failed statement: whether SQLite ended the batch itself, and
    // why it failed (a failure of the file ends writing).
    LNSTATUS NoteFailure();
    SQLite::Statement& Cached(std::unique_ptr<SQLite::Statement>& slot, const char* sql);
};

struct LNNoteBody {
    std::shared_ptr<LNDatabaseBody> db;
    LNNOTETYPE type = LNNOTETYPE_NONE;
    LNNOTEID id = 0;
    std::string unid;
    std::string title; // views, folders, forms
    std::string created;

    bool itemsLoaded = false;  // items holds every item of the note
    bool itemsChanged = false; // items must be written at the next Save
    std::vector<LNItem> items;
    std::vector<LNAttachment> newAttachments; // waiting for Save
    std::shared_ptr<LNPendingSave> pending;   // saved, in the writer's queue

    // Takes the id of a save that was queued (waiting for the queue).
    void Resolve();
    LNSTATUS LoadItems();
};
